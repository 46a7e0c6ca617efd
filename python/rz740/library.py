"""Loading the command library and the calls that need no open controller:
listing, opening, asking whether a controller is open."""
from __future__ import annotations

import atexit
import ctypes
import ctypes.util
import json
import math
import os
import platform
import struct
import tempfile
import threading
import weakref
from typing import Any, Callable, Dict, List, Mapping, Optional, Set, Union

from . import _ffi
from ._locate import SIM_LIBRARY_VARIABLE, Candidate, library_candidates
from ._values import whole
from .controller import Controller  # one way at run time: controller.py names Library in annotations only
from .errors import ControllerNotFoundError, DeviceError, LibraryNotFoundError, RefusedError
from .records import ControllerInfo

PathLike = Union[str, "os.PathLike[str]"]
BENCH_VARIABLE = "RZ740_SIM_BENCH"
DEFAULT_BAUD = 115200
DEFAULT_TIMEOUT = 3.0

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))
_CHECKOUT = os.path.dirname(os.path.dirname(_PACKAGE_DIR))
_LIST_BUFFER_LIMIT = 1 << 20


def _checkout_build_dir() -> Optional[str]:
    """build/default of the checkout this package lives in, or else of the
    one it was installed from (which the wheel records), if it is there."""
    checkouts = [_CHECKOUT]
    try:
        from ._origin import CHECKOUT  # type: ignore[import]  # written into the wheel only

        checkouts.append(CHECKOUT)
    except ImportError:
        pass
    for checkout in checkouts:
        if os.path.isfile(os.path.join(checkout, "include", "RZ740COMMANDLIB_win32.h")):
            return os.path.join(checkout, "build", "default")
    return None


def _interpreter_bits() -> int:
    return struct.calcsize("P") * 8


class Library:
    """One loaded command library (the real one or the simulated one).

    A Library, and every Controller opened through it, may be used from
    several threads. The command library is safe from many threads, so calls
    into it are not serialised here: calls on two controllers run at the same
    time. Each Controller serialises its own calls (``Controller.lock``);
    this object's ``lock`` guards only its bookkeeping of open controllers.
    """

    # The package's locks and their one order:
    #
    #   Library.lock  (this object's; re-entrant)
    #     -> Controller.lock  (one per Controller; re-entrant)
    #       -> the command library's own locks (registry, refresh, link mutex, table lock)
    #
    # Library.lock is held over an Open and the registration of its Controller
    # (open) and over find_open's lookup, so that a handle never gets two
    # Controller objects; never across a listing or a call on an open
    # controller, so it is short. A Controller's lock is held over one call
    # with its follow-up question (IsOpen after a -1), over close, and over the
    # few calls of one method that belong together. The package never holds
    # both: nothing done under Library.lock waits for a Controller's lock, and
    # nothing done under a Controller's lock (its calls, its close, a finalizer
    # that runs there) takes Library.lock. Callers who hold both take
    # Library.lock first.

    def __init__(self, path: str, simulated: bool = False) -> None:
        """Loads the library file at path (see ``load_library`` for finding it)."""
        try:
            self._dll = ctypes.CDLL(path)
        except OSError as error:
            reason = str(error)
            if reason.startswith(path + ": "):  # dlerror() names the file itself; say it once
                reason = reason[len(path) + 2:]
            raise LibraryNotFoundError(f"cannot load the library {path}: {reason}") from error
        functions, missing = _ffi.bind(self._dll)
        if missing:
            shown = ", ".join(missing[:5]) + (f" and {len(missing) - 5} more" if len(missing) > 5 else "")
            raise LibraryNotFoundError(
                f"{path} is not the RZ740 command library: it lacks {len(missing)} of the "
                f"{len(_ffi.EXPORTS)} functions ({shown})"
            )
        self._functions: Dict[str, Callable[..., int]] = functions
        self.path = path
        self.simulated = simulated
        self.lock = threading.RLock()  # the bookkeeping below; see the lock order above
        self._controllers: "weakref.WeakValueDictionary[int, Controller]" = weakref.WeakValueDictionary()
        # Every handle that was given a Controller. The library never hands out
        # a handle twice, so a handle here whose Controller is gone is being
        # (or has been) closed by that Controller's finalizer.
        self._registered: Set[int] = set()

    def __repr__(self) -> str:
        return f"<rz740.Library {self.path!r}{' (simulated)' if self.simulated else ''}>"

    def call(self, function: str, *args: Any) -> int:
        """Calls one export by name and returns its result.

        The low-level door to all 77 functions, with the library's own
        arguments and results (ctypes values and pointers). No lock is taken
        (the library is safe from many threads): hold a Controller's ``lock``
        around a direct call on its handle to keep that controller's other
        calls, and its close, out of the way.
        """
        return self._functions[function](*args)

    # ---- listing ----------------------------------------------------------

    def listing(self) -> str:
        """The library's own listing text, "serial,details,serial,details"."""
        size = 4096
        while True:
            buffer = ctypes.create_string_buffer(size)
            count = self.call("List", buffer, size)
            if count >= 0:
                return buffer.value.decode("latin-1")
            if count == -2:
                raise DeviceError("the library ran out of memory while listing", "List")
            if size >= _LIST_BUFFER_LIMIT:
                raise DeviceError("the library's listing did not fit in 1 MiB", "List")
            size *= 4

    def list_controllers(self) -> List[ControllerInfo]:
        """The attached controllers (a fresh search each time)."""
        return parse_listing(self.listing())

    # ---- open controllers -------------------------------------------------

    def open(self, name: Optional[str] = None, baud: int = DEFAULT_BAUD, timeout: float = DEFAULT_TIMEOUT) -> Controller:
        """Opens a controller by its serial number or port name (as
        ``list_controllers`` gives them); without a name, the first one.

        ``baud`` is the line's baud rate; ``timeout`` how long, in seconds,
        to wait for each reply (rounded up to whole seconds).
        """
        baud = whole(baud, "baud", 1)
        seconds = _timeout_seconds(timeout)
        found = self.list_controllers()  # the library knows only what a listing found; no lock over a refresh
        if name is None:
            if not found:
                raise ControllerNotFoundError("no controller is attached")
            name = found[0].name
        elif not isinstance(name, str) or not name:
            raise RefusedError(f"the controller's name must be a non-empty text, not {name!r}")
        elif not any(name in (info.name, info.port, info.serial) for info in found):
            known = ", ".join(info.name for info in found) or "none"
            raise ControllerNotFoundError(f"no controller named {name!r} is attached (attached: {known})")
        encoded = _encode(name)
        with self.lock:  # the Open and the registration together: find_open sees the handle with its Controller
            for _ in range(2):
                handle = self.call("Open", encoded, baud, seconds)
                if handle >= 0:
                    return self._register(handle, name)
                if self.call("IsOpen", encoded) == 1:
                    raise DeviceError(f"{name} is already open", "Open", "already open")
                # Not open now: its port could not be opened, or a Controller
                # closed it on another thread between the Open and the question
                # (a close does not take this lock); one more try tells them apart.
            raise DeviceError(f"cannot open {name}: its port could not be opened", "Open", "port not opened")

    def is_open(self, name: str) -> bool:
        """Whether the controller (serial number or port name) has its port open."""
        state = self.call("IsOpen", _encode(name))
        if state == -2:
            raise ControllerNotFoundError(f"no controller named {name!r} is known")
        return state == 1

    def find_open(self, name: str) -> Optional[Controller]:
        """The open controller whose opening name contains ``name``, or None."""
        handle = self.call("GetHandle", _encode(name))
        if handle < 0:
            return None
        with self.lock:  # the lookup and the registration together: one Controller per handle
            controller = self._controllers.get(handle)
            if controller is not None:
                return controller
            if handle in self._registered:
                return None  # its Controller was dropped, and its finalizer closes the handle
            return self._register(handle, name)  # opened by a direct call of Open

    def _register(self, handle: int, name: str) -> Controller:
        """A new Controller for a handle that has none; under ``lock``."""
        controller = Controller(self, handle, name)
        self._controllers[handle] = controller
        self._registered.add(handle)
        return controller


def _encode(name: str) -> bytes:
    return name.encode("latin-1", "replace")


def _timeout_seconds(timeout: object) -> int:
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)) or not timeout > 0 or math.isinf(timeout):
        raise RefusedError(f"timeout must be a positive number of seconds, not {timeout!r}")
    return whole(math.ceil(timeout), "timeout")


def parse_listing(text: str) -> List[ControllerInfo]:
    """The controllers in the library's listing text."""
    items = text.split(",") if text else []
    found = []
    for name, details in zip(items[0::2], items[1::2]):
        fields = details.split("&")
        if len(fields) != 6 or fields[5] != "COM":
            continue  # a pair made by a serial number that itself contains the model name
        vendor, product_id, product, manufacturer, port, _ = fields
        try:
            ids = int(vendor, 16), int(product_id, 16)
        except ValueError:
            continue
        found.append(ControllerInfo(name, port, ids[0], ids[1], product, manufacturer, "" if name == port else name))
    return found


# ---- finding and loading ------------------------------------------------------

_loaded: Dict[str, Library] = {}
_loaded_lock = threading.Lock()


def _try_load(candidate: Candidate, simulated: bool, tried: List[str]) -> Optional[Library]:
    path = candidate.path
    if candidate.searched:
        if platform.system() == "Windows":
            found = ctypes.util.find_library(path)  # ctypes alone does not search PATH
            if found is None:
                tried.append(f"{path} ({candidate.origin}): not found")
                return None
            path = found
    elif not os.path.exists(path):
        tried.append(f"{path} ({candidate.origin}): no such file")
        return None
    else:
        path = os.path.abspath(path)
    key = os.path.normcase(path)
    if key in _loaded:
        return _loaded[key]
    try:
        library = Library(path, simulated)
    except LibraryNotFoundError as error:
        if candidate.required or not candidate.searched:
            raise
        tried.append(f"{path} ({candidate.origin}): {error}")
        return None
    _loaded[key] = library
    return library


def _load(simulated: bool, path: Optional[PathLike]) -> Library:
    candidates = library_candidates(
        platform.system(),
        _interpreter_bits(),
        simulated=simulated,
        explicit=os.fspath(path) if path is not None else None,
        environ=os.environ,
        package_dir=_PACKAGE_DIR,
        checkout_build_dir=_checkout_build_dir(),
    )
    tried: List[str] = []
    with _loaded_lock:
        for candidate in candidates:
            library = _try_load(candidate, simulated, tried)
            if library is not None:
                return library
            if candidate.required:
                break
    kind = "simulated library" if simulated else "library"
    hint = (
        f"Build it (cmake --preset default), or name it with {SIM_LIBRARY_VARIABLE}"
        if simulated
        else "Name it with RZ740_LIBRARY or pass its path, or use rz740.simulated() to work without hardware"
    )
    if platform.system() == "Windows" and not simulated:
        hint += f" (this {_interpreter_bits()}-bit Python loads only the {_interpreter_bits()}-bit DLL)"
    raise LibraryNotFoundError(f"the RZ740 command {kind} was not found; tried " + "; ".join(tried) + f". {hint}")


def load_library(path: Optional[PathLike] = None) -> Library:
    """The real command library: ``path``, else the file ``RZ740_LIBRARY``
    names, else a copy beside this package, else the system's search path.
    Loading the same file again gives the same Library."""
    return _load(False, path)


_default: Optional[Library] = None


def default_library() -> Library:
    """The library that ``rz740.list_controllers()`` and ``rz740.open()`` use:
    the one ``use_library`` set, else ``load_library()``."""
    global _default
    if _default is None:
        _default = load_library()
    return _default


def use_library(library: Library) -> Library:
    """Makes library the one the module-level functions use."""
    global _default
    _default = library
    return library


# ---- the simulated library ------------------------------------------------------

_bench_file: Optional[str] = None


def _remove_bench_file() -> None:
    if _bench_file is not None:
        try:
            os.unlink(_bench_file)
        except OSError:
            pass


def _set_environment(name: str, value: str) -> None:
    os.environ[name] = value
    if platform.system() == "Windows":
        # A DLL built with MinGW reads the environment of msvcrt, which
        # os.environ does not update once it is loaded.
        try:
            ctypes.cdll.msvcrt._putenv(f"{name}={value}".encode("mbcs"))
        except (OSError, AttributeError):
            pass


def use_bench(bench: Union[PathLike, Mapping[str, Any]]) -> None:
    """Points the simulated library at a bench: a bench file's path, or the
    bench itself as a dict (written to a temporary file). The library reads it
    again at every listing, so a new bench plugs and unplugs controllers."""
    global _bench_file
    if isinstance(bench, Mapping):
        if _bench_file is None:
            handle, _bench_file = tempfile.mkstemp(prefix="rz740-bench-", suffix=".json")
            os.close(handle)
            atexit.register(_remove_bench_file)
        with open(_bench_file + ".new", "w", encoding="utf-8") as out:
            json.dump(bench, out)
        os.replace(_bench_file + ".new", _bench_file)
        path = _bench_file
    else:
        path = os.path.abspath(os.fspath(bench))
        if not os.path.isfile(path):
            raise FileNotFoundError(f"no bench file {path}")
    _set_environment(BENCH_VARIABLE, path)


def simulated(bench: Union[None, PathLike, Mapping[str, Any]] = None, *, path: Optional[PathLike] = None) -> Library:
    """The simulated library, with an emulated controller instead of hardware.

    ``bench`` describes the simulated machine: a bench file's path or a dict;
    None keeps the bench that ``RZ740_SIM_BENCH`` names, or else the built-in
    one (SIM00001 on COM5, ten times faster than real time).

    The file is ``path``, else the one ``RZ740_SIM_LIBRARY`` names, else a
    copy beside this package, else the system's search path, else the
    checkout's ``build/default/sim``.
    """
    if bench is not None:
        use_bench(bench)
    return _load(True, path)
