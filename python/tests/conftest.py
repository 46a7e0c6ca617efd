"""Fixtures: the simulated library of the build tree, benches made to order,
and a controller opened on a fresh emulated machine."""
from __future__ import annotations

import os
from typing import Any, Dict, Iterator, List

import pytest

import rz740

CHECKOUT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(CHECKOUT, "build", "default")
SIM_LIBRARY = os.environ.get("RZ740_SIM_LIBRARY") or os.path.join(BUILD, "sim", "libRZ740COMMANDLIB_sim.so")
EMULATOR = os.environ.get("RZ740_EMULATOR") or os.path.join(BUILD, "emulator", "rz740-emulator")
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
    for controller in list(sim_library._controllers.values()):
        controller.close()


@pytest.fixture
def controller(sim: Sim) -> Iterator[rz740.Controller]:
    sim.plug(bench(port()))
    with sim.library.open("SIM00001", timeout=1) as c:
        yield c


@pytest.fixture
def calls(sim_library: rz740.Library, monkeypatch: pytest.MonkeyPatch) -> List[str]:
    """The names of the exports called from now on."""
    made: List[str] = []
    real = rz740.Library.call

    def recording(self: rz740.Library, function: str, *args: Any) -> int:
        made.append(function)
        return real(self, function, *args)

    monkeypatch.setattr(rz740.Library, "call", recording)
    return made
