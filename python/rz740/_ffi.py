"""The library's 77 exports as ctypes signatures, and the monitor record."""
from __future__ import annotations

import ctypes
from typing import Any, Dict, List, Sequence, Tuple

_i = ctypes.c_int
_f = ctypes.c_float
_pi = ctypes.POINTER(ctypes.c_int)
_pf = ctypes.POINTER(ctypes.c_float)
_text = ctypes.c_char_p


class MonitorRecord(ctypes.Structure):
    """One channel's part of the monitor report, as the library fills it."""

    _fields_ = [
        ("value1", ctypes.c_float),
        ("value2", ctypes.c_float),
        ("value3", ctypes.c_int),
        ("value4", ctypes.c_int),
        ("value5", ctypes.c_int),
        ("value6", ctypes.c_int),
        ("value7", ctypes.c_float),
        ("value8", ctypes.c_float),
        ("value9", ctypes.c_int),
        ("value10", ctypes.c_int),
        ("value11", ctypes.c_int),
    ]


_pm = ctypes.POINTER(MonitorRecord)

# Argument lists by shape; every export returns a C int.
_DEVICE_GET = (_i, _pi)
_DEVICE_SET = (_i, _i)
_DEVICE_ACTION = (_i,)
_CHANNEL_FLOAT_GET = (_i, _i, _pf)
_CHANNEL_FLOAT_SET = (_i, _i, _f)
_CHANNEL_INT_GET = (_i, _i, _pi)
_CHANNEL_INT_SET = (_i, _i, _i)
_PID_TUPLE = (_i, _i, _pf, _pf, _pf, _pi)


def _pairs(shape_get: Tuple[type, ...], shape_set: Tuple[type, ...], *stems: str) -> List[Tuple[str, Tuple[type, ...]]]:
    out: List[Tuple[str, Tuple[type, ...]]] = []
    for stem in stems:
        out += [("Get" + stem, shape_get), ("Set" + stem, shape_set)]
    return out


EXPORTS: Dict[str, Sequence[type]] = dict(
    [
        ("List", (ctypes.c_char_p, _i)),
        ("Open", (_text, _i, _i)),
        ("IsOpen", (_text,)),
        ("GetHandle", (_text,)),
        ("Close", (_i,)),
        ("GetId", (_i, ctypes.c_char_p)),
        ("GetStatus", _DEVICE_GET),
        ("CopyParameters", _DEVICE_ACTION),
        *_pairs(_DEVICE_GET, _DEVICE_SET, "Channels", "Brightness", "KnobState", "DarkStatus", "QuietMode"),
        ("EnableChannel", (_i, _i, ctypes.c_ubyte)),
        ("GetActualTemperature", _CHANNEL_FLOAT_GET),
        *_pairs(_CHANNEL_FLOAT_GET, _CHANNEL_FLOAT_SET,
                "TargetTemperature", "MaxVoltage", "MaxCurrent", "SensorOffset", "NtcBeta", "ExtBeta",
                "T0Constant", "R0Constant", "HartAConstant", "HartBConstant", "HartCConstant",
                "PIDParameterP", "PIDParameterI", "PIDParameterD"),
        *_pairs(_CHANNEL_INT_GET, _CHANNEL_INT_SET,
                "MaxTemperature", "MinTemperature", "Mode", "SensorType", "SensorParameter", "TriggerMode",
                "PIDParameterPeriod"),
        ("GetOutputVoltage", _CHANNEL_FLOAT_GET),
        ("GetTargetOutputCurrent", _CHANNEL_INT_GET),
        ("GetOutputCurrent", _CHANNEL_INT_GET),
        ("SetOutputCurrent", _CHANNEL_INT_SET),
        ("GetPIDParameter", _PID_TUPLE),
        ("GetAutoPIDResult", _PID_TUPLE),
        ("ApplyAutoPIDResult", _CHANNEL_INT_SET),
        ("GetAutoPIDState", _CHANNEL_INT_GET),
        ("SetAutoPIDCtrl", _CHANNEL_INT_SET),
        ("GetAutoPIDProgress", _CHANNEL_INT_GET),
        ("LoadDefaultPIDParameter", (_i, _i)),
        ("GetMonitorMessage", (_i, _pm, _pm)),
        ("GetErrorMessage", _DEVICE_GET),
        ("GetWarningMessage", _DEVICE_GET),
        ("LoadFactoryParameter", _DEVICE_ACTION),
    ]
)


def bind(library: ctypes.CDLL) -> Tuple[Dict[str, Any], Dict[str, Any], List[str]]:
    """Declares every export of the loaded library. Returns the functions
    with their argument types (ctypes checks and converts each argument), the
    same functions without them (for callers that pass C types of the right
    kind themselves, which saves the conversion), and the missing names."""
    checked = {}
    unchecked = {}
    missing = []
    for name, argtypes in EXPORTS.items():
        try:
            function = getattr(library, name)
        except AttributeError:
            missing.append(name)
            continue
        function.argtypes = list(argtypes)
        function.restype = ctypes.c_int
        checked[name] = function
        unchecked[name] = library[name]  # a function object of its own: no argument types, an int result
    return checked, unchecked, missing
