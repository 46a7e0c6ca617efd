"""The quantity model of the controller: every setting and reading with its
unit, conversion, range and limits, the bits of its words and its choices,
the members of the monitor record, the reasons of a failure.

Generated from the model in client/ by scripts/generate-model; do not edit
(the suite fails when this file and the model differ)."""
from __future__ import annotations

import enum
from typing import Dict, NamedTuple, Optional, Tuple


class Quantity(NamedTuple):
    """One setting or reading of the controller."""

    name: str
    """rz740ctl's name, which the reasons of refusals use"""
    python: str
    """the property of Channel (per channel) or Controller"""
    per_channel: bool
    type: str
    """what the library takes and gives: int or float"""
    get: str
    """the export that reads it"""
    status_bit: int
    """not 0: the value is this bit of the status word (channel 1's, shifted for channel 2)"""
    set: Optional[str]
    """the export that writes it; None for a reading"""
    unit: str
    scale: float
    """shown value = library value x scale"""
    factor: int
    """a float is sent as value x factor, rounded"""
    truncated: bool
    """a float is sent with its fraction cut off"""
    step: float
    low: Optional[float]
    high: Optional[float]
    range_text: str
    limit_low: Optional[str]
    """the quantity (by name) whose value a new value may not be below"""
    limit_high: Optional[str]
    limit_within: Optional[str]
    """a new value lies within plus or minus this quantity's value"""
    coding: str
    """number, flag, mode, autotune-state, status, error, warning or channel-status"""
    description: str


class MonitorField(NamedTuple):
    """One member of a MonitorRecord."""

    name: str
    python: str
    member: str
    unit: str
    scale: float
    coding: str


QUANTITIES: Tuple[Quantity, ...] = (
    Quantity('enable', 'enabled', True, 'int', 'GetStatus', 1, 'EnableChannel', '', 1.0, 1, False, 1.0, 0.0, 1.0, '0 to 1', None, None, None, 'flag', 'output on (1) or off (0)'),
    Quantity('actual', 'temperature', True, 'float', 'GetActualTemperature', 0, None, '°C', 1.0, 1, False, 0.0, None, None, '', None, None, None, 'number', 'actual temperature'),
    Quantity('target', 'target_temperature', True, 'float', 'GetTargetTemperature', 0, 'SetTargetTemperature', '°C', 1.0, 10, False, 0.1, None, None, '', 'min-temperature', 'max-temperature', None, 'number', 'target temperature, within min-temperature to max-temperature'),
    Quantity('max-temperature', 'max_temperature', True, 'int', 'GetMaxTemperature', 0, 'SetMaxTemperature', '°C', 1.0, 1, False, 1.0, None, None, '', 'min-temperature', None, None, 'number', 'upper temperature limit, not below min-temperature'),
    Quantity('min-temperature', 'min_temperature', True, 'int', 'GetMinTemperature', 0, 'SetMinTemperature', '°C', 1.0, 1, False, 1.0, None, None, '', None, 'max-temperature', None, 'number', 'lower temperature limit, not above max-temperature'),
    Quantity('voltage', 'voltage', True, 'float', 'GetOutputVoltage', 0, None, 'V', 1.0, 1, False, 0.0, None, None, '', None, None, None, 'number', 'output voltage'),
    Quantity('current', 'current', True, 'int', 'GetOutputCurrent', 0, None, 'A', 0.001, 1, False, 0.0, None, None, '', None, None, None, 'number', 'output current (positive heats)'),
    Quantity('current-set', 'current_setpoint', True, 'int', 'GetTargetOutputCurrent', 0, 'SetOutputCurrent', 'A', 0.001, 1, False, 0.001, None, None, '', None, None, 'max-current', 'number', 'output current in current mode, within +-max-current'),
    Quantity('max-voltage', 'max_voltage', True, 'float', 'GetMaxVoltage', 0, 'SetMaxVoltage', 'V', 1.0, 10, False, 0.1, 0.0, None, '0 V or more', None, None, None, 'number', 'voltage limit'),
    Quantity('max-current', 'max_current', True, 'float', 'GetMaxCurrent', 0, 'SetMaxCurrent', 'A', 1.0, 1000, False, 0.001, 0.0, 5.0, '0 to 5 A', None, None, None, 'number', 'current limit'),
    Quantity('mode', 'mode', True, 'int', 'GetMode', 0, 'SetMode', '', 1.0, 1, False, 1.0, 0.0, 3.0, '0 to 3', None, None, None, 'mode', 'control mode: 0 temperature, 1 current, 2 heat only, 3 cool only'),
    Quantity('sensor-offset', 'sensor_offset', True, 'float', 'GetSensorOffset', 0, 'SetSensorOffset', '°C', 1.0, 10, False, 0.1, None, None, '', None, None, None, 'number', 'added to the sensor reading'),
    Quantity('sensor-type', 'sensor_type', True, 'int', 'GetSensorType', 0, 'SetSensorType', '', 1.0, 1, False, 1.0, 0.0, 7.0, '0 to 7', None, None, None, 'number', 'sensor type (see the library header)'),
    Quantity('sensor-parameter', 'sensor_parameter', True, 'int', 'GetSensorParameter', 0, 'SetSensorParameter', '', 1.0, 1, False, 1.0, 0.0, 4.0, '0 to 4', None, None, None, 'number', 'sensor parameter'),
    Quantity('ntc-beta', 'ntc_beta', True, 'float', 'GetNtcBeta', 0, 'SetNtcBeta', 'K', 1.0, 1, True, 1.0, None, None, '', None, None, None, 'number', 'NTC beta (whole kelvins)'),
    Quantity('ext-beta', 'ext_beta', True, 'float', 'GetExtBeta', 0, 'SetExtBeta', 'K', 1.0, 1, True, 1.0, None, None, '', None, None, None, 'number', 'external sensor beta (whole kelvins)'),
    Quantity('t0', 't0', True, 'float', 'GetT0Constant', 0, 'SetT0Constant', '°C', 1.0, 1, True, 1.0, None, None, '', None, None, None, 'number', 'sensor reference temperature T0 (whole degrees)'),
    Quantity('r0', 'r0', True, 'float', 'GetR0Constant', 0, 'SetR0Constant', 'ohm', 1.0, 1, True, 1.0, None, None, '', None, None, None, 'number', 'sensor resistance R0 at T0 (whole ohms)'),
    Quantity('hart-a', 'hart_a', True, 'float', 'GetHartAConstant', 0, 'SetHartAConstant', '', 1.0, 10000, False, 0.0001, None, None, '', None, None, None, 'number', 'Steinhart-Hart constant A'),
    Quantity('hart-b', 'hart_b', True, 'float', 'GetHartBConstant', 0, 'SetHartBConstant', '', 1.0, 10000, False, 0.0001, None, None, '', None, None, None, 'number', 'Steinhart-Hart constant B'),
    Quantity('hart-c', 'hart_c', True, 'float', 'GetHartCConstant', 0, 'SetHartCConstant', '', 1.0, 10000, False, 0.0001, None, None, '', None, None, None, 'number', 'Steinhart-Hart constant C'),
    Quantity('trigger', 'trigger_mode', True, 'int', 'GetTriggerMode', 0, 'SetTriggerMode', '', 1.0, 1, False, 1.0, 0.0, 1.0, '0 to 1', None, None, None, 'number', 'trigger mode'),
    Quantity('pid-p', 'pid_p', True, 'float', 'GetPIDParameterP', 0, 'SetPIDParameterP', '', 1.0, 100, False, 0.01, 0.0, None, '0 or more', None, None, None, 'number', 'PID proportional term'),
    Quantity('pid-i', 'pid_i', True, 'float', 'GetPIDParameterI', 0, 'SetPIDParameterI', '', 1.0, 100, False, 0.01, 0.0, None, '0 or more', None, None, None, 'number', 'PID integral term'),
    Quantity('pid-d', 'pid_d', True, 'float', 'GetPIDParameterD', 0, 'SetPIDParameterD', '', 1.0, 100, False, 0.01, 0.0, None, '0 or more', None, None, None, 'number', 'PID derivative term'),
    Quantity('pid-period', 'pid_period', True, 'int', 'GetPIDParameterPeriod', 0, 'SetPIDParameterPeriod', 's', 0.001, 1, False, 0.001, 0.0, None, '0 s or more', None, None, None, 'number', 'PID control period'),
    Quantity('autotune-state', 'autotune_state', True, 'int', 'GetAutoPIDState', 0, None, '', 1.0, 1, False, 0.0, None, None, '', None, None, None, 'autotune-state', 'auto-tuning: 0 idle, 1 running, 2 done, 3 aborted, 4 failed'),
    Quantity('autotune-progress', 'autotune_progress', True, 'int', 'GetAutoPIDProgress', 0, None, '%', 1.0, 1, False, 0.0, None, None, '', None, None, None, 'number', 'auto-tuning progress'),
    Quantity('stable', 'stable', True, 'int', 'GetStatus', 4, None, '', 1.0, 1, False, 0.0, None, None, '', None, None, None, 'flag', 'enabled and within 0.1 °C of its target'),
    Quantity('status', 'status', False, 'int', 'GetStatus', 0, None, '', 1.0, 1, False, 0.0, None, None, '', None, None, None, 'status', 'status word'),
    Quantity('error', 'errors', False, 'int', 'GetErrorMessage', 0, None, '', 1.0, 1, False, 0.0, None, None, '', None, None, None, 'error', 'error word'),
    Quantity('warning', 'warnings', False, 'int', 'GetWarningMessage', 0, None, '', 1.0, 1, False, 0.0, None, None, '', None, None, None, 'warning', 'warning word'),
    Quantity('channels', 'channels_linked', False, 'int', 'GetChannels', 0, 'SetChannels', '', 1.0, 1, False, 1.0, 0.0, 1.0, '0 to 1', None, None, None, 'flag', "1: channel 2 follows channel 1's target"),
    Quantity('brightness', 'brightness', False, 'int', 'GetBrightness', 0, 'SetBrightness', '', 1.0, 1, False, 1.0, 0.0, None, '0 or more', None, None, None, 'number', 'display brightness'),
    Quantity('knob', 'knob_state', False, 'int', 'GetKnobState', 0, 'SetKnobState', '', 1.0, 1, False, 1.0, 0.0, 1.0, '0 to 1', None, None, None, 'flag', '1: the knob is enabled'),
    Quantity('dark', 'dark_status', False, 'int', 'GetDarkStatus', 0, 'SetDarkStatus', '', 1.0, 1, False, 1.0, 0.0, 1.0, '0 to 1', None, None, None, 'flag', '1: the display is dark'),
    Quantity('quiet', 'quiet_mode', False, 'int', 'GetQuietMode', 0, 'SetQuietMode', '', 1.0, 1, False, 1.0, 0.0, 1.0, '0 to 1', None, None, None, 'flag', '1: quiet mode'),
)
"""Every quantity the package offers, channel ones first."""

BY_PYTHON: Dict[str, Quantity] = {q.python: q for q in QUANTITIES}
BY_NAME: Dict[str, Quantity] = {q.name: q for q in QUANTITIES}


class StatusFlag(enum.IntFlag):
    """The controller's status word (``Controller.status``)."""

    CH1_ENABLED = 1
    """channel 1 on"""
    CH2_ENABLED = 2
    """channel 2 on"""
    CH1_STABLE = 4
    """channel 1 stable: enabled and within 0.1 °C of its target"""
    CH2_STABLE = 8
    """channel 2 stable"""
    CH1_AUTOTUNING = 16
    """channel 1 tuning"""
    CH2_AUTOTUNING = 32
    """channel 2 tuning"""
    ERROR = 64
    """error: the error word is not 0"""
    WARNING = 128
    """warning: the warning word is not 0"""

    @classmethod
    def autotuning(cls, channel: int) -> "StatusFlag":
        """The autotuning bit of channel 1 or 2."""
        return cls.CH1_AUTOTUNING if channel == 1 else cls.CH2_AUTOTUNING

    @classmethod
    def enabled(cls, channel: int) -> "StatusFlag":
        """The enabled bit of channel 1 or 2."""
        return cls.CH1_ENABLED if channel == 1 else cls.CH2_ENABLED

    @classmethod
    def stable(cls, channel: int) -> "StatusFlag":
        """The stable bit of channel 1 or 2."""
        return cls.CH1_STABLE if channel == 1 else cls.CH2_STABLE


class ErrorFlag(enum.IntFlag):
    """The controller's error word (``Controller.errors``)."""

    CH1_OUT_OF_RANGE = 1
    """channel 1 temperature out of range: enabled and more than 0.5 °C outside its temperature limits"""
    CH2_OUT_OF_RANGE = 2
    """channel 2 temperature out of range"""
    CH1_SENSOR_OPEN = 4
    """channel 1 sensor open"""
    CH2_SENSOR_OPEN = 8
    """channel 2 sensor open"""
    CH1_OUTPUT_OPEN = 16
    """channel 1 output open"""
    CH2_OUTPUT_OPEN = 32
    """channel 2 output open"""
    SUPPLY_FAULT = 64
    """supply fault"""
    INTERNAL_FAULT = 128
    """internal fault"""

    @classmethod
    def output_open(cls, channel: int) -> "ErrorFlag":
        """The output open bit of channel 1 or 2."""
        return cls.CH1_OUTPUT_OPEN if channel == 1 else cls.CH2_OUTPUT_OPEN

    @classmethod
    def out_of_range(cls, channel: int) -> "ErrorFlag":
        """The out of range bit of channel 1 or 2."""
        return cls.CH1_OUT_OF_RANGE if channel == 1 else cls.CH2_OUT_OF_RANGE

    @classmethod
    def sensor_open(cls, channel: int) -> "ErrorFlag":
        """The sensor open bit of channel 1 or 2."""
        return cls.CH1_SENSOR_OPEN if channel == 1 else cls.CH2_SENSOR_OPEN


class WarningFlag(enum.IntFlag):
    """The controller's warning word (``Controller.warnings``)."""

    CH1_CURRENT_LIMIT = 1
    """channel 1 at current limit: output current at its limit"""
    CH2_CURRENT_LIMIT = 2
    """channel 2 at current limit"""
    CH1_VOLTAGE_LIMIT = 4
    """channel 1 at voltage limit: output voltage at its limit"""
    CH2_VOLTAGE_LIMIT = 8
    """channel 2 at voltage limit"""
    CH1_TARGET_OUTSIDE_LIMITS = 16
    """channel 1 target outside limits: target outside the temperature limits; the loop uses the nearer limit"""
    CH2_TARGET_OUTSIDE_LIMITS = 32
    """channel 2 target outside limits"""

    @classmethod
    def current_limit(cls, channel: int) -> "WarningFlag":
        """The current limit bit of channel 1 or 2."""
        return cls.CH1_CURRENT_LIMIT if channel == 1 else cls.CH2_CURRENT_LIMIT

    @classmethod
    def target_outside_limits(cls, channel: int) -> "WarningFlag":
        """The target outside limits bit of channel 1 or 2."""
        return cls.CH1_TARGET_OUTSIDE_LIMITS if channel == 1 else cls.CH2_TARGET_OUTSIDE_LIMITS

    @classmethod
    def voltage_limit(cls, channel: int) -> "WarningFlag":
        """The voltage limit bit of channel 1 or 2."""
        return cls.CH1_VOLTAGE_LIMIT if channel == 1 else cls.CH2_VOLTAGE_LIMIT


class ChannelStatus(enum.IntFlag):
    """The controller's channel status (the monitor report)."""

    ENABLED = 1
    """on"""
    STABLE = 2
    """stable"""
    AUTOTUNING = 4
    """tuning"""
    AUTOTUNE_RESULT_READY = 8
    """tuning result ready"""


class Mode(enum.IntEnum):
    """A channel's control mode."""

    TEMPERATURE = 0
    """temperature: hold the target temperature"""
    CURRENT = 1
    """current: drive the constant current of the current set point"""
    HEAT_ONLY = 2
    """heat only"""
    COOL_ONLY = 3
    """cool only"""


class AutotuneState(enum.IntEnum):
    """A channel's auto-tuning state."""

    IDLE = 0
    """idle"""
    RUNNING = 1
    """running"""
    DONE = 2
    """done: the result waits to be read and applied"""
    ABORTED = 3
    """aborted"""
    FAILED = 4
    """failed: the channel was disabled at the start or during the run"""


MONITOR_FIELDS: Tuple[MonitorField, ...] = (
    MonitorField('actual', 'temperature', 'value1', '°C', 1.0, 'number'),
    MonitorField('target', 'target_temperature', 'value2', '°C', 1.0, 'number'),
    MonitorField('current', 'current', 'value3', 'A', 0.001, 'number'),
    MonitorField('max-current', 'max_current', 'value4', 'A', 0.001, 'number'),
    MonitorField('mode', 'mode', 'value5', '', 1.0, 'mode'),
    MonitorField('enable', 'enabled', 'value6', '', 1.0, 'flag'),
    MonitorField('voltage', 'voltage', 'value7', 'V', 1.0, 'number'),
    MonitorField('max-voltage', 'max_voltage', 'value8', 'V', 1.0, 'number'),
    MonitorField('channel-status', 'status', 'value9', '', 1.0, 'channel-status'),
    MonitorField('error', 'error', 'value10', '', 1.0, 'error'),
    MonitorField('warning', 'warning', 'value11', '', 1.0, 'warning'),
)

LIBRARY_REPLY_TIMEOUT = 3
"""Seconds: the reply time-out that the library takes when Open is given 0."""

FAILURES: Dict[str, str] = {
    'not-attached': 'the controller is gone (unplugged?)',
    'not-open': "the controller's port is closed",
    'refused': 'it was refused before anything was sent',
    'no-answer': 'the controller does not answer (time-out)',
    'device-error': 'the controller refused it',
    'library': 'the library failed',
}
"""The reasons of a failed call and their texts, in the order the failure rule asks."""
