"""Device properties from a properties file, and devices that cannot work
saying why."""
from __future__ import annotations

import re

import pytest

from conftest import Server, wait_for_state

tango = pytest.importorskip("tango")


@pytest.fixture(scope="module")
def declared(tmp_path_factory: pytest.TempPathFactory):
    started = Server(str(tmp_path_factory.mktemp("tango-file")), 2, devices={
        "lab/rz740/oven": {"SerialNumber": "SIM00002"},
        "lab/rz740/cold": {"SerialNumber": "COM1"},                     # by port name
        "lab/rz740/gone": {"SerialNumber": "SIM09999"},
        "lab/rz740/slow": {"SerialNumber": "SIM00001", "BaudRate": "fast"},
        "lab/rz740/lost": {"SerialNumber": "SIM00001", "LibraryPath": "/nonexistent/libRZ740.so"},
    })
    yield started
    started.stop()


@pytest.mark.parametrize("index, serial", [(1, "SIM00002"), (2, "SIM00001")])
def test_a_device_finds_its_controller_by_serial_number_or_port(declared, index, serial):
    device = declared.proxy(index)
    assert device.Identification.startswith(f"Quorvane,RZ740,{serial},")
    assert device.state() == tango.DevState.OFF


@pytest.mark.parametrize("index, why", [
    (3, "SIM09999 is not reachable: it is not connected; trying again every 0.5 s"),
    (4, 'property BaudRate = "fast" is not a number'),
    (5, "cannot load the library /nonexistent/libRZ740.so"),
    (5, "(the device property LibraryPath names the library to load)"),
])
def test_a_device_that_cannot_work_is_fault_and_says_why(declared, index, why):
    device = declared.proxy(index)
    assert why in wait_for_state(device, tango.DevState.FAULT)
    with pytest.raises(tango.DevFailed, match=re.escape(why)):
        device.read_attribute("ActualTemperature1")
