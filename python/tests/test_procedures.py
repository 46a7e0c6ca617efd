"""wait_until_stable, autotune, and what failures of the controller look like."""
from __future__ import annotations

import re
from typing import Any, Callable, Iterator, List, Tuple

import pytest

import rz740
from conftest import Around, Sim, bench, port
from rz740 import AutotuneState, PID, RefusedError


def test_wait_until_stable_reports_progress_and_returns_the_temperature(controller: rz740.Controller) -> None:
    ch = controller.ch1
    ch.target_temperature = 30
    ch.enable()
    seen = []
    temperature = controller.wait_until_stable(1, tolerance=0.1, hold=0.2, timeout=30, progress=seen.append,
                                               poll=0.02)
    assert abs(temperature - 30) <= 0.1
    assert seen[0].stable_for == 0
    assert seen[-1].stable_for >= 0.2 and seen[-1].hold == 0.2
    assert [p.elapsed for p in seen] == sorted(p.elapsed for p in seen)


def test_wait_until_stable_times_out(controller: rz740.Controller) -> None:
    ch = controller.ch2
    ch.max_current = 0.01  # far too little to get there
    ch.target_temperature = 70
    ch.enable()
    with pytest.raises(rz740.WaitTimeoutError, match="channel 2 of SIM00001 was not stable within 0.3 s"):
        ch.wait_until_stable(tolerance=0.1, hold=0.1, timeout=0.3, poll=0.05)


@pytest.mark.parametrize("kwargs, reason", [
    ({}, "channel 1 of SIM00001 is disabled"),
    ({"tolerance": 0}, "tolerance must be more than 0"),
    ({"hold": -1}, "hold must be 0 or more"),
    ({"timeout": 0}, "timeout must be more than 0"),
])
def test_wait_until_stable_refusals(controller: rz740.Controller, kwargs: dict, reason: str) -> None:
    if kwargs:
        controller.ch1.enable()
    with pytest.raises(RefusedError, match=reason):
        controller.wait_until_stable(1, **kwargs)


def test_autotune_reports_progress_and_applies_the_result(controller: rz740.Controller) -> None:
    ch = controller.ch1
    ch.pid_period = 0.8
    ch.enable()
    seen = []
    result = controller.autotune(1, progress=seen.append, apply=True, poll=0.01, timeout=30)
    assert result == PID(3.2, 0.45, 0.8, 0.8)
    assert ch.pid == result and ch.autotune_result == result and ch.autotune_state == AutotuneState.DONE
    percents = [p.percent for p in seen]
    assert percents == sorted(percents) and percents[-1] == 100 and seen[-1].result == result
    assert all(p.state == AutotuneState.RUNNING for p in seen[:-1])


@pytest.fixture
def slow_tuning(sim: Sim) -> Iterator[rz740.Controller]:
    """A controller whose auto-tuning runs for minutes, so that a test can interrupt it."""
    sim.plug(bench(port(autotuneSeconds=36000)))
    with sim.library.open(timeout=1) as c:
        yield c


@pytest.mark.parametrize("interruption", [KeyboardInterrupt, RuntimeError])
def test_autotune_stops_the_run_when_interrupted(slow_tuning: rz740.Controller, interruption: type) -> None:
    ch = slow_tuning.ch2
    ch.enable()

    def progress(report: rz740.AutotuneProgress) -> None:
        assert ch.autotune_state == AutotuneState.RUNNING
        raise interruption()

    with pytest.raises(interruption):
        ch.autotune(progress, poll=0.01)
    assert ch.autotune_state == AutotuneState.ABORTED
    assert ch.pid == PID(1.5, 0.25, 0.75, 1.0)


@pytest.mark.parametrize("again", [False, True])
def test_ctrl_c_during_the_start_of_autotune_stops_the_run(slow_tuning: rz740.Controller, around: Callable[[Around], None],
                                                           again: bool) -> None:
    """Ctrl-C the moment the start's reply is in (and, again=True, once
    more before the stop's call is made) leaves no run going."""
    ch = slow_tuning.ch1
    ch.enable()
    attempts: List[int] = []
    made: List[int] = []

    def interrupt(function: str, args: Tuple[Any, ...], call: Callable[[], int]) -> int:
        if function != "SetAutoPIDCtrl":
            return call()
        attempts.append(args[2])
        if again and len(attempts) == 2:
            raise KeyboardInterrupt
        result = call()
        made.append(args[2])
        if len(attempts) == 1:
            raise KeyboardInterrupt
        return result

    around(interrupt)
    with pytest.raises(KeyboardInterrupt):
        ch.autotune(poll=0.01)
    assert made == [1, 0]
    assert ch.autotune_state == AutotuneState.ABORTED


def test_autotune_timeout_stops_the_run(slow_tuning: rz740.Controller) -> None:
    slow_tuning.ch1.enable()
    with pytest.raises(rz740.WaitTimeoutError, match="did not finish within 0.1 s"):
        slow_tuning.autotune(1, timeout=0.1, poll=0.02)
    assert slow_tuning.ch1.autotune_state == AutotuneState.ABORTED


def test_autotune_failed_by_the_controller(slow_tuning: rz740.Controller) -> None:
    ch = slow_tuning.ch1
    ch.enable()

    def switch_off(report: rz740.AutotuneProgress) -> None:
        ch.disable()

    with pytest.raises(rz740.AutotuneError, match="ended failed"):
        ch.autotune(switch_off, poll=0.01, timeout=30)


def test_autotune_needs_an_enabled_channel(controller: rz740.Controller, calls: list) -> None:
    with pytest.raises(RefusedError, match="disabled"):
        controller.autotune(2)
    assert "SetAutoPIDCtrl" not in calls


@pytest.mark.parametrize("faults, reason, text", [
    (["always undefined"], "device-error", "the controller refused it"),
    (["always silent"], "no-answer", "the controller does not answer (time-out)"),
])
def test_a_failed_call_is_named_by_the_failure_rule(sim: Sim, faults: List[str], reason: str, text: str) -> None:
    sim.plug(bench(port()))
    with sim.library.open(timeout=1) as c:
        rz740.use_bench(bench(port(faults=faults)))
        sim.library.list_controllers()  # the changed fault list reaches the emulator
        with pytest.raises(rz740.DeviceError) as failure:
            c.ch2.max_voltage = 6
        assert str(failure.value) == f"SetMaxVoltage on channel 2 of SIM00001 with 6 failed: {text}"
        assert (failure.value.function, failure.value.reason) == ("SetMaxVoltage", reason)
        assert rz740._model.FAILURES[reason] == text  # the model's words, as rz740ctl's
        assert not isinstance(failure.value, rz740.ConnectionLostError)
        with pytest.raises(rz740.DeviceError, match=f"GetStatus on SIM00001 failed: {re.escape(text)}"):
            c.status


def test_an_unplugged_controller_is_a_lost_connection(sim: Sim) -> None:
    sim.plug(bench(port()))
    with sim.library.open(timeout=1) as c:
        rz740.use_bench(bench())
        assert sim.library.list_controllers() == []
        with pytest.raises(rz740.ConnectionLostError, match="GetActualTemperature on channel 1 of SIM00001 failed: "
                                                            r"the controller is gone \(unplugged\?\)") as failure:
            c.ch1.temperature
        assert failure.value.reason == "not-attached"
    assert c.closed


def test_a_handle_closed_behind_the_package_is_a_closed_port(sim: Sim) -> None:
    sim.plug(bench(port()))
    with sim.library.open(timeout=1) as c:
        assert sim.library.call("Close", c.handle) == 0  # a direct call, past the package
        with pytest.raises(rz740.ConnectionLostError, match="the controller's port is closed") as failure:
            c.ch1.temperature
        assert failure.value.reason == "not-open"


def test_no_failure_turns_into_a_value(sim: Sim) -> None:
    sim.plug(bench(port(faults=["always undefined"])))
    with sim.library.open(timeout=1) as c:
        readings = [lambda: c.monitor(), lambda: c.identify(), lambda: c.ch1.pid, lambda: c.ch2.autotune_result,
                    lambda: c.ch1.current, lambda: c.ch1.enabled, lambda: c.errors]
        for read in readings:
            with pytest.raises(rz740.DeviceError):
                read()
