"""Every export of the header is bound with the header's types, and reached
through the package's own API."""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import re
from typing import Dict, List

import pytest

import rz740
from conftest import HEADER, Sim, bench, port
from rz740 import _ffi

C_TYPES = {
    "int": ctypes.c_int,
    "float": ctypes.c_float,
    "unsigned char": ctypes.c_ubyte,
    "char *": ctypes.c_char_p,
    "const char *": ctypes.c_char_p,
    "int *": ctypes.POINTER(ctypes.c_int),
    "float *": ctypes.POINTER(ctypes.c_float),
    "MonitorRecord *": ctypes.POINTER(_ffi.MonitorRecord),
}


def header_exports() -> Dict[str, List[str]]:
    """Each export's parameter types, as the header declares them."""
    with open(HEADER, encoding="utf-8") as source:
        text = source.read()
    found = {}
    for name, params in re.findall(r"RZ740_API\s+int\s+RZ740_CALL\s+(\w+)\s*\(([^)]*)\)", text):
        # "const char *serialOrPort" -> "const char *": spaced out, without the parameter's name
        found[name] = [" ".join(p.replace("*", " * ").split()).rsplit(" ", 1)[0] for p in params.split(",")]
    return found


@pytest.fixture(scope="module")
def declared() -> Dict[str, List[str]]:
    if not os.path.isfile(HEADER):
        pytest.skip("the header is not beside this checkout")
    return header_exports()


def test_the_header_declares_77_exports_and_each_is_bound(declared: Dict[str, List[str]]) -> None:
    assert len(declared) == 77
    assert sorted(declared) == sorted(_ffi.EXPORTS)


def test_each_binding_has_the_header_types(declared: Dict[str, List[str]]) -> None:
    wrong = {}
    for name, types in declared.items():
        expected = [C_TYPES[t] for t in types]
        if list(_ffi.EXPORTS[name]) != expected:
            wrong[name] = types
    assert wrong == {}


def test_the_monitor_record_is_eleven_packed_members() -> None:
    assert ctypes.sizeof(_ffi.MonitorRecord) == 11 * 4


def test_every_export_is_reached_through_the_package(sim: Sim, calls: List[str]) -> None:
    sim.plug(bench(port()))
    with sim.library.open("SIM00001", timeout=1) as c:
        sim.library.is_open("SIM00001")
        sim.library.find_open("SIM00001")
        c.identify()
        c.monitor()
        c.copy_parameters()
        c.load_defaults()
        c.factory_reset(confirm=True)
        _ = c.status, c.errors, c.warnings
        for name in ("channels_linked", "brightness", "knob_state", "dark_status", "quiet_mode"):
            setattr(c, name, getattr(c, name))
        ch = c.ch1
        for name in ("target_temperature", "max_temperature", "min_temperature", "max_voltage", "max_current",
                     "current_setpoint", "mode", "sensor_offset", "sensor_type", "sensor_parameter", "ntc_beta",
                     "ext_beta", "t0", "r0", "hart_a", "hart_b", "hart_c", "trigger_mode", "pid_p", "pid_i",
                     "pid_d", "pid_period", "pid"):
            setattr(ch, name, getattr(ch, name))
        _ = ch.temperature, ch.voltage, ch.current, ch.autotune_state, ch.autotune_progress, ch.autotune_result
        ch.enable()
        ch.start_autotune()
        ch.stop_autotune()
        ch.apply_autotune_result()
    missing = sorted(set(_ffi.EXPORTS) - set(calls))
    assert missing == []


def test_a_library_without_the_exports_is_refused() -> None:
    libc = ctypes.util.find_library("c")
    if libc is None:
        pytest.skip("no C library to load")
    with pytest.raises(rz740.LibraryNotFoundError, match="is not the RZ740 command library: it lacks 7[67] of the 77"):
        rz740.Library(libc)
