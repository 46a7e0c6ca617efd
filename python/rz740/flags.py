"""The controller's status, error and warning words as flag enums, and its
enumerated settings."""
from __future__ import annotations

import enum
from typing import Type, TypeVar, Union


class StatusFlag(enum.IntFlag):
    """The controller's status word (``Controller.status``)."""

    CH1_ENABLED = 1
    CH2_ENABLED = 2
    CH1_STABLE = 4
    """enabled and within 0.1 °C of its target"""
    CH2_STABLE = 8
    CH1_AUTOTUNING = 16
    CH2_AUTOTUNING = 32
    ERROR = 64
    """the error word is not 0"""
    WARNING = 128
    """the warning word is not 0"""

    @classmethod
    def enabled(cls, channel: int) -> "StatusFlag":
        return cls.CH1_ENABLED if channel == 1 else cls.CH2_ENABLED

    @classmethod
    def stable(cls, channel: int) -> "StatusFlag":
        return cls.CH1_STABLE if channel == 1 else cls.CH2_STABLE

    @classmethod
    def autotuning(cls, channel: int) -> "StatusFlag":
        return cls.CH1_AUTOTUNING if channel == 1 else cls.CH2_AUTOTUNING


class ErrorFlag(enum.IntFlag):
    """The controller's error word (``Controller.errors``)."""

    CH1_OUT_OF_RANGE = 1
    """enabled and more than 0.5 °C outside its temperature limits"""
    CH2_OUT_OF_RANGE = 2
    CH1_SENSOR_OPEN = 4
    CH2_SENSOR_OPEN = 8
    CH1_OUTPUT_OPEN = 16
    CH2_OUTPUT_OPEN = 32
    SUPPLY_FAULT = 64
    INTERNAL_FAULT = 128


class WarningFlag(enum.IntFlag):
    """The controller's warning word (``Controller.warnings``)."""

    CH1_CURRENT_LIMIT = 1
    """output current at its limit"""
    CH2_CURRENT_LIMIT = 2
    CH1_VOLTAGE_LIMIT = 4
    """output voltage at its limit"""
    CH2_VOLTAGE_LIMIT = 8
    CH1_TARGET_OUTSIDE_LIMITS = 16
    """target outside the temperature limits; the loop uses the nearer limit"""
    CH2_TARGET_OUTSIDE_LIMITS = 32


class ChannelStatus(enum.IntFlag):
    """One channel's status in the monitor report."""

    ENABLED = 1
    STABLE = 2
    AUTOTUNING = 4
    AUTOTUNE_RESULT_READY = 8


class Mode(enum.IntEnum):
    """A channel's control mode."""

    TEMPERATURE = 0
    """hold the target temperature"""
    CURRENT = 1
    """drive the constant current set by ``current_setpoint``"""
    HEAT_ONLY = 2
    COOL_ONLY = 3


class AutotuneState(enum.IntEnum):
    """A channel's auto-tuning state."""

    IDLE = 0
    RUNNING = 1
    DONE = 2
    """the result waits in ``autotune_result``"""
    ABORTED = 3
    FAILED = 4
    """the channel was disabled at the start or during the run"""


E = TypeVar("E", bound=enum.IntEnum)


def enum_or_int(kind: Type[E], value: int) -> Union[E, int]:
    """The member for value, or the plain number when the controller answers
    one this package does not know."""
    try:
        return kind(value)
    except ValueError:
        return value
