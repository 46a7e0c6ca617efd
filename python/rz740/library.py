"""Loading the command library and the calls that need no open controller:
listing, opening, asking whether a controller is open."""
from __future__ import annotations

import atexit
import contextlib
import ctypes
import ctypes.util
import importlib
import io
import json
import math
import numbers
import os
import platform
import stat
import struct
import tempfile
import threading
import weakref
from typing import Any, Callable, Dict, List, Mapping, Optional, Set, Union

from . import _ffi
from ._locate import SIM_LIBRARY_VARIABLE, Candidate, library_candidates
from ._values import INT32_MAX, brief, whole
from .controller import Controller, _Link  # one way at run time: controller.py names Library in annotations only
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
        # Written into the wheel only; imported by name, so that the type
        # check reads the same whether or not an installed copy has it.
        checkouts.append(str(importlib.import_module(f"{__package__}._origin").CHECKOUT))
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
        functions, unchecked, missing = _ffi.bind(self._dll)
        if missing:
            names = ", ".join(missing[:5]) + (f" and {len(missing) - 5} more" if len(missing) > 5 else "")
            raise LibraryNotFoundError(
                f"{path} is not the RZ740 command library: it lacks {len(missing)} of the "
                f"{len(_ffi.EXPORTS)} functions ({names})"
            )
        # The exports by name: the package's calls go through these two tables.
        self._functions: Dict[str, Callable[..., int]] = functions
        self._unchecked: Dict[str, Callable[..., int]] = unchecked
        self.path = path
        self.simulated = simulated
        self.lock = threading.RLock()  # the bookkeeping below; see the lock order above
        # The open handles that have a Controller (or a channel of one) in use.
        self._links: "weakref.WeakValueDictionary[int, _Link]" = weakref.WeakValueDictionary()
        # Every handle that was given a Controller. The library never hands out
        # a handle twice, so a handle here that is not in use any more is being
        # (or has been) closed by its finalizer.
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
        baud = _baud(baud)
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
                    return self._register(handle, name, seconds)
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
            link = self._links.get(handle)
            if link is not None:
                return None if link.closed else link.controller()
            if handle in self._registered:
                return None  # its Controller was dropped, and its finalizer closes the handle
            return self._register(handle, name)  # opened by a direct call of Open

    def _register(self, handle: int, name: str, reply_timeout: int = 0) -> Controller:
        """A new Controller for a handle that has none; under ``lock``."""
        controller = Controller(self, handle, name, reply_timeout)
        self._links[handle] = controller._link
        self._registered.add(handle)
        return controller


def _encode(name: str) -> bytes:
    return name.encode("latin-1", "replace")


def _timeout_seconds(timeout: object) -> int:
    """The reply time-out in the library's whole seconds (an int of its own)."""
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)) or not timeout > 0:
        raise RefusedError(f"timeout must be a positive number of seconds, not {brief(timeout)}")
    if not timeout <= INT32_MAX:
        raise RefusedError(f"timeout must be at most {INT32_MAX} s, not {brief(timeout)}")
    return math.ceil(timeout)


def _baud(baud: object) -> int:
    if isinstance(baud, numbers.Integral) and not isinstance(baud, bool) and not 1 <= int(baud) <= INT32_MAX:
        raise RefusedError(f"baud must be 1 to {INT32_MAX}, not {brief(baud)}")
    return whole(baud, "baud", 1)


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
    raise LibraryNotFoundError(f"the RZ740 command {kind} was not found; tried " + "; ".join(tried) + f". {hint}.")


def load_library(path: Optional[PathLike] = None) -> Library:
    """The real command library: ``path``, else the file ``RZ740_LIBRARY``
    names, else a copy beside this package, else the system's search path.
    Loading the same file again gives the same Library."""
    return _load(False, path)


_default: Optional[Library] = None


def _simulated_hint() -> str:
    """How to reach the simulated controller from the module-level
    functions, when this process has loaded the simulated library."""
    with _loaded_lock:
        loaded = any(library.simulated for library in _loaded.values())
    if not loaded or (_default is not None and _default.simulated):
        return ""
    return (" The simulated library is loaded, but rz740.list_controllers() and rz740.open() use the real one:"
            " call the simulated library's own methods (rz740.simulated().open()), or make it theirs with"
            " rz740.use_library(rz740.simulated()).")


def default_library() -> Library:
    """The library that ``rz740.list_controllers()`` and ``rz740.open()`` use:
    the one ``use_library`` set, else ``load_library()`` (never the simulated
    one on its own: ``rz740.use_library(rz740.simulated())`` makes it theirs)."""
    global _default
    if _default is None:
        try:
            _default = load_library()
        except LibraryNotFoundError as error:
            hint = _simulated_hint()
            if not hint:
                raise
            raise LibraryNotFoundError(str(error) + hint) from None
    return _default


def use_library(library: Library) -> Library:
    """Makes library the one the module-level functions use."""
    global _default
    _default = library
    return library


def list_controllers() -> List[ControllerInfo]:
    """The attached controllers, found through the default library (see
    ``default_library``)."""
    return default_library().list_controllers()


def open(name: Optional[str] = None, baud: int = DEFAULT_BAUD, timeout: float = DEFAULT_TIMEOUT) -> Controller:  # noqa: A001
    """Opens a controller (serial number or port name; None: the first one)
    through the default library; see ``Library.open``."""
    library = default_library()
    try:
        return library.open(name, baud=baud, timeout=timeout)
    except ControllerNotFoundError as error:
        hint = _simulated_hint()
        if not hint:
            raise
        raise ControllerNotFoundError(f"{error}.{hint}") from None


# ---- the simulated library ------------------------------------------------------

_bench_file: Optional[str] = None  # the temporary file of a bench given as a dict
_bench_set: Optional[str] = None  # the value of RZ740_SIM_BENCH that this package set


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


def _set_bench(path: str) -> None:
    global _bench_set
    _set_environment(BENCH_VARIABLE, path)
    _bench_set = path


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
        with io.open(_bench_file + ".new", "w", encoding="utf-8") as out:
            json.dump(bench, out)
        os.replace(_bench_file + ".new", _bench_file)
        path = _bench_file
    else:
        path = os.path.abspath(os.fspath(bench))
        if not os.path.isfile(path):
            raise FileNotFoundError(f"no bench file {path}")
    _set_bench(path)


# The simulated controller that rz740ctl --sim keeps for this user: its bench
# and state files in the user's runtime directory. rz740ctl writes the same
# bench, byte for byte (tests/test_shared_sim.py compares them), so neither
# program rewrites the other's file.

def _runtime_directory() -> Optional[str]:
    """rz740ctl's directory for this user's files, made when missing;
    None when there is none that is this user's own."""
    if platform.system() == "Windows":
        buffer = ctypes.create_unicode_buffer(300)
        length = getattr(ctypes, "windll").kernel32.GetTempPathW(len(buffer), buffer)
        if not 0 < length < len(buffer):
            return None
        directory = os.path.join(buffer.value, "rz740ctl")
        os.makedirs(directory, exist_ok=True)
        return directory if os.path.isdir(directory) else None
    base = os.environ.get("XDG_RUNTIME_DIR", "")
    directory = os.path.join(base, "rz740ctl") if base else f"/tmp/rz740ctl-{os.getuid()}"
    try:
        os.mkdir(directory, 0o700)
    except FileExistsError:
        pass
    except OSError:
        return None
    info = os.lstat(directory)
    return directory if stat.S_ISDIR(info.st_mode) and info.st_uid == os.getuid() else None


def _shared_bench_text(state_file: str) -> str:
    """The bench of the simulated controller that rz740ctl --sim and
    ``rz740.simulated()`` share: SIM00001 on COM5, ten times faster than real
    time, its state kept in ``state_file``."""
    bench = {
        "emulator": {"speed": 10, "stateFile": state_file},
        "serialPorts": [
            {"port": "COM5", "line": "emulator",
             "usb": {"vendorId": "1a2b", "productId": "3c4d", "manufacturer": "Quorvane",
                     "product": "RZ740 Temperature Controller", "serialNumber": "SIM00001"}},
            {"port": "COM1", "line": "none"},
        ],
    }
    return json.dumps(bench, indent=1, sort_keys=True, ensure_ascii=False) + "\n"


def _write_unless_same(path: str, text: str) -> None:
    """Writes the file whole (renamed into place) unless it holds text already."""
    try:
        with io.open(path, encoding="utf-8", newline="") as source:
            if source.read() == text:
                return
    except (OSError, UnicodeDecodeError):
        pass
    handle, temporary = tempfile.mkstemp(prefix=os.path.basename(path) + ".", suffix=".new",
                                         dir=os.path.dirname(path))
    try:
        with io.open(handle, "w", encoding="utf-8", newline="") as out:
            out.write(text)
        os.replace(temporary, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise


def _use_shared_bench() -> None:
    """The bench that rz740ctl --sim takes: the one RZ740_SIM_BENCH names
    when the user set it, else the shared one of the runtime directory (else,
    without one, the library's built-in bench, which forgets)."""
    inherited = os.environ.get(BENCH_VARIABLE, "")
    if inherited and inherited != _bench_set:
        return
    directory = _runtime_directory()
    if directory is None:
        if _bench_set:
            _set_bench("")  # not the bench of an earlier call: the built-in one
        return
    bench = os.path.join(directory, "sim-bench.json")
    _write_unless_same(bench, _shared_bench_text(os.path.join(directory, "sim-state.json")))
    _set_bench(bench)


def simulated(bench: Union[None, PathLike, Mapping[str, Any]] = None, *, path: Optional[PathLike] = None) -> Library:
    """The simulated library, with an emulated controller instead of hardware.

    Without ``bench``, the simulated controller that ``rz740ctl --sim`` uses
    too, one per user: SIM00001 on COM5, ten times faster than real time,
    whose settings and temperatures live on between processes (its bench and
    state are files in ``$XDG_RUNTIME_DIR/rz740ctl/``, else
    ``/tmp/rz740ctl-UID/``; on Windows in the temporary folder's
    ``rz740ctl``). A bench that ``RZ740_SIM_BENCH`` names takes its place, as
    it does for rz740ctl. ``bench``, a bench file's path or a dict, is a
    machine of this process's own instead (see ``use_bench``).

    All of them run in one simulated library per process: a later call
    switches the bench of every ``Library`` that ``simulated()`` gave.

    The file is ``path``, else the one ``RZ740_SIM_LIBRARY`` names, else a
    copy beside this package, else the system's search path, else the
    checkout's ``build/default/sim``.
    """
    if bench is not None:
        use_bench(bench)
    else:
        _use_shared_bench()
    return _load(True, path)
