"""rz740-tango over the simulated library: attributes, limits, state and
status, commands, events, and a controller unplugged and plugged back."""
from __future__ import annotations

import threading

import pytest

from conftest import wait_for, wait_for_state

tango = pytest.importorskip("tango")
DevState = tango.DevState


@pytest.mark.parametrize("name, value", [
    ("TargetTemperature2", 31.5),
    ("MinTemperature1", 5),
    ("MaxTemperature2", 70),
    ("CurrentLimit1", 1.5),           # A, the library's own unit
    ("CurrentSetpoint2", 0.25),       # A, sent to the controller in mA
    ("VoltageLimit1", 6.0),
    ("Mode2", 1),
    ("PidP1", 2.5),
    ("PidI2", 0.13),
    ("PidD1", 0.5),
    ("PidPeriod2", 0.5),              # s, the controller keeps ms
    ("Brightness", 30),
    ("Knob", False),
    ("Dark", True),
    ("Quiet", True),
    ("LinkedChannels", True),
    ("SensorOffset1", 1.5),
    ("SensorType2", 3),
    ("NtcBeta2", 3400),
    ("R01", 4700),
    ("HartA1", 0.0012),
    ("Trigger2", True),
])
def test_a_written_setting_reads_back(device, name, value):
    device.write_attribute(name, value)
    assert device.read_attribute(name).value == pytest.approx(value)


def test_readings_come_in_the_device_units(device):
    device.Mode1 = 1                   # constant current
    device.CurrentSetpoint1 = 0.4      # 400 mA
    device.Enable1 = True
    assert device.OutputCurrent1 == pytest.approx(0.4)
    assert device.OutputVoltage1 > 0
    assert device.PidPeriod1 == pytest.approx(1.0)   # the factory 1000 ms
    assert device.Identification.startswith("Quorvane,RZ740,SIM00001,")


def test_attributes_carry_units_formats_limits_and_event_defaults(device):
    actual = device.get_attribute_config("ActualTemperature1")
    assert (actual.unit, actual.format) == ("degC", "%6.2f")
    assert actual.events.ch_event.abs_change == "0.1"
    assert device.get_attribute_poll_period("ActualTemperature1") == 1000
    assert device.get_attribute_poll_period("State") == 1000
    limit = device.get_attribute_config("CurrentLimit1")
    assert (limit.unit, limit.min_value, limit.max_value) == ("A", "0", "5")  # the output stage's current
    assert device.get_attribute_config("Mode1").max_value == "3"
    assert device.get_attribute_config("HartA1").disp_level == tango.DispLevel.EXPERT
    target = device.get_attribute_config("TargetTemperature1")
    assert (target.min_value, target.max_value) == ("0", "80")   # the controller's own limits


@pytest.mark.parametrize("name, value", [
    ("TargetTemperature1", 95.0),     # above the channel's maximum temperature
    ("TargetTemperature1", -1.0),     # below its minimum
    ("Mode1", 4),
    ("MinTemperature1", 90),          # above the maximum temperature
    ("MaxTemperature1", -5),          # below the minimum
    ("CurrentLimit1", -1.0),
    ("CurrentSetpoint1", -2.5),       # beyond the current limit, 2 A
    ("Brightness", -1),
    ("PidPeriod1", 1e12),             # more milliseconds than the controller can take
])
def test_a_value_out_of_range_is_refused_and_nothing_changes(device, name, value):
    before = device.read_attribute(name).value
    with pytest.raises(tango.DevFailed):
        device.write_attribute(name, value)
    assert device.read_attribute(name).value == before


def test_the_target_range_follows_the_temperature_limits(device):
    device.MaxTemperature1 = 50
    assert device.get_attribute_config("TargetTemperature1").max_value == "50"   # shown at once
    with pytest.raises(tango.DevFailed, match="TargetTemperature1"):
        device.TargetTemperature1 = 60.0
    device.TargetTemperature1 = 45.0
    assert device.TargetTemperature1 == 45.0


def test_limits_shown_can_move_above_the_old_ones(device):
    device.MaxTemperature1 = 120
    device.MinTemperature1 = 100         # above the old maximum, 80
    target = device.get_attribute_config("TargetTemperature1")
    assert (target.min_value, target.max_value) == ("100", "120")
    with pytest.raises(tango.DevFailed, match="TargetTemperature1"):
        device.TargetTemperature1 = 90.0
    device.TargetTemperature1 = 110.0
    assert device.TargetTemperature1 == 110.0


def test_no_channel_does_not_exist_for_a_command(device):
    device.Enable1 = True              # so that the state permits auto-tuning
    with pytest.raises(tango.DevFailed, match="channel 3 does not exist"):
        device.Autotune(3)


def hold_away_from_the_target(device, channel: int, target: float) -> None:
    """Enables the channel with a far target, but in constant-current mode at
    0 A, so that it stays where it is: MOVING lasts until the mode goes back
    to temperature, however slowly a loaded machine polls. (A real step at
    the simulated speed moves for about a second only, and a stalled server
    could miss that.)"""
    device.write_attribute(f"Mode{channel}", 1)
    device.write_attribute(f"CurrentSetpoint{channel}", 0.0)
    device.write_attribute(f"Enable{channel}", True)
    device.write_attribute(f"TargetTemperature{channel}", target)


def test_enable_then_a_target_step_moves_then_holds(device):
    assert "Channel 1: disabled" in device.status()
    hold_away_from_the_target(device, 1, 70.0)
    assert "Channel 1: approaching its target" in wait_for_state(device, DevState.MOVING)
    device.Mode1 = 0                   # temperature control: heats to the target and holds it
    assert "Channel 1: holding its target" in wait_for_state(device, DevState.ON)
    assert device.Stable1 and device.Enable1
    assert device.ActualTemperature1 == pytest.approx(70.0, abs=0.1)
    device.Enable1 = False
    wait_for_state(device, DevState.OFF)


def test_a_warning_word_gives_alarm_naming_its_bit(device):
    device.Enable1 = True
    device.TargetTemperature1 = 30.0
    device.MaxTemperature1 = 28          # the target is now beyond the limit
    status = wait_for_state(device, DevState.ALARM)
    assert "Warning word 0x10: channel 1 target outside limits" in status
    assert device.WarningWord == 0x10
    device.MaxTemperature1 = 80
    wait_for(lambda: device.state() in (DevState.MOVING, DevState.ON), "the alarm gone")


def test_an_injected_error_gives_fault_until_it_is_gone(server):
    device = server.proxy(2)
    server.bench.faults(2, "error 0x40")
    status = wait_for_state(device, DevState.FAULT)
    assert "Error word 0x40: supply fault" in status
    server.bench.faults(2, "error 0")
    wait_for_state(device, DevState.OFF)


@pytest.fixture(scope="module")
def faulty(server) -> "tango.DeviceProxy":
    """Controller 8 with a supply fault for the rest of the module."""
    device = server.proxy(8)
    device.set_source(tango.DevSource.DEV)
    server.bench.faults(8, "error 0x40")
    wait_for_state(device, DevState.FAULT)
    return device


# What the state table lets through in FAULT: what makes the controller safe
# or mends the cause, not what switches an output on.
@pytest.mark.parametrize("kind, name, argument, allowed", [
    ("write", "Enable1", True, False),
    ("write", "Enable1", False, True),
    ("write", "SensorType1", 3, True),
    ("command", "Autotune", 1, False),
    ("command", "CopyParameters", None, False),
    ("command", "AbortAutotune", None, True),
    ("command", "LoadDefaultPID", 2, True),
    ("command", "FactoryReset", None, True),
])
def test_in_fault_only_requests_that_switch_nothing_on_are_allowed(faulty, kind, name, argument, allowed):
    def run():
        if kind == "write":
            faulty.write_attribute(name, argument)
        else:
            faulty.command_inout(name, argument)
    if allowed:
        run()
    else:
        with pytest.raises(tango.DevFailed, match="not allowed while the device is in FAULT: .*clear the fault first"):
            run()
    assert faulty.state() == DevState.FAULT


def test_autotune_is_refused_while_both_channels_are_disabled(device):
    with pytest.raises(tango.DevFailed, match="Autotune is not allowed while the device is in OFF: enable the channel first"):
        device.Autotune(1)
    assert device.AutotuneState1 == 0


def test_an_unplugged_controller_is_fault_and_comes_back_without_restart(server):
    device = server.proxy(3)
    device.set_source(tango.DevSource.DEV)
    device.Brightness = 7
    server.bench.unplug(3)
    status = wait_for_state(device, DevState.FAULT)
    assert "SIM00003" in status and "trying again every 0.5 s" in status
    with pytest.raises(tango.DevFailed, match="SIM00003"):
        device.read_attribute("ActualTemperature1")
    other = server.proxy(4)
    assert other.state() == DevState.OFF             # the others carry on
    server.bench.plug(3)
    wait_for_state(device, DevState.OFF)
    assert device.Brightness == 50                   # a new controller, in its factory state
    assert device.Identification.startswith("Quorvane,RZ740,SIM00003,")


def test_autotune_runs_and_its_result_is_applied(device):
    device.Enable1 = True
    device.Autotune(1)
    wait_for(lambda: device.AutotuneState1 == 2, "auto-tuning done")
    wait_for(lambda: device.PidP1 == pytest.approx(3.2), "the tuned P in use")
    device.LoadDefaultPID(1)
    assert device.PidP1 == pytest.approx(1.5)


def test_abort_autotune_stops_a_run(server):
    device = server.proxy(5)
    device.set_source(tango.DevSource.DEV)
    device.Enable2 = True
    device.Autotune(2)
    assert device.AutotuneState2 == 1
    device.AbortAutotune()
    assert device.AutotuneState2 == 3


def test_copy_parameters_copies_channel_1_to_channel_2(device):
    device.TargetTemperature1 = 42.0
    device.PidP1 = 2.0
    device.CopyParameters()
    assert (device.TargetTemperature2, device.PidP2) == (42.0, 2.0)


def test_a_change_event_follows_the_temperature(server):
    device = server.proxy(6)           # in real time: several polls while it moves
    seen = []                          # values, and None for an error event
    arrived = threading.Event()

    def on_change(event):
        seen.append(None if event.err else event.attr_value.value)
        values = [v for v in seen if v is not None]
        if len(values) >= 3 and values[-1] > values[0] + 1:
            arrived.set()

    subscription = device.subscribe_event("ActualTemperature1", tango.EventType.CHANGE_EVENT, on_change)
    try:
        device.Enable1 = True
        device.TargetTemperature1 = 40.0
        assert arrived.wait(30), f"change events: {seen}"
    finally:
        device.unsubscribe_event(subscription)
    # No change below the threshold made an event. After an error event (a
    # poll that came late on a loaded machine) Tango sends the next value
    # whatever it is, so such a pair does not count.
    pairs = [(a, b) for a, b in zip(seen, seen[1:]) if a is not None and b is not None]
    assert all(abs(b - a) >= 0.099 for a, b in pairs if a != b), seen


def test_state_changes_come_as_events(server):
    device = server.proxy(7)
    states = []
    subscription = device.subscribe_event("State", tango.EventType.CHANGE_EVENT,
                                          lambda event: event.err or states.append(event.attr_value.value))
    try:
        hold_away_from_the_target(device, 1, 60.0)
        wait_for(lambda: DevState.MOVING in states, "MOVING among the state events")
        device.Mode1 = 0
        wait_for(lambda: DevState.ON in states, "ON among the state events")
    finally:
        device.unsubscribe_event(subscription)
    assert states[0] == DevState.OFF and DevState.MOVING in states, states
