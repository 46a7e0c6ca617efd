"""Checks and conversions between Python numbers and what the library takes
and gives, done before anything is sent."""
from __future__ import annotations

import math
import numbers
import struct
from typing import Dict

from .errors import RefusedError

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1


_SINGLE = struct.Struct("<f")


def single(value: float) -> float:
    """A float as a C float holds it (single precision)."""
    return float(_SINGLE.unpack(_SINGLE.pack(value))[0])


_SMALLEST_NORMAL = 2.0**-126  # of single precision; below it fewer digits hold
# from_single's results: readings repeat (set points, limits, a temperature
# that holds), and a look-up is quicker than working one out.
_SHORTEST: Dict[float, float] = {}
_SHORTEST_KEPT = 16384  # some 1.5 MB at most; 0.01 °C steps from 0 to 160 °C fit


def from_single(value: float) -> float:
    """The shortest decimal that a C float stands for: 25.3 rather than
    25.299999237060547."""
    shortest = _SHORTEST.get(value)
    if shortest is not None:
        return shortest
    # Every getter's float passes here, so the common case comes first: for a
    # normal float whose shortest decimal has up to 6 digits (any reading of
    # the controller's), that decimal is the float rounded to 6 digits. It
    # reads back as the same float when it lies within |value| / 2**25 of it
    # (less than half a unit in its last place), else the test is exact.
    magnitude = abs(value)
    if magnitude >= _SMALLEST_NORMAL:
        shortest = float("%.6g" % value)
        if not (abs(shortest - value) <= magnitude * 2.0**-25 or single(shortest) == value):
            shortest = _searched(value, 7)  # then it has 7 digits or more
    elif value == 0 or value != value:
        return value  # kept out of the table: 0.0 and -0.0 are one key
    else:
        shortest = _searched(value, 1)  # below the normal range it may have fewer
    if len(_SHORTEST) >= _SHORTEST_KEPT:
        _SHORTEST.clear()
    _SHORTEST[value] = shortest
    return shortest


def _searched(value: float, fewest: int) -> float:
    if value in (math.inf, -math.inf):
        return value
    for digits in range(fewest, 10):  # 9 digits always read back
        shortest = float("%.*g" % (digits, value))
        try:
            if single(shortest) == value:
                return shortest
        except OverflowError:  # beyond single precision
            continue
    return value  # not a C float at all


def round_half_away(value: float) -> int:
    return int(math.floor(abs(value) + 0.5)) * (1 if value >= 0 else -1)


def real(value: object, what: str) -> float:
    """A finite real number, or a refusal."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise RefusedError(f"{what} must be a number, not {value!r}")
    number = float(value)
    if not math.isfinite(number):
        raise RefusedError(f"{what} must be finite, not {value!r}")
    return number


def _fits(number: int, what: str, shown: object) -> int:
    if not INT32_MIN <= number <= INT32_MAX:
        raise RefusedError(f"{what} {shown!r} is beyond what the controller can hold")
    return number


def _single_or_refuse(number: float, what: str, shown: object) -> float:
    try:
        return single(number)
    except OverflowError:
        raise RefusedError(f"{what} {shown!r} is beyond what the controller can hold") from None


def scaled(value: object, factor: int, what: str) -> float:
    """Checks that the library can send value × factor (in single precision,
    rounded) as a 32-bit integer; returns the value to pass."""
    number = real(value, what)
    product = _single_or_refuse(number, what, value) * factor
    if abs(product) > 2.0**32:
        raise RefusedError(f"{what} {value!r} is beyond what the controller can hold")
    _fits(round_half_away(single(product)), what, value)
    return number


def truncated(value: object, what: str) -> float:
    """Checks that the library can send value with its fraction cut off."""
    number = real(value, what)
    _fits(int(_single_or_refuse(number, what, value)), what, value)
    return number


def whole(value: object, what: str, low: int = INT32_MIN, high: int = INT32_MAX) -> int:
    """An integer in low..high (a float with no fraction is taken), or a refusal."""
    if isinstance(value, bool):
        value = int(value)
    if isinstance(value, numbers.Integral):
        number = int(value)
    elif isinstance(value, numbers.Real) and math.isfinite(float(value)) and float(value).is_integer():
        number = int(float(value))
    else:
        raise RefusedError(f"{what} must be a whole number, not {value!r}")
    if low == INT32_MIN and high == INT32_MAX:
        return _fits(number, what, value)
    if not low <= number <= high:
        raise RefusedError(f"{what} must be {low} to {high}, not {value!r}")
    return number


def flag(value: object, what: str) -> int:
    """True/False (or 1/0) as the 1 or 0 the controller takes."""
    if isinstance(value, bool):
        return int(value)
    return whole(value, what, 0, 1)


def milli(value: object, what: str) -> int:
    """A quantity in base units (A, s) as a whole number of thousandths."""
    number = real(value, what)
    if abs(number) > 1e12:
        raise RefusedError(f"{what} {value!r} is beyond what the controller can hold")
    return _fits(round_half_away(number * 1000), what, value)


def channel_number(value: object) -> int:
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or int(value) not in (1, 2):
        raise RefusedError(f"channel must be 1 or 2, not {value!r}")
    return int(value)


def brief(value: object, limit: int = 24) -> str:
    """``repr(value)`` for a message, kept short: a huge whole number is
    named by its digit count, any other long text is cut."""
    text = repr(value)
    if len(text) <= limit:
        return text
    if isinstance(value, numbers.Integral) and not isinstance(value, bool):
        return f"a {len(str(abs(int(value))))}-digit number"
    return text[:limit - 1] + "…"
