"""The package on the quantity model (_model.py, generated from client/):
every quantity is a property and every property a quantity, and a value is
refused exactly as rz740ctl refuses it, with its words, before anything is
sent. (That _model.py is what the model generates is checked by the native
suite: scripts/generate-model --check.)"""
from __future__ import annotations

import json
import os
import subprocess
from typing import List

import pytest

import rz740
from rz740 import PID, RefusedError, _model
from rz740.controller import _Attribute
from rz740.records import ChannelReading

from conftest import BUILD, Sim, bench, port

RZ740CTL = os.environ.get("RZ740CTL_PROGRAM") or os.path.join(BUILD, "tools", "rz740ctl")


def test_every_quantity_of_the_model_is_a_property_and_no_other() -> None:
    for owner, per_channel in ((rz740.Channel, True), (rz740.Controller, False)):
        declared = {name for name in dir(owner) if isinstance(getattr(owner, name, None), _Attribute)}
        modelled = {q.python for q in _model.QUANTITIES if q.per_channel == per_channel}
        assert declared == modelled, owner.__name__


def test_the_monitor_report_has_the_models_fields_in_order() -> None:
    assert ChannelReading._fields == tuple(f.python for f in _model.MONITOR_FIELDS)


# The values a user once got stored: (property, value, rz740ctl's name and value, the limit it went beyond).
ISSUE_VALUES = [
    ("target_temperature", 500, "target", "500", 80.0),
    ("max_current", 2000, "max-current", "2000", 5.0),
    ("max_current", -1, "max-current", "-1", 0.0),
    ("max_voltage", -5, "max-voltage", "-5", 0.0),
    ("brightness", -1, "brightness", "-1", 0.0),
    ("pid", PID(-1, 2, 3, 1), "pid-p", "-1", 0.0),
]


@pytest.fixture(scope="module")
def rz740ctl_reasons(tmp_path_factory: pytest.TempPathFactory) -> List[str]:
    """What rz740ctl says to each of ISSUE_VALUES, on a controller in its factory state."""
    if not os.access(RZ740CTL, os.X_OK):
        pytest.skip(f"no rz740ctl at {RZ740CTL} (build the default preset or set RZ740CTL_PROGRAM)")
    directory = tmp_path_factory.mktemp("rz740ctl")
    bench_file = directory / "bench.json"
    bench_file.write_text(json.dumps(bench(port())))
    env = dict(os.environ, XDG_RUNTIME_DIR=str(directory), RZ740_SIM_BENCH="")
    reasons = []
    for _, _, name, text, _ in ISSUE_VALUES:
        done = subprocess.run([RZ740CTL, "--sim", str(bench_file), "set", name, text], env=env,
                              capture_output=True, text=True, timeout=60)
        assert done.returncode == 2, done.stderr
        reasons.append(done.stderr.removeprefix("rz740ctl: ").rstrip("\n"))
    return reasons


@pytest.mark.parametrize("index", range(len(ISSUE_VALUES)), ids=[f"{v[0]}={v[1]!r}" for v in ISSUE_VALUES])
def test_refused_as_rz740ctl_refuses_them_and_nothing_is_sent(controller: rz740.Controller, calls: List[str],
                                                             rz740ctl_reasons: List[str], index: int) -> None:
    attribute, value, _, _, limit = ISSUE_VALUES[index]
    owner = controller.ch1 if hasattr(controller.ch1, attribute) else controller
    with pytest.raises(RefusedError) as refused:
        setattr(owner, attribute, value)
    assert refused.value.reason == rz740ctl_reasons[index]
    assert refused.value.limit == limit
    assert not [call for call in calls if call.startswith(("Set", "Enable"))], calls


def test_live_limits_follow_the_controller(controller: rz740.Controller, calls: List[str]) -> None:
    ch = controller.ch1
    with pytest.raises(RefusedError, match=r"target of channel 1 -3.25 °C is below 0 °C, the controller's limit"):
        ch.target_temperature = -3.25
    assert calls == ["GetMinTemperature", "GetMaxTemperature"], "the limits are read, nothing is sent"
    ch.min_temperature = -10
    ch.target_temperature = -3.25
    assert ch.target_temperature == -3.3  # tenths, halves away from zero
    ch.max_current = 0.5
    with pytest.raises(RefusedError, match=r"current-set of channel 1 0.6 A is above 0.5 A") as refused:
        ch.current_setpoint = 0.6
    assert refused.value.limit == 0.5
    ch.current_setpoint = -0.5
    with pytest.raises(RefusedError, match=r"min-temperature of channel 1 90 °C is above 80 °C"):
        ch.min_temperature = 90


def test_a_limit_that_cannot_be_read_is_a_device_error_and_nothing_is_sent(sim: Sim) -> None:
    sim.plug(bench(port()))
    with sim.library.open(timeout=1) as c:
        rz740.use_bench(bench(port(faults=["always undefined"])))
        sim.library.list_controllers()  # the changed fault list reaches the emulator
        with pytest.raises(rz740.DeviceError, match="GetMinTemperature on channel 1 of SIM00001 failed"):
            c.ch1.target_temperature = 30
