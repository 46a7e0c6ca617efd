"""Limits changed on the controller's front panel, behind the server's back:
the device reads them again every LimitsInterval and goes by the new ones.

The controller keeps its state in a state file, so a second process on the
same bench (another client of the simulated library, standing in for the
front panel) changes the controller that the server talks to."""
from __future__ import annotations

import os
import subprocess

import pytest

from conftest import RZ740CTL, SIM_LIBRARY, WAIT_SECONDS, Server, wait_for, wait_for_state

tango = pytest.importorskip("tango")

@pytest.fixture(scope="module")
def panel_server(tmp_path_factory: pytest.TempPathFactory):
    tmp = str(tmp_path_factory.mktemp("tango-front-panel"))
    started = Server(tmp, 1, {1: {"stateFile": os.path.join(tmp, "state.json")}},
                     environment={"RZ740_TANGO_LIMITSINTERVAL": "1"})
    yield started
    started.stop()


@pytest.fixture
def panel_device(panel_server: Server) -> "tango.DeviceProxy":
    proxy = panel_server.proxy(1)
    proxy.set_source(tango.DevSource.DEV)
    proxy.FactoryReset()                  # the target between 0 and 80 degC
    wait_for_state(proxy, tango.DevState.OFF)
    assert proxy.get_attribute_config("TargetTemperature1").max_value == "80"
    return proxy


def front_panel(server: Server, maximum: str) -> None:
    """Sets channel 1's upper temperature limit as the front panel would: from another process."""
    done = subprocess.run([RZ740CTL, "--sim", server.bench.path, "--library", SIM_LIBRARY, "-d", "SIM00001",
                           "set", "max-temperature", maximum, "-c", "1"],
                          capture_output=True, text=True, timeout=WAIT_SECONDS)
    assert done.returncode == 0, done.stderr


def shown_max(device: "tango.DeviceProxy") -> str:
    return device.get_attribute_config("TargetTemperature1").max_value


def test_a_lower_limit_from_the_front_panel_refuses_a_target_beyond_it(panel_server, panel_device):
    front_panel(panel_server, "50")
    wait_for(lambda: shown_max(panel_device) == "50", "the new maximum read again and shown")
    before = panel_device.TargetTemperature1
    with pytest.raises(tango.DevFailed, match="TargetTemperature1"):
        panel_device.TargetTemperature1 = 60.0
    assert panel_device.TargetTemperature1 == before
    panel_device.TargetTemperature1 = 45.0
    assert panel_device.TargetTemperature1 == 45.0
    # Lower still, and a write at once, whether or not the limits were read
    # again meanwhile: the device reads them before it writes.
    front_panel(panel_server, "40")
    with pytest.raises(tango.DevFailed, match="TargetTemperature1"):
        panel_device.TargetTemperature1 = 42.0
    assert panel_device.TargetTemperature1 == 45.0
    assert shown_max(panel_device) == "40"


def test_a_higher_limit_from_the_front_panel_lets_a_target_beyond_the_old_one_in(panel_server, panel_device):
    front_panel(panel_server, "120")
    wait_for(lambda: shown_max(panel_device) == "120", "the new maximum read again and shown")
    panel_device.TargetTemperature1 = 100.0         # beyond the old maximum, 80
    assert panel_device.TargetTemperature1 == 100.0
    with pytest.raises(tango.DevFailed, match="TargetTemperature1"):
        panel_device.TargetTemperature1 = 130.0
