"""The module-level API: the names it shows, the default library beside the
simulated one, and the simulated controller that rz740ctl --sim shares."""
from __future__ import annotations

import json
import os
import subprocess
import types
from typing import Iterator, List

import pytest

import rz740
from conftest import RUNTIME_DIR, RZ740CTL, SIM_LIBRARY, Sim, bench, port
from rz740 import library as library_module


def test_dir_shows_the_api_and_the_package_modules_only() -> None:
    public = {name for name in dir(rz740) if not name.startswith("_")}
    modules = {name for name in public if isinstance(getattr(rz740, name), types.ModuleType)}
    assert public - modules == set(rz740.__all__)
    assert all(getattr(rz740, name).__name__ == f"rz740.{name}" for name in modules)


def test_the_module_functions_say_how_to_reach_the_simulated_controller(
        sim: Sim, monkeypatch: pytest.MonkeyPatch) -> None:
    sim.plug(bench(port()))
    monkeypatch.setattr(library_module, "_default", None)
    monkeypatch.setenv("RZ740_LIBRARY", "/nonexistent/libRZ740COMMANDLIB.so")
    for call in (rz740.list_controllers, rz740.open):
        with pytest.raises(rz740.LibraryNotFoundError, match=r"no such file\..*simulated library is loaded.*"
                                                             r"rz740\.use_library\(rz740\.simulated\(\)\)"):
            call()
    rz740.use_library(sim.library)
    assert [c.name for c in rz740.list_controllers()] == ["SIM00001"]
    with rz740.open() as c:
        assert c.library is sim.library and c.identify().serial == "SIM00001"


# ---- one simulated controller per user, shared with rz740ctl --sim -----------------

def rz740ctl(*args: str) -> str:
    """rz740ctl --sim ARGS as another program of the user's runs it (no bench of this process's)."""
    if not os.path.isfile(RZ740CTL):
        pytest.fail(f"no rz740ctl at {RZ740CTL}: build the default preset or set RZ740CTL")
    environment = {k: v for k, v in os.environ.items() if k != "RZ740_SIM_BENCH"}
    done = subprocess.run([RZ740CTL, "--sim", *args], env=environment, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


@pytest.fixture
def shared(sim: Sim) -> Iterator[rz740.Library]:
    """The shared simulated controller, in its factory state (the suite's own runtime directory)."""
    rz740ctl("reset")
    yield rz740.simulated(path=SIM_LIBRARY)
    sim.plug(bench())  # the tests after this one get a machine of their own again


def test_rz740ctl_and_simulated_drive_one_controller(shared: rz740.Library) -> None:
    with shared.open("SIM00001") as c:
        c.ch1.target_temperature = 31.5
        assert rz740ctl("get", "target") == "31.5 °C"
        rz740ctl("set", "target", "28")
        assert c.ch1.target_temperature == 28.0  # the open controller reads what the other process set
    # Both write the same bench, so neither rewrites the other's file.
    files = os.path.join(RUNTIME_DIR, "rz740ctl")
    with open(os.path.join(files, "sim-bench.json"), encoding="utf-8") as written:
        assert written.read() == library_module._shared_bench_text(os.path.join(files, "sim-state.json"))


def test_a_bench_of_its_own_stays_in_its_process(shared: rz740.Library) -> None:
    with shared.open("SIM00001") as c:
        c.ch1.target_temperature = 33.0
    rz740.simulated(bench(port()))
    with shared.open("SIM00001") as c:
        c.ch1.target_temperature = 40.0
    assert rz740ctl("get", "target") == "33 °C"
    with rz740.simulated().open("SIM00001") as c:  # back to the shared one
        assert c.ch1.target_temperature == 33.0


def test_which_bench_simulated_takes(sim: Sim, monkeypatch: pytest.MonkeyPatch, tmp_path: object) -> None:
    # The user's RZ740_SIM_BENCH wins, as with rz740ctl.
    own = os.path.join(str(tmp_path), "own.json")
    with open(own, "w") as out:
        json.dump(bench(port("OWN00001", "COM7")), out)
    monkeypatch.setenv("RZ740_SIM_BENCH", own)
    assert names(rz740.simulated(path=SIM_LIBRARY)) == ["OWN00001"]
    # Without a runtime directory of the user's own, the library's built-in bench (which forgets).
    monkeypatch.delenv("RZ740_SIM_BENCH")
    monkeypatch.setenv("XDG_RUNTIME_DIR", os.path.join(str(tmp_path), "missing"))
    assert names(rz740.simulated(path=SIM_LIBRARY)) == ["SIM00001"]
    assert os.environ.get("RZ740_SIM_BENCH", "") == "" and not os.path.exists(os.path.join(str(tmp_path), "missing"))


def names(library: rz740.Library) -> List[str]:
    return [c.name for c in library.list_controllers()]
