"""An open controller, its two channels, and the longer procedures
(waiting until stable, auto-tuning)."""
from __future__ import annotations

import ctypes
import enum
import math
import threading
import time
import weakref
from typing import TYPE_CHECKING, Any, Callable, Dict, Generic, Optional, Tuple, Type, TypeVar, Union, overload

from . import _model, _values as v
from ._model import Quantity
from ._ffi import MonitorRecord
from .errors import (
    AutotuneError,
    ConnectionLostError,
    DeviceError,
    NotOpenError,
    RefusedError,
    WaitTimeoutError,
)
from .flags import AutotuneState, ChannelStatus, ErrorFlag, Mode, StatusFlag, WarningFlag, enum_or_int
from .records import PID, AutotuneProgress, ChannelReading, Identity, Monitor, StabilityProgress

if TYPE_CHECKING:  # library.py imports this module; Library appears here in annotations only
    from .library import Library

T = TypeVar("T")
E = TypeVar("E", bound=enum.IntEnum)
F = TypeVar("F", bound=enum.IntFlag)


class _Link:
    """What a Controller and its channels share: the open handle, its lock,
    and the calls on it. Nothing here refers back to them, so when the last
    of them is dropped, the port closes at once, without waiting for the
    garbage collector's cycle pass (the finalizer below)."""

    __slots__ = ("library", "handle", "name", "reply_timeout", "lock", "closed", "calls", "checked", "unchecked",
                 "float_out", "float_pointer", "int_out", "int_pointer", "_controller", "_finalizer", "__weakref__")

    def __init__(self, library: "Library", handle: int, name: str, reply_timeout: int = 0) -> None:
        self.library = library
        self.handle = handle
        self.name = name
        self.reply_timeout = reply_timeout  # s, as given to Open; 0: not known (the library's default)
        self.lock = threading.RLock()
        self.closed = False
        self.calls = 0  # getter calls begun: one made in the middle of another shows here
        self.checked = library._functions  # with argument types: setters and the rest
        self.unchecked = library._unchecked  # without: the getters, which pass C types themselves
        # The getters' output buffers, used under the lock.
        self.float_out = ctypes.c_float()
        self.float_pointer = ctypes.byref(self.float_out)
        self.int_out = ctypes.c_int()
        self.int_pointer = ctypes.byref(self.int_out)
        self._controller: Optional["weakref.ReferenceType[Controller]"] = None
        self._finalizer = weakref.finalize(self, _close_handle, library, handle)

    def close(self) -> None:
        with self.lock:  # a call comes wholly before the close or after it (and raises NotOpenError)
            self.closed = True
            self._finalizer()

    def controller(self) -> "Controller":
        """The Controller of this handle: the one opened, or, once that was
        dropped while a channel is kept, a new one on the same handle."""
        with _views_lock:
            controller = self._controller() if self._controller is not None else None
            return controller if controller is not None else Controller._on(self)

    def value(self, export: str, floats: bool, channel: Optional[int]) -> Any:
        """A getter's raw value, with an output buffer of its own (see
        ``_Attribute.__get__`` for the usual way)."""
        out: Any = ctypes.c_float() if floats else ctypes.c_int()
        with self.lock:
            if self.closed:
                raise NotOpenError(f"{self.name} is closed")
            self.calls += 1
            function = self.unchecked[export]
            result = function(self.handle, ctypes.byref(out)) if channel is None else \
                function(self.handle, channel, ctypes.byref(out))
            if result != 0:
                raise self.failure(export, channel, None)
            return out.value

    def run(self, export: str, *args: Any, shown: object = None, channel: Optional[int] = None) -> None:
        """Calls an export on this handle (its arguments checked by ctypes); raises on failure."""
        with self.lock:
            if self.closed:
                raise NotOpenError(f"{self.name} is closed")
            if self.checked[export](self.handle, *args) != 0:
                raise self.failure(export, channel, shown)

    def failure(self, export: str, channel: Optional[int], shown: object) -> DeviceError:
        """The failure rule that every front end follows (the C++ client's
        DiagnoseFailure): a -1 is named by ``_diagnose``, and the message ends
        in that reason's text from the model. Under ``lock``, so no close of
        this controller comes between the -1 and the questions."""
        where = f" on {self.name}" if channel is None else f" on channel {channel} of {self.name}"
        value = "" if shown is None else f" with {shown!r}"
        reason = self._diagnose()
        message = f"{export}{where}{value} failed: {_model.FAILURES[reason]}"
        if reason in ("not-attached", "not-open"):
            return ConnectionLostError(message, export, reason)
        return DeviceError(message, export, reason)

    def _diagnose(self) -> str:
        """Whether the controller is gone or closed (IsOpen); else whether it
        answers the status query (it does: the controller refused the call), and
        how long that took (half the reply time-out or more: no answer). A quick
        failure of the status query too means a broken line or a refusing
        controller: a listing tells them apart."""
        gone = self._gone()
        if gone is not None:
            return gone
        start = time.monotonic()
        if self.checked["GetStatus"](self.handle, ctypes.byref(ctypes.c_int())) == 0:
            return "device-error"
        timeout = self.reply_timeout if self.reply_timeout > 0 else _model.LIBRARY_REPLY_TIMEOUT
        if time.monotonic() - start >= timeout / 2:
            return "no-answer"
        self.library.call("List", ctypes.create_string_buffer(4096), 4096)
        gone = self._gone()
        return "device-error" if gone is None else gone

    def _gone(self) -> Optional[str]:
        state = self.library.call("IsOpen", self.name.encode("latin-1", "replace"))
        return "not-attached" if state == -2 else "not-open" if state == 0 else None


_views_lock = threading.Lock()  # one Controller per handle at a time; never held over a call


def _unchanged(raw: Any) -> Any:
    return raw


class _Attribute(Generic[T]):
    """A property of a channel or the controller, read (and written) through
    the library; the docstring gives its unit and range.

    ``read(owner)`` gives its value. One that is a single export's output
    (``_Attribute.of_export``) takes the quick path in ``__get__`` instead."""

    def __init__(self, read: Callable[[Any], T], write: Optional[Callable[[Any, Any], None]], doc: str) -> None:
        self._read = read
        self._write = write
        self._export: Optional[str] = None
        self._floats = False
        self._convert: Callable[[Any], Any] = _unchanged
        self._per_channel = False
        self.__doc__ = doc + ("" if write else " Read-only.")
        self.name = ""

    @classmethod
    def of_export(cls, get: str, floats: bool, convert: Callable[[Any], T],
                  write: Optional[Callable[[Any, Any], None]], doc: str) -> "_Attribute[T]":
        """The value that ``get`` writes into a C float (``floats``) or int,
        as ``convert`` turns it into the package's."""
        def read(owner: Any) -> T:
            return convert(owner._link.value(get, floats, owner.number if isinstance(owner, Channel) else None))

        attribute = cls(read, write, doc)
        attribute._export, attribute._floats, attribute._convert = get, floats, convert
        return attribute

    def __set_name__(self, owner: type, name: str) -> None:
        self.name = name
        self._per_channel = owner.__name__ == "Channel"

    @overload
    def __get__(self, obj: None, owner: Optional[type] = None) -> "_Attribute[T]": ...
    @overload
    def __get__(self, obj: object, owner: Optional[type] = None) -> T: ...
    def __get__(self, obj: Optional[Any], owner: Optional[type] = None) -> Any:
        if obj is None:
            return self
        export = self._export
        if export is None:
            return self._read(obj)
        # The hot path of the package, kept to one frame: the link's own output
        # buffer, and the library's function without ctypes' argument
        # conversion (the handle and channel are ints, the buffer a pointer).
        link = obj._link
        channel = obj.number if self._per_channel else None
        with link.lock:  # a close from another thread comes before or after, not in between
            if link.closed:
                raise NotOpenError(f"{link.name} is closed")
            calls = link.calls = link.calls + 1
            function = link.unchecked[export]
            pointer = link.float_pointer if self._floats else link.int_pointer
            result = function(link.handle, pointer) if channel is None else function(link.handle, channel, pointer)
            if result != 0:
                raise link.failure(export, channel, None)
            raw = link.float_out.value if self._floats else link.int_out.value
            if link.calls != calls:  # a call in between (a signal handler's) used the buffer: once more with another
                raw = link.value(export, self._floats, channel)
        return self._convert(raw)

    def __set__(self, obj: object, value: T) -> None:
        if self._write is None:
            raise AttributeError(f"{self.name} is read-only")
        self._write(obj, value)


# Builders of the attributes from the quantity model (_model.py): the
# builder says the Python type, the model everything else; a builder that does
# not fit its quantity fails at import. ``owner`` is a Channel or the Controller;
# a quantity read through one export takes _Attribute's quick path.

def _parts(owner: Any) -> Tuple[_Link, Optional[int]]:
    return owner._link, (owner.number if isinstance(owner, Channel) else None)


def _raw(owner: Any, q: Quantity) -> Any:
    """The quantity's value as the library gives it."""
    link, channel = _parts(owner)
    if q.status_bit and channel is not None:
        return int(link.value("GetStatus", False, None) & (q.status_bit << (channel - 1)) != 0)
    return link.value(q.get, q.type == "float", channel)


def _live_limits(owner: Any, q: Quantity) -> Tuple[float, float]:
    """The limits that the controller's other settings put a new value in now."""
    def value(name: str) -> float:
        bound = _model.BY_NAME[name]
        return float(v.shown(bound, _raw(owner, bound)))

    low = value(q.limit_low) if q.limit_low else -math.inf
    high = value(q.limit_high) if q.limit_high else math.inf
    if q.limit_within:
        high = value(q.limit_within)
        low = -high
    return low, high


def _write(owner: Any, q: Quantity, value: object) -> None:
    """Checks a new value as rz740ctl does, the limits the controller holds
    now included, and writes it; RefusedError before anything is sent."""
    number = v.checked(q, value)
    assert q.set is not None  # checked refuses a reading
    link, channel = _parts(owner)
    with link.lock:  # the limits that are read and the value that is written belong together
        if q.limit_low or q.limit_high or q.limit_within:
            v.check_live(q, channel, number, _live_limits(owner, q))
        args = () if channel is None else (channel,)
        link.run(q.set, *args, v.to_library(q, number), shown=value, channel=channel)


def _quantity(name: str, codings: Tuple[str, ...], convert: Callable[[Any], T]) -> _Attribute[T]:
    q = _model.BY_PYTHON[name]
    if q.coding not in codings:
        raise TypeError(f"the model's {name} is a {q.coding}, not one of {codings}")
    doc = q.description[:1].upper() + q.description[1:] + (f", {q.unit}" if q.unit else "") + "."
    write = (lambda owner, value: _write(owner, q, value)) if q.set else None
    if q.status_bit:
        return _Attribute(lambda owner: convert(_raw(owner, q)), write, doc)
    return _Attribute.of_export(q.get, q.type == "float", convert, write, doc)


def _float(name: str) -> _Attribute[float]:
    q = _model.BY_PYTHON[name]
    if q.type == "float":
        return _quantity(name, ("number",), v.from_single)
    per_shown = round(1 / q.scale)  # 1000 mA per A

    def shown(raw: int) -> float:
        return raw / per_shown

    return _quantity(name, ("number",), shown)


def _int(name: str) -> _Attribute[int]:
    if _model.BY_PYTHON[name].type != "int" or _model.BY_PYTHON[name].scale != 1:
        raise TypeError(f"the model's {name} is no whole number")
    return _quantity(name, ("number",), int)


def _bool(name: str) -> _Attribute[bool]:
    return _quantity(name, ("flag",), lambda raw: bool(raw != 0))


# The enum or flag class of each coding of the model.
_KINDS: Dict[str, type] = {"mode": Mode, "autotune-state": AutotuneState, "status": StatusFlag,
                           "error": ErrorFlag, "warning": WarningFlag, "channel-status": ChannelStatus}


def _codings_of(kind: type) -> Tuple[str, ...]:
    return tuple(coding for coding, k in _KINDS.items() if k is kind)


def _enum(name: str, kind: Type[E]) -> _Attribute[Union[E, int]]:
    """An enumerated setting; a number the package does not know stays a plain int."""
    return _quantity(name, _codings_of(kind), lambda raw: enum_or_int(kind, raw))


def _flags(name: str, kind: Type[F]) -> _Attribute[F]:
    return _quantity(name, _codings_of(kind), kind)


def _pid_from(p: float, i: float, d: float, period_ms: int) -> PID:
    return PID(v.from_single(p), v.from_single(i), v.from_single(d), period_ms / 1000)


class Channel:
    """One of the controller's two channels: ``controller.ch1``, ``controller.channel(2)``.

    Temperatures are in °C, currents in A, voltages in V and times in s.
    Setting a property checks the value first and raises RefusedError
    without sending anything when it is out of range.
    """

    # A channel holds the open handle it works on, not its Controller: a kept
    # channel keeps the port open, and a dropped Controller with its channels
    # closes it at once (no reference cycle between them).
    __slots__ = ("_link", "number")

    def __init__(self, link: _Link, number: int) -> None:
        self._link = link
        self.number = number

    def __repr__(self) -> str:
        return f"<rz740.Channel {self.number} of {self._link.name}>"

    @property
    def controller(self) -> "Controller":
        """The controller this channel belongs to."""
        return self._link.controller()

    def _set(self, export: str, value: Any, shown: object = None) -> None:
        self._link.run(export, self.number, value, shown=value if shown is None else shown, channel=self.number)

    # The properties, each a quantity of the model (_model.py): rz740ctl's
    # units, ranges, limits and refusals.
    enabled = _bool("enabled")
    temperature = _float("temperature")
    target_temperature = _float("target_temperature")
    max_temperature = _int("max_temperature")
    min_temperature = _int("min_temperature")
    voltage = _float("voltage")
    current = _float("current")
    current_setpoint = _float("current_setpoint")
    max_voltage = _float("max_voltage")
    max_current = _float("max_current")
    mode = _enum("mode", Mode)
    sensor_offset = _float("sensor_offset")
    sensor_type = _int("sensor_type")
    sensor_parameter = _int("sensor_parameter")
    ntc_beta = _float("ntc_beta")
    ext_beta = _float("ext_beta")
    t0 = _float("t0")
    r0 = _float("r0")
    hart_a = _float("hart_a")
    hart_b = _float("hart_b")
    hart_c = _float("hart_c")
    trigger_mode = _int("trigger_mode")
    pid_p = _float("pid_p")
    pid_i = _float("pid_i")
    pid_d = _float("pid_d")
    pid_period = _float("pid_period")
    autotune_state = _enum("autotune_state", AutotuneState)
    autotune_progress = _int("autotune_progress")
    stable = _bool("stable")

    @property
    def pid(self) -> PID:
        """The PID parameters in use, as a PID record (period in s). Setting
        it checks all four values, then sends P, I, D and the period."""
        return self.controller._get_pid("GetPIDParameter", self.number)

    @pid.setter
    def pid(self, value: PID) -> None:
        quantities = [_model.BY_PYTHON[name] for name in ("pid_p", "pid_i", "pid_d", "pid_period")]
        for q, given in zip(quantities, value):
            v.checked(q, given)  # all four before any is sent
        with self._link.lock:  # the four together, without another thread's calls in between
            for q, given in zip(quantities, value):
                _write(self, q, given)

    @property
    def autotune_result(self) -> PID:
        """The PID parameters the last auto-tuning produced (all 0 before one finished)."""
        return self.controller._get_pid("GetAutoPIDResult", self.number)

    # ---- on and off ------------------------------------------------------
    def enable(self) -> None:
        """Switches the output on."""
        self.enabled = True

    def disable(self) -> None:
        """Switches the output off."""
        self.enabled = False

    # ---- actions ---------------------------------------------------------
    def reading(self) -> ChannelReading:
        """This channel's part of the monitor report."""
        return self.controller.monitor().channel(self.number)

    def load_default_pid(self) -> None:
        """Puts the channel's PID parameters back to their defaults."""
        self._link.run("LoadDefaultPIDParameter", self.number, channel=self.number)

    def start_autotune(self) -> None:
        """Starts an auto-tuning run and returns at once (see Controller.autotune)."""
        self._set("SetAutoPIDCtrl", 1)

    def stop_autotune(self) -> None:
        """Aborts a running auto-tuning run."""
        self._set("SetAutoPIDCtrl", 0)

    def apply_autotune_result(self) -> None:
        """Copies the last auto-tuning result into the channel's PID parameters."""
        self._set("ApplyAutoPIDResult", 1)

    def wait_until_stable(self, tolerance: float = 0.1, hold: float = 5.0, timeout: float = 120.0,
                          progress: Optional[Callable[[StabilityProgress], None]] = None,
                          poll: float = 0.2) -> float:
        """Controller.wait_until_stable for this channel."""
        return self.controller.wait_until_stable(self.number, tolerance, hold, timeout, progress, poll)

    def autotune(self, progress: Optional[Callable[[AutotuneProgress], None]] = None, *, apply: bool = False,
                 timeout: Optional[float] = None, poll: float = 0.25) -> PID:
        """Controller.autotune for this channel."""
        return self.controller.autotune(self.number, progress, apply=apply, timeout=timeout, poll=poll)


class Controller:
    """An open controller. Use it as a context manager, or call close().

    ``ch1`` and ``ch2`` (or ``channel(n)``) are its channels; the device-wide
    settings are properties of the controller itself.

    Calls on one controller run one at a time under its ``lock``
    (re-entrant), and ``close`` takes it too; calls on other controllers do
    not wait for it. Hold ``lock`` to make several calls in a row without
    another thread's calls on this controller in between (the lock order is
    in library.py: Library.lock first, if you hold both).
    """

    __slots__ = ("_link", "ch1", "ch2", "__weakref__")

    def __init__(self, library: "Library", handle: int, name: str, reply_timeout: int = 0) -> None:
        self._attach(_Link(library, handle, name, reply_timeout))

    @classmethod
    def _on(cls, link: _Link) -> "Controller":
        """A Controller on a handle that is open already."""
        controller = cls.__new__(cls)
        controller._attach(link)
        return controller

    def _attach(self, link: _Link) -> None:
        self._link = link
        link._controller = weakref.ref(self)
        self.ch1 = Channel(link, 1)
        self.ch2 = Channel(link, 2)

    @property
    def library(self) -> "Library":
        return self._link.library

    @property
    def handle(self) -> int:
        """The library's handle of the open controller."""
        return self._link.handle

    @property
    def name(self) -> str:
        """The name it was opened by: serial number or port."""
        return self._link.name

    @property
    def lock(self) -> threading.RLock:
        """This controller's lock, re-entrant: held over each call."""
        return self._link.lock

    def __repr__(self) -> str:
        return f"<rz740.Controller {self.name}{' (closed)' if self.closed else ''}>"

    def __enter__(self) -> "Controller":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    @property
    def closed(self) -> bool:
        return self._link.closed or not self._link._finalizer.alive

    def close(self) -> None:
        """Closes the controller's port. Closing twice does nothing. A call
        running on another thread ends first."""
        self._link.close()

    @property
    def channels(self) -> Tuple[Channel, Channel]:
        return (self.ch1, self.ch2)

    def channel(self, number: int) -> Channel:
        """Channel 1 or 2."""
        return self.channels[v.channel_number(number) - 1]

    # ---- calling the library ---------------------------------------------
    def _run(self, export: str, *args: Any, shown: object = None, channel: Optional[int] = None) -> None:
        """Calls an export on this controller's handle; raises on failure."""
        self._link.run(export, *args, shown=shown, channel=channel)

    def _get(self, export: str, ctype: Any, *args: Any, channel: Optional[int] = None) -> Any:
        """An export's output of the C type ``ctype``, after ``args``."""
        value = ctype()
        self._run(export, *args, ctypes.byref(value), channel=channel)
        return value.value

    def _set(self, export: str, value: Any, shown: object = None) -> None:
        self._run(export, value, shown=value if shown is None else shown)

    def _get_pid(self, export: str, channel: int) -> PID:
        p, i, d, period = ctypes.c_float(), ctypes.c_float(), ctypes.c_float(), ctypes.c_int()
        self._run(export, channel, ctypes.byref(p), ctypes.byref(i), ctypes.byref(d), ctypes.byref(period),
                  channel=channel)
        return _pid_from(p.value, i.value, d.value, period.value)

    # ---- device-wide -----------------------------------------------------
    status = _flags("status", StatusFlag)
    errors = _flags("errors", ErrorFlag)
    warnings = _flags("warnings", WarningFlag)
    channels_linked = _bool("channels_linked")
    brightness = _int("brightness")
    knob_state = _bool("knob_state")
    dark_status = _bool("dark_status")
    quiet_mode = _bool("quiet_mode")

    def identify(self) -> Identity:
        """The controller's identification: manufacturer, model, serial number, firmware."""
        buffer = ctypes.create_string_buffer(512)
        self._run("GetId", buffer)
        text = buffer.value.decode("latin-1").strip()
        manufacturer, model, serial, firmware = (part.strip() for part in (text.split(",") + ["", "", "", ""])[:4])
        return Identity(manufacturer, model, serial, firmware, text)

    def monitor(self) -> Monitor:
        """The monitor report of both channels, read in one exchange."""
        records = MonitorRecord(), MonitorRecord()
        self._run("GetMonitorMessage", ctypes.byref(records[0]), ctypes.byref(records[1]))
        now = time.time()
        return Monitor(_reading(records[0]), _reading(records[1]), now)

    def copy_parameters(self) -> None:
        """Copies every setting of channel 1 to channel 2."""
        self._run("CopyParameters")

    def load_defaults(self, channel: Optional[int] = None) -> None:
        """Puts the PID parameters of one channel, or of both, back to their defaults."""
        with self.lock:
            for ch in (self.channel(channel),) if channel is not None else self.channels:
                ch.load_default_pid()

    def factory_reset(self, *, confirm: bool = False) -> None:
        """Puts every setting of both channels and of the device back to its
        factory value and switches both outputs off. Pass confirm=True."""
        if confirm is not True:
            raise RefusedError("factory_reset erases every setting: call it with confirm=True")
        self._run("LoadFactoryParameter")

    # ---- procedures ------------------------------------------------------
    def wait_until_stable(self, channel: int, tolerance: float = 0.1, hold: float = 5.0, timeout: float = 120.0,
                          progress: Optional[Callable[[StabilityProgress], None]] = None,
                          poll: float = 0.2) -> float:
        """Waits until the channel's temperature has stayed within
        ``tolerance`` °C of its target for ``hold`` seconds, and returns the
        temperature. Raises WaitTimeoutError after ``timeout`` seconds.

        ``progress`` is called at every poll (every ``poll`` seconds) with a
        StabilityProgress. The channel must be enabled.
        """
        ch = self.channel(channel)
        tolerance = _positive(tolerance, "tolerance")
        hold = _positive(hold, "hold", zero=True)
        timeout = _positive(timeout, "timeout")
        poll = _positive(poll, "poll")
        start = time.monotonic()
        inside_since: Optional[float] = None
        while True:
            reading = ch.reading()
            if not reading.enabled:
                raise RefusedError(f"channel {ch.number} of {self.name} is disabled; enable it before waiting")
            now = time.monotonic()
            if abs(reading.temperature - reading.target_temperature) <= tolerance:
                inside_since = now if inside_since is None else inside_since
            else:
                inside_since = None
            stable_for = 0.0 if inside_since is None else now - inside_since
            if progress is not None:
                progress(StabilityProgress(now - start, reading.temperature, reading.target_temperature,
                                           stable_for, hold))
            if inside_since is not None and stable_for >= hold:
                return reading.temperature
            if now - start >= timeout:
                raise WaitTimeoutError(
                    f"channel {ch.number} of {self.name} was not stable within {timeout:g} s: "
                    f"{reading.temperature:.2f} °C, target {reading.target_temperature:.2f} °C")
            time.sleep(poll)

    def autotune(self, channel: int, progress: Optional[Callable[[AutotuneProgress], None]] = None, *,
                 apply: bool = False, timeout: Optional[float] = None, poll: float = 0.25) -> PID:
        """Runs an auto-tuning on the channel and returns its PID result.

        ``progress`` is called at every poll with an AutotuneProgress.
        ``apply=True`` copies the result into the channel's PID parameters.
        An exception in between (KeyboardInterrupt, the progress callback's,
        a time-out after ``timeout`` seconds) stops the run on the controller
        before it propagates. AutotuneError: the controller aborted or failed
        the run. The channel must be enabled.
        """
        ch = self.channel(channel)
        poll = _positive(poll, "poll")
        if timeout is not None:
            timeout = _positive(timeout, "timeout")
        start = time.monotonic()
        sent = False
        try:
            with self.lock:  # a channel switched off by another thread is refused here, not a run that never starts
                if not ch.enabled:
                    raise RefusedError(f"channel {ch.number} of {self.name} is disabled; enable it before auto-tuning")
                # From here on, whatever comes (Ctrl-C the moment the start's reply
                # is in, a lost reply to it) stops the run: stopping one that is
                # not running changes nothing.
                sent = True
                ch.start_autotune()
            while True:
                with self.lock:  # one poll's calls together, and the result with the state that says it is done
                    state = ch.autotune_state
                    percent = ch.autotune_progress
                    elapsed = time.monotonic() - start
                    result = ch.autotune_result if state == AutotuneState.DONE else None
                    if result is not None and apply:
                        ch.apply_autotune_result()
                if result is not None:
                    if progress is not None:
                        progress(AutotuneProgress(100, state, elapsed, result))
                    return result
                if state in (AutotuneState.ABORTED, AutotuneState.FAILED) or (
                        state == AutotuneState.IDLE and elapsed > 1.0):  # the start was not taken
                    name = state.name.lower() if isinstance(state, AutotuneState) else f"state {state}"
                    raise AutotuneError(f"auto-tuning of channel {ch.number} of {self.name} ended {name}")
                if progress is not None:
                    progress(AutotuneProgress(percent, state, elapsed))
                if timeout is not None and elapsed >= timeout:
                    raise WaitTimeoutError(
                        f"auto-tuning of channel {ch.number} of {self.name} did not finish within {timeout:g} s")
                time.sleep(poll)
        except AutotuneError:
            raise
        except BaseException:
            if sent:
                _stop_quietly(ch)
            raise


_STOP_TRIES = 5


def _stop_quietly(ch: Channel) -> None:
    """Stops a run on the way out of an exception; a failure to stop must not
    hide it. Another Ctrl-C while the stop goes out does not keep it from
    going out: it is sent again (the first interruption is the one raised)."""
    for _ in range(_STOP_TRIES):
        try:
            ch.stop_autotune()
            return
        except Exception:  # noqa: BLE001 - the controller did not take it; nothing more to do
            return
        except BaseException:  # noqa: BLE001 - interrupted again: send it once more
            continue


def _positive(value: object, what: str, zero: bool = False) -> float:
    number = v.real(value, what)
    if number < 0 or (number == 0 and not zero):
        raise RefusedError(f"{what} must be {'0 or more' if zero else 'more than 0'} seconds, not {value!r}"
                           if what != "tolerance" else f"tolerance must be more than 0 °C, not {value!r}")
    return number


def _reading(record: MonitorRecord) -> ChannelReading:
    """A channel's part of the monitor report, member by member as the model names them."""
    values: Dict[str, Any] = {}
    for field in _model.MONITOR_FIELDS:
        raw = getattr(record, field.member)
        kind = _KINDS.get(field.coding)
        if kind is Mode:
            values[field.python] = enum_or_int(Mode, raw)
        elif kind is not None:
            values[field.python] = kind(raw)
        elif field.coding == "flag":
            values[field.python] = raw != 0
        elif field.scale != 1:
            values[field.python] = raw / round(1 / field.scale)  # A from mA
        else:
            values[field.python] = v.from_single(raw)
    return ChannelReading(**values)


def _close_handle(library: "Library", handle: int) -> None:
    library.call("Close", handle)
