"""The RZ740 Temperature Controller from Python.

    import rz740
    with rz740.open() as c:                  # the first controller found
        c.ch1.target_temperature = 30.0      # °C
        c.ch1.enable()
        c.wait_until_stable(1, tolerance=0.1, hold=5, timeout=120)
        print(c.monitor().ch1)

Units: temperatures in °C, currents in A, voltages in V, times in s.
``rz740.simulated()`` gives the simulated library, with an emulated
controller, for work without hardware: the same one that ``rz740ctl --sim``
drives.
"""
# Only the package's own names here: what dir(rz740) shows is the API.
from ._locate import library_candidates, library_file_name
from .controller import Channel, Controller
from .errors import (
    AutotuneError,
    ConnectionLostError,
    ControllerNotFoundError,
    DeviceError,
    LibraryNotFoundError,
    NotOpenError,
    RefusedError,
    RZ740Error,
    WaitTimeoutError,
)
from .flags import AutotuneState, ChannelStatus, ErrorFlag, Mode, StatusFlag, WarningFlag
from .library import (
    DEFAULT_BAUD,
    DEFAULT_TIMEOUT,
    Library,
    default_library,
    list_controllers,
    load_library,
    open,
    parse_listing,
    simulated,
    use_bench,
    use_library,
)
from .records import PID, AutotuneProgress, ChannelReading, ControllerInfo, Identity, Monitor, StabilityProgress

__version__ = "0.1.0"

__all__ = [
    "AutotuneError", "AutotuneProgress", "AutotuneState", "Channel", "ChannelReading", "ChannelStatus",
    "ConnectionLostError", "Controller", "ControllerInfo", "ControllerNotFoundError", "DEFAULT_BAUD",
    "DEFAULT_TIMEOUT", "DeviceError", "ErrorFlag", "Identity", "Library", "LibraryNotFoundError", "Mode", "Monitor",
    "NotOpenError", "PID", "RZ740Error", "RefusedError", "StabilityProgress", "StatusFlag", "WaitTimeoutError",
    "WarningFlag", "default_library", "library_candidates", "library_file_name", "list_controllers", "load_library",
    "open", "parse_listing", "simulated", "use_bench", "use_library",
]
