"""The conversions of the library's values: a C float becomes the shortest
decimal that reads back as the same float (25.01, not 25.010000228881836)."""
from __future__ import annotations

import math
import random
import struct
from typing import Optional

import pytest

from rz740._values import from_single, single


def as_single(bits: int) -> float:
    return float(struct.unpack("<f", struct.pack("<I", bits))[0])


def shortest_by_search(value: float) -> Optional[float]:
    """The decimal of fewest significant digits that reads back as value."""
    for digits in range(1, 10):
        decimal = float("%.*g" % (digits, value))
        try:
            if single(decimal) == value:
                return decimal
        except OverflowError:
            pass
    return None


EDGES = [
    0x00000000, 0x80000000,  # +0, -0
    0x00000001, 0x000003E8, 0x007FFFFF,  # below the normal range, where fewer digits hold
    0x00800000, 0x3F800000, 0x3F7FFFFF, 0x4B800000, 0x4B800001,  # powers of two and their neighbours
    0x7F7FFFFF, 0xFF7FFFFF,  # the largest
]


@pytest.mark.parametrize("text", ["25.01", "0.66", "31.5", "-12.3", "0.0001", "3950", "123456.7", "1e-40"])
def test_readings_come_back_as_written(text: str) -> None:
    assert from_single(single(float(text))) == float(text)


def test_every_float_becomes_its_shortest_decimal() -> None:
    pick = random.Random(740)
    bit_patterns = EDGES + [pick.getrandbits(32) for _ in range(20000)]
    for bits in bit_patterns:
        value = as_single(bits)
        if not math.isfinite(value):
            continue
        for _ in range(2):  # worked out, then looked up
            shortest = from_single(value)
            assert single(shortest) == value and shortest == shortest_by_search(value), hex(bits)
            assert math.copysign(1, shortest) == math.copysign(1, value), hex(bits)


@pytest.mark.parametrize("value", [math.inf, -math.inf, 1e300])
def test_what_no_decimal_stands_for_stays(value: float) -> None:
    assert from_single(value) == value
    assert math.isnan(from_single(math.nan))
