"""Fixtures: the simulated library of the build tree, benches made to order,
a controller opened on a fresh emulated machine, and a hook around every
call into the library."""
from __future__ import annotations

import atexit
import os
import shutil
import tempfile
from typing import Any, Callable, Dict, Iterator, List, Tuple

import pytest

import rz740

# The simulated controller that rz740ctl --sim and rz740.simulated() share
# lives in the runtime directory: the suite has one of its own.
RUNTIME_DIR = tempfile.mkdtemp(prefix="rz740-tests-runtime-")
atexit.register(shutil.rmtree, RUNTIME_DIR, True)
os.environ["XDG_RUNTIME_DIR"] = RUNTIME_DIR
os.environ.pop("RZ740_SIM_BENCH", None)

CHECKOUT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(CHECKOUT, "build", "default")
SIM_LIBRARY = os.environ.get("RZ740_SIM_LIBRARY") or os.path.join(BUILD, "sim", "libRZ740COMMANDLIB_sim.so")
EMULATOR = os.environ.get("RZ740_EMULATOR") or os.path.join(BUILD, "emulator", "rz740-emulator")
RZ740CTL = os.environ.get("RZ740CTL") or os.path.join(BUILD, "tools", "rz740ctl")
HEADER = os.path.join(CHECKOUT, "include", "RZ740COMMANDLIB_win32.h")

# Fast, exact machines: 100 model seconds per second, no sensor noise, a
# ten-second auto-tuning.
FAST = {"speed": 100, "noise": 0, "autotuneSeconds": 10}


def port(serial: str = "SIM00001", name: str = "COM5", line: Any = "emulator", **emulator: Any) -> Dict[str, Any]:
    entry: Dict[str, Any] = {
        "port": name,
        "usb": {"vendorId": "1a2b", "productId": "3c4d", "manufacturer": "Quorvane",
                "product": "RZ740 Temperature Controller", "serialNumber": serial},
        "line": line,
    }
    if emulator:
        entry["emulator"] = emulator
    return entry


def bench(*ports: Dict[str, Any], **emulator: Any) -> Dict[str, Any]:
    return {"emulator": {**FAST, **emulator}, "serialPorts": list(ports)}


class Sim:
    """The simulated library and the bench it runs on."""

    def __init__(self, library: rz740.Library) -> None:
        self.library = library

    def plug(self, machine: Dict[str, Any]) -> List[rz740.ControllerInfo]:
        """Runs on machine from now on, every controller in its factory state."""
        rz740.use_bench({"serialPorts": []})
        self.library.list_controllers()  # unplugs everything, so nothing keeps its state
        rz740.use_bench(machine)
        return self.library.list_controllers()


@pytest.fixture(scope="session")
def sim_library() -> rz740.Library:
    if not os.path.isfile(SIM_LIBRARY):
        pytest.fail(f"no simulated library at {SIM_LIBRARY}: build the default preset or set RZ740_SIM_LIBRARY")
    return rz740.simulated(path=SIM_LIBRARY)


@pytest.fixture
def sim(sim_library: rz740.Library) -> Iterator[Sim]:
    yield Sim(sim_library)
    for link in list(sim_library._links.values()):
        link.close()


@pytest.fixture
def controller(sim: Sim) -> Iterator[rz740.Controller]:
    sim.plug(bench(port()))
    with sim.library.open("SIM00001", timeout=1) as c:
        yield c


# around(function, args, call) runs in place of each call into the library; call() makes the real one.
Around = Callable[[str, Tuple[Any, ...], Callable[[], int]], int]


@pytest.fixture
def around(sim_library: rz740.Library, monkeypatch: pytest.MonkeyPatch) -> Callable[[Around], None]:
    """Installs a function around every call into the simulated library,
    whichever way the package makes it (undone after the test)."""
    def install(wrapper: Around) -> None:
        for table in (sim_library._functions, sim_library._unchecked):
            for name, real in list(table.items()):
                def call(*args: Any, _name: str = name, _real: Callable[..., int] = real) -> int:
                    return wrapper(_name, args, lambda: _real(*args))

                monkeypatch.setitem(table, name, call)

    return install


@pytest.fixture
def calls(around: Callable[[Around], None]) -> List[str]:
    """The names of the exports called from now on."""
    made: List[str] = []

    def recording(function: str, args: Tuple[Any, ...], call: Callable[[], int]) -> int:
        made.append(function)
        return call()

    around(recording)
    return made
