"""The records the package hands back: named tuples with units in their names
or docstrings."""
from __future__ import annotations

from typing import NamedTuple, Optional, Union

from .flags import AutotuneState, ChannelStatus, ErrorFlag, Mode, WarningFlag


class ControllerInfo(NamedTuple):
    """One attached controller, as ``list_controllers()`` finds it."""

    name: str
    """what ``open()`` takes: the serial number, or the port when the serial number is too short"""
    port: str
    """the serial port, e.g. "COM5" """
    vendor_id: int
    product_id: int
    product: str
    manufacturer: str
    serial: str
    """the USB serial number ("" when the device has none usable)"""


class Identity(NamedTuple):
    """The controller's identification, from ``Controller.identify()``."""

    manufacturer: str
    model: str
    serial: str
    firmware: str
    text: str
    """the whole identification text"""


class PID(NamedTuple):
    """A channel's PID parameters."""

    p: float
    """proportional term"""
    i: float
    """integral term"""
    d: float
    """derivative term"""
    period: float
    """control period, s (the controller keeps whole milliseconds)"""


class ChannelReading(NamedTuple):
    """One channel's part of the monitor report."""

    temperature: float
    """actual temperature, °C"""
    target_temperature: float
    """target temperature, °C"""
    current: float
    """output current, A (positive heats)"""
    max_current: float
    """current limit, A"""
    mode: Union[Mode, int]
    enabled: bool
    voltage: float
    """output voltage, V"""
    max_voltage: float
    """voltage limit, V"""
    status: ChannelStatus
    error: ErrorFlag
    """the controller's error word"""
    warning: WarningFlag
    """the controller's warning word"""


class Monitor(NamedTuple):
    """The monitor report: both channels' readings from one exchange.

    ``time`` is when the package read it, in seconds since the epoch (a
    ``time.time()`` value: ``datetime.fromtimestamp(report.time)`` gives the
    local time), not a clock of the controller's.
    """

    ch1: ChannelReading
    ch2: ChannelReading
    time: float
    """when it was read, seconds since the epoch (``time.time()``)"""

    def channel(self, number: int) -> ChannelReading:
        if number not in (1, 2):
            from .errors import RefusedError

            raise RefusedError(f"channel must be 1 or 2, not {number!r}")
        return self.ch1 if number == 1 else self.ch2


class StabilityProgress(NamedTuple):
    """What ``wait_until_stable`` reports to its progress callback at each poll."""

    elapsed: float
    """seconds since the wait began"""
    temperature: float
    """actual temperature, °C"""
    target_temperature: float
    """target temperature, °C"""
    stable_for: float
    """seconds the temperature has stayed within the tolerance (0 when outside)"""
    hold: float
    """seconds it must stay there"""


class AutotuneProgress(NamedTuple):
    """What ``autotune`` reports to its progress callback at each poll."""

    percent: int
    """0 to 100"""
    state: Union[AutotuneState, int]
    """an :class:`AutotuneState` (or the controller's number when unknown)"""
    elapsed: float
    """seconds since the run began"""
    result: Optional[PID] = None
    """the result, in the last report of a finished run"""


# help() shows a field's own text (a named tuple's field says only "Alias for field number 2").
getattr(Monitor, "time").__doc__ = "When the report was read: seconds since the epoch, as time.time() gives them."
