"""Checks and conversions between Python numbers and what the library takes
and gives, done before anything is sent. A setting's checks follow the
quantity model (``_model.py``) and give rz740ctl's reasons, word for word."""
from __future__ import annotations

import math
import numbers
import struct
from typing import Dict, Optional, Tuple, Union

from ._model import Quantity
from .errors import RefusedError

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1
FLOAT_MAX = 3.4028234663852886e38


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


# ---- a quantity's values, as rz740ctl reads and refuses them ---------------------------------

def format_number(value: float) -> str:
    """Up to 6 significant digits, never "-0": 31.5, 2000, 1e+06."""
    return "%.6g" % (0.0 if value == 0 else value)


def with_unit(q: Quantity, value: float) -> str:
    return format_number(value) + (" " + q.unit if q.unit else "")


def _whole(q: Quantity) -> bool:
    return q.type == "int" and q.scale == 1


def _per_shown(q: Quantity) -> float:
    """Library units per shown unit: 1000 mA per A."""
    return 1 / q.scale


def representable(q: Quantity, number: float) -> bool:
    """Whether the library can send the shown value: what it sends fits a
    32-bit integer, converted as the library converts it."""
    library = number * _per_shown(q)
    if q.type == "int":
        return INT32_MIN <= round_half_away(library) <= INT32_MAX
    if abs(library) > FLOAT_MAX:
        return False
    try:
        value = single(library)
        if q.truncated:
            return INT32_MIN <= math.trunc(value) <= INT32_MAX
        product = single(value * q.factor)  # single precision, as the library multiplies
    except OverflowError:
        return False
    return INT32_MIN <= round_half_away(product) <= INT32_MAX


def checked(q: Quantity, value: object) -> float:
    """The new value as a number, or a RefusedError with rz740ctl's reason:
    a reading, not a number, a fraction where the controller keeps whole
    numbers, outside the fixed range, beyond what the library can send."""
    if q.set is None:
        raise RefusedError(f"{q.name} can only be read")
    if not isinstance(value, numbers.Real):
        kind = "an integer" if _whole(q) else "a number"
        raise RefusedError(f"{q.name} takes {kind}{' in ' + q.unit if q.unit else ''}, not {value!r}")
    try:
        number = float(value)
    except OverflowError:
        raise RefusedError(f"{q.name} {value!r} is beyond what the controller can hold") from None
    if not math.isfinite(number):
        raise RefusedError(f"{q.name} takes a finite number, not {format_number(number)}")
    if _whole(q) and not number.is_integer():
        raise RefusedError(f"{q.name} takes an integer, not {format_number(number)}")
    for bound, outside in ((q.low, q.low is not None and number < q.low), (q.high, q.high is not None and number > q.high)):
        if outside:
            raise RefusedError(f"{q.name} takes {q.range_text}, not {with_unit(q, number)}", limit=bound)
    if not representable(q, number):
        raise RefusedError(f"{q.name} {with_unit(q, number)} is beyond what the controller can hold")
    return number


def check_live(q: Quantity, channel: Optional[int], number: float, limits: Tuple[float, float]) -> None:
    """Refuses a value outside the limits that the controller's other settings hold now."""
    low, high = limits
    if low <= number <= high:
        return
    below = number < low
    limit = low if below else high
    where = f" of channel {channel}" if q.per_channel else ""
    raise RefusedError(f"{q.name}{where} {with_unit(q, number)} is {'below' if below else 'above'} "
                       f"{with_unit(q, limit)}, the controller's limit ({q.description})", limit=limit)


def to_library(q: Quantity, number: float) -> Union[int, float]:
    """What the export takes for a checked shown value: a float as it is, an
    int in the library's units (mA, ms) rounded with halves away from zero."""
    if q.type == "int":
        return round_half_away(number * _per_shown(q))
    return number


def shown(q: Quantity, raw: Union[int, float]) -> Union[int, float, bool]:
    """A library value in the quantity's unit: 25.3 rather than
    25.299999237060547, A from mA, s from ms."""
    if q.coding == "flag":
        return raw != 0
    if q.type == "float":
        return from_single(float(raw))
    if q.scale == 1:
        return int(raw)
    return int(raw) / round(_per_shown(q))
