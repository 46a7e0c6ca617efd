"""The package against the simulated controller: listing, opening, every
setting and reading, the records and flags, and the refusals."""
from __future__ import annotations

import gc
import math
import threading

import pytest

import rz740
from conftest import Sim, bench, port
from rz740 import PID, ErrorFlag, Mode, RefusedError, StatusFlag, WarningFlag


def test_list_controllers_gives_one_record_per_controller(sim: Sim) -> None:
    found = sim.plug(bench(port("SIM00001", "COM5"), port("SIM00002", "COM6"), {"port": "COM1", "line": "none"}))
    assert found == [
        rz740.ControllerInfo("SIM00001", "COM5", 0x1A2B, 0x3C4D, "RZ740 Temperature Controller", "Quorvane",
                             "SIM00001"),
        rz740.ControllerInfo("SIM00002", "COM6", 0x1A2B, 0x3C4D, "RZ740 Temperature Controller", "Quorvane",
                             "SIM00002"),
    ]


def test_a_serial_number_naming_the_model_adds_no_phantom_controller(sim: Sim) -> None:
    found = sim.plug(bench(port("SIM00001", "COM5"), port("RZ740-0042", "COM6")))
    assert [(c.name, c.port) for c in found] == [("SIM00001", "COM5"), ("RZ740-0042", "COM6")]


@pytest.mark.parametrize("name", ["SIM00001", "COM5", None])
def test_open_by_serial_port_or_first(sim: Sim, name: object) -> None:
    sim.plug(bench(port()))
    with sim.library.open(name, timeout=1) as c:
        assert c.identify() == rz740.Identity("Quorvane", "RZ740", "SIM00001", "1.0.0",
                                              "Quorvane,RZ740,SIM00001,1.0.0")
        assert sim.library.is_open("SIM00001")
    assert c.closed and not sim.library.is_open("SIM00001")


def test_open_errors(sim: Sim) -> None:
    sim.plug(bench(port(), port("DEAD0001", "COM6", line="none")))
    with pytest.raises(rz740.ControllerNotFoundError, match="NOPE.*attached: SIM00001, DEAD0001"):
        sim.library.open("NOPE")
    with pytest.raises(rz740.DeviceError, match="port could not be opened"):
        sim.library.open("DEAD0001")
    with sim.library.open("SIM00001", timeout=1):
        with pytest.raises(rz740.DeviceError, match="already open"):
            sim.library.open("SIM00001")
    sim.plug(bench())
    with pytest.raises(rz740.ControllerNotFoundError, match="no controller is attached"):
        sim.library.open()
    with pytest.raises(rz740.ControllerNotFoundError):
        sim.library.is_open("SIM00001")


@pytest.mark.parametrize("kwargs, reason", [
    ({"timeout": 0}, "timeout must be a positive"),
    ({"timeout": float("nan")}, "timeout must be a positive"),
    ({"baud": 0}, "baud must be"),
    ({"baud": 9600.5}, "baud must be a whole number"),
    # beyond what the library's int of seconds (or baud) holds, named briefly
    ({"timeout": 1e300}, "^timeout must be at most 2147483647 s, not 1e\\+300$"),
    ({"timeout": 10**400}, "^timeout must be at most 2147483647 s, not a 401-digit number$"),
    ({"baud": 10**400}, "^baud must be 1 to 2147483647, not a 401-digit number$"),
])
def test_open_refuses_bad_line_settings(sim: Sim, calls: list, kwargs: dict, reason: str) -> None:
    sim.plug(bench(port()))
    calls.clear()
    with pytest.raises(RefusedError, match=reason):
        sim.library.open("SIM00001", **kwargs)
    assert "Open" not in calls


def test_a_closed_controller_says_so_and_sends_nothing(controller: rz740.Controller, calls: list) -> None:
    controller.close()
    controller.close()  # twice is harmless
    calls.clear()
    with pytest.raises(rz740.NotOpenError, match="SIM00001 is closed"):
        controller.ch1.temperature
    assert calls == []


def test_a_dropped_controller_closes_its_port_at_once(sim: Sim) -> None:
    sim.plug(bench(port()))
    gc.collect()
    gc.disable()  # no help from the collector's cycle pass: nothing may refer back in a circle
    try:
        c = sim.library.open("SIM00001", timeout=1)
        del c
        assert not sim.library.is_open("SIM00001")
        kept = sim.library.open("SIM00001", timeout=1).ch2  # a kept channel keeps the port open
        kept.target_temperature = 30.0
        assert sim.library.is_open("SIM00001")
        assert kept.controller.name == "SIM00001" and kept.controller.ch2.target_temperature == 30.0
        assert sim.library.find_open("SIM00001") is not None
        del kept
        assert not sim.library.is_open("SIM00001")
    finally:
        gc.enable()


def test_find_open_gives_the_open_controller(sim: Sim, controller: rz740.Controller) -> None:
    assert sim.library.find_open("SIM00001") is controller
    controller.close()
    assert sim.library.find_open("SIM00001") is None


def test_a_forgotten_controller_closes_its_port(sim: Sim) -> None:
    sim.plug(bench(port()))
    sim.library.open("SIM00001", timeout=1)
    gc.collect()
    assert not sim.library.is_open("SIM00001")


# (attribute, value written, value read back); written on one channel, the other keeps its factory value.
CHANNEL_SETTINGS = [
    ("target_temperature", 31.5, 31.5),
    ("target_temperature", 3.25, 3.3),  # tenths, halves away from zero (test_model.py: below zero)
    ("max_temperature", 70, 70),
    ("min_temperature", -5, -5),
    ("max_voltage", 6.5, 6.5),
    ("max_current", 1.25, 1.25),
    ("current_setpoint", 0.75, 0.75),
    ("current_setpoint", -0.0015, -0.002),
    ("mode", Mode.CURRENT, Mode.CURRENT),
    ("mode", 3, Mode.COOL_ONLY),
    ("sensor_offset", -0.3, -0.3),
    ("sensor_type", 7, 7),
    ("sensor_parameter", 4, 4),
    ("ntc_beta", 3435.9, 3435.0),  # the fraction is cut off
    ("ext_beta", -1.9, -1.0),
    ("t0", 26.7, 26.0),
    ("r0", 4700, 4700.0),
    ("hart_a", 0.0012, 0.0012),
    ("hart_b", 0.00025, 0.0003),
    ("hart_c", -0.0001, -0.0001),
    ("trigger_mode", 1, 1),
    ("pid_p", 2.25, 2.25),
    ("pid_i", 0.125, 0.13),
    ("pid_d", 1.005, 1.01),
    ("pid_period", 0.5, 0.5),
]


@pytest.mark.parametrize("number", [1, 2])
@pytest.mark.parametrize("attribute, value, expected", CHANNEL_SETTINGS)
def test_channel_settings_round_trip(controller: rz740.Controller, number: int, attribute: str, value: object,
                                     expected: object) -> None:
    channel, other = controller.channel(number), controller.channel(3 - number)
    untouched = getattr(other, attribute)
    setattr(channel, attribute, value)
    assert getattr(channel, attribute) == expected
    assert getattr(other, attribute) == untouched


@pytest.mark.parametrize("attribute, value", [
    ("channels_linked", True), ("brightness", 7), ("knob_state", False), ("dark_status", True),
    ("quiet_mode", True),
])
def test_device_settings_round_trip(controller: rz740.Controller, attribute: str, value: object) -> None:
    setattr(controller, attribute, value)
    assert getattr(controller, attribute) == value


def test_factory_values_in_base_units(controller: rz740.Controller) -> None:
    ch = controller.ch1
    assert (ch.target_temperature, ch.max_current, ch.max_voltage, ch.current_setpoint) == (25.0, 2.0, 8.0, 0.0)
    assert (ch.mode, ch.pid, ch.enabled) == (Mode.TEMPERATURE, PID(1.5, 0.25, 0.75, 1.0), False)
    assert (controller.brightness, controller.knob_state, controller.channels_linked) == (50, True, False)


# (attribute, bad value, the refusal's reason)
REFUSALS = [
    ("mode", 4, "mode takes 0 to 3, not 4"),
    ("mode", -1, "mode takes 0 to 3, not -1"),
    ("sensor_type", 8, "sensor-type takes 0 to 7"),
    ("sensor_parameter", 5, "sensor-parameter takes 0 to 4"),
    ("trigger_mode", 2, "trigger takes 0 to 1"),
    ("target_temperature", math.nan, "target takes a finite number"),
    ("target_temperature", math.inf, "takes a finite number"),
    ("target_temperature", "30", "target takes a number in °C, not '30'"),
    ("target_temperature", 3e8, "beyond what the controller can hold"),
    ("max_current", 2.2e6, "max-current takes 0 to 5 A"),
    ("hart_a", 1e6, "beyond"),
    ("ntc_beta", 3e9, "beyond"),
    ("max_temperature", 80.5, "max-temperature takes an integer, not 80.5"),
    ("max_temperature", 2**31, "beyond"),
    ("current_setpoint", 3e6, "beyond"),
    ("pid_period", -1e9, "pid-period takes 0 s or more"),
    ("enabled", 2, "enable takes 0 to 1, not 2"),
]


@pytest.mark.parametrize("attribute, value, reason", REFUSALS)
def test_out_of_range_values_are_refused_before_sending(controller: rz740.Controller, calls: list, attribute: str,
                                                        value: object, reason: str) -> None:
    with pytest.raises(RefusedError, match=reason) as refused:
        setattr(controller.ch1, attribute, value)
    assert reason in refused.value.reason
    assert calls == []


@pytest.mark.parametrize("attribute, value", [("knob_state", 2), ("quiet_mode", -1), ("brightness", 2**31),
                                              ("channels_linked", "yes")])
def test_device_values_are_refused_before_sending(controller: rz740.Controller, calls: list, attribute: str,
                                                  value: object) -> None:
    with pytest.raises(RefusedError):
        setattr(controller, attribute, value)
    assert calls == []


@pytest.mark.parametrize("number", [0, 3, True, 1.0])
def test_only_channels_1_and_2(controller: rz740.Controller, number: object) -> None:
    with pytest.raises(RefusedError, match="channel must be 1 or 2"):
        controller.channel(number)  # type: ignore[arg-type]


@pytest.mark.parametrize("value", [
    25.05, -3.25, 214748364.0, 214748352.0, 214748360.0, -214748364.8, 1.0e38,
])
def test_the_scaling_check_agrees_with_the_library(controller: rz740.Controller, value: float) -> None:
    """A value the package refuses is one the library refuses too, and the other way round."""
    controller.ch1.min_temperature = -2**31  # limits that let every target in: the scaling alone decides
    controller.ch1.max_temperature = 2**31 - 1
    try:
        controller.ch1.target_temperature = value
        refused = False
    except RefusedError:
        refused = True
    assert refused == (controller.library.call("SetTargetTemperature", controller.handle, 1, value) != 0)


def test_a_misspelt_setting_is_an_error_not_a_new_attribute(controller: rz740.Controller) -> None:
    with pytest.raises(AttributeError):
        controller.brightnes = 10  # type: ignore[attr-defined]
    with pytest.raises(AttributeError):
        controller.ch1.target = 30  # type: ignore[attr-defined]


def test_read_only_readings(controller: rz740.Controller) -> None:
    with pytest.raises(AttributeError, match="temperature is read-only"):
        controller.ch1.temperature = 30  # type: ignore[misc]
    with pytest.raises(AttributeError):
        controller.status = 0  # type: ignore[misc]


def test_monitor_report_in_base_units(controller: rz740.Controller) -> None:
    ch = controller.ch1
    ch.max_current = 0.5
    ch.target_temperature = 60
    ch.enable()
    report = controller.monitor()
    one, two = report.ch1, report.ch2
    assert (one.target_temperature, one.max_current, one.max_voltage, one.mode) == (60.0, 0.5, 8.0, Mode.TEMPERATURE)
    assert one.enabled and rz740.ChannelStatus.ENABLED in one.status
    assert 0 < one.current <= 0.5  # heating, in A, within its limit
    assert one.voltage > 0
    assert not two.enabled and two.current == 0.0 and two.status == rz740.ChannelStatus(0)
    assert report.channel(2) is two
    assert StatusFlag.CH1_ENABLED in controller.status and ch.enabled and not controller.ch2.enabled


def test_error_and_warning_words_as_flags(sim: Sim) -> None:
    sim.plug(bench(port(faults=["error 0x44", "warning 0x21"])))
    with sim.library.open("SIM00001", timeout=1) as c:
        assert c.errors == ErrorFlag.CH1_SENSOR_OPEN | ErrorFlag.SUPPLY_FAULT
        assert c.warnings == WarningFlag.CH1_CURRENT_LIMIT | WarningFlag.CH2_TARGET_OUTSIDE_LIMITS
        assert StatusFlag.ERROR | StatusFlag.WARNING in c.status
        assert c.monitor().ch2.error == c.errors


def test_pid_record(controller: rz740.Controller, calls: list) -> None:
    ch = controller.ch2
    ch.pid = PID(2.5, 0.4, 0.1, 0.25)
    assert ch.pid == PID(2.5, 0.4, 0.1, 0.25)
    assert (ch.pid_p, ch.pid_i, ch.pid_d, ch.pid_period) == (2.5, 0.4, 0.1, 0.25)
    calls.clear()
    with pytest.raises(RefusedError, match="pid-d takes a finite number"):
        ch.pid = PID(1.0, 1.0, math.nan, 1.0)
    assert calls == []  # all four are checked before any is sent
    controller.load_defaults(2)
    assert ch.pid == PID(1.5, 0.25, 0.75, 1.0)


def test_load_defaults_of_both_channels(controller: rz740.Controller) -> None:
    for ch in controller.channels:
        ch.pid_p = 9
    controller.load_defaults()
    assert [ch.pid_p for ch in controller.channels] == [1.5, 1.5]


def test_copy_parameters_copies_channel_1_to_2(controller: rz740.Controller) -> None:
    controller.ch1.target_temperature = 42
    controller.ch1.mode = Mode.HEAT_ONLY
    controller.copy_parameters()
    assert (controller.ch2.target_temperature, controller.ch2.mode) == (42.0, Mode.HEAT_ONLY)


def test_factory_reset_needs_confirmation(controller: rz740.Controller, calls: list) -> None:
    controller.ch1.target_temperature = 40
    controller.ch1.enable()
    calls.clear()
    with pytest.raises(RefusedError, match="confirm=True"):
        controller.factory_reset()
    assert calls == []
    controller.factory_reset(confirm=True)
    assert controller.ch1.target_temperature == 25.0 and not controller.ch1.enabled


def test_calls_from_many_threads_get_their_own_answers(controller: rz740.Controller) -> None:
    controller.brightness = 77
    wrong = []

    def worker() -> None:
        for _ in range(40):
            if controller.identify().serial != "SIM00001" or controller.brightness != 77:
                wrong.append(1)

    threads = [threading.Thread(target=worker) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert wrong == []
