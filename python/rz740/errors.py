"""The exceptions of the package. Every one is an :class:`RZ740Error`."""
from __future__ import annotations

from typing import Optional


class RZ740Error(Exception):
    """Base class of every error this package raises."""


class LibraryNotFoundError(RZ740Error, OSError):
    """The command library could not be found or loaded, or lacks exports."""


class ControllerNotFoundError(RZ740Error, LookupError):
    """No attached controller has the serial number or port name asked for."""


class NotOpenError(RZ740Error):
    """The controller was closed; open it again to use it."""


class RefusedError(RZ740Error, ValueError):
    """A value or request was refused before anything was sent.

    ``reason`` says why, in rz740ctl's words, e.g. "mode takes 0 to 3, not 5";
    ``limit`` is the limit the value went beyond (in the property's unit), or
    None when the refusal is of another kind.
    """

    def __init__(self, reason: str, limit: Optional[float] = None) -> None:
        super().__init__(reason)
        self.reason = reason
        self.limit = limit


class DeviceError(RZ740Error):
    """A call reached the library and failed: no answer in time, a reply the
    controller marked as not understood, a port that could not be opened, or a
    controller that is no longer attached.

    ``function`` is the library function that failed and ``reason`` why, by
    the failure rule: "no-answer" or "device-error" here, "not-attached" or
    "not-open" for a ConnectionLostError (the reasons are in the package's
    README); an ``open`` that fails says "already open" or "port not opened".
    """

    def __init__(self, message: str, function: Optional[str] = None, reason: str = "") -> None:
        super().__init__(message)
        self.function = function
        self.reason = reason


class ConnectionLostError(DeviceError):
    """The controller is no longer attached (unplugged, or its port is gone)."""


class WaitTimeoutError(RZ740Error, TimeoutError):
    """``wait_until_stable`` or ``autotune`` ran out of time."""


class AutotuneError(RZ740Error):
    """An auto-tuning run ended without a result (aborted or failed)."""
