"""Which library file is looked for where, by platform and bitness, and what
loading says when it finds none."""
from __future__ import annotations

import os

import pytest

import rz740
from conftest import SIM_LIBRARY
from rz740._locate import Candidate, library_candidates, library_file_name


@pytest.mark.parametrize("system, bits, simulated, name", [
    ("Windows", 32, False, "RZ740COMMANDLIB_win32.dll"),
    ("Windows", 64, False, "RZ740COMMANDLIB_win64.dll"),
    ("Windows", 32, True, "RZ740COMMANDLIB_sim.dll"),
    ("Windows", 64, True, "RZ740COMMANDLIB_sim.dll"),
    ("Linux", 64, False, "libRZ740COMMANDLIB.so"),
    ("Linux", 32, False, "libRZ740COMMANDLIB.so"),
    ("Linux", 64, True, "libRZ740COMMANDLIB_sim.so"),
    ("Darwin", 64, False, "libRZ740COMMANDLIB.dylib"),
])
def test_library_file_name(system: str, bits: int, simulated: bool, name: str) -> None:
    assert library_file_name(system, bits, simulated) == name


def test_no_windows_library_for_other_bitness() -> None:
    with pytest.raises(ValueError, match="16-bit"):
        library_file_name("Windows", 16)


def candidates(**kwargs: object) -> list:
    arguments = dict(environ={}, package_dir="/site/rz740", checkout_build_dir=None)
    arguments.update(kwargs)
    return library_candidates(arguments.pop("system", "Linux"), arguments.pop("bits", 64), **arguments)  # type: ignore


def test_real_library_beside_the_package_then_the_search_path() -> None:
    assert candidates(checkout_build_dir="/repo/build/default") == [
        Candidate("/site/rz740/libRZ740COMMANDLIB.so", "beside the package"),
        Candidate("libRZ740COMMANDLIB.so.1", "the system's search path"),
    ]


def test_simulated_library_falls_back_to_the_checkout_build() -> None:
    assert [c.path for c in candidates(simulated=True, checkout_build_dir="/repo/build/default")] == [
        "/site/rz740/libRZ740COMMANDLIB_sim.so", "libRZ740COMMANDLIB_sim.so.1",
        "/repo/build/default/sim/libRZ740COMMANDLIB_sim.so",
    ]


def test_windows_paths_by_bitness() -> None:
    found = candidates(system="Windows", bits=32, package_dir="C:\\Python\\Lib\\site-packages\\rz740")
    assert [c.path for c in found] == ["C:\\Python\\Lib\\site-packages\\rz740\\RZ740COMMANDLIB_win32.dll",
                                       "RZ740COMMANDLIB_win32.dll"]


@pytest.mark.parametrize("simulated, variable", [(False, "RZ740_LIBRARY"), (True, "RZ740_SIM_LIBRARY")])
def test_the_environment_names_the_only_candidate(simulated: bool, variable: str) -> None:
    other = "RZ740_SIM_LIBRARY" if variable == "RZ740_LIBRARY" else "RZ740_LIBRARY"
    environ = {variable: "/opt/lib.so", other: "/elsewhere.so"}
    assert candidates(simulated=simulated, environ=environ) == [Candidate("/opt/lib.so", variable, True)]


def test_an_explicit_path_wins_over_the_environment() -> None:
    found = candidates(explicit="/mine.so", environ={"RZ740_LIBRARY": "/opt/lib.so"})
    assert found == [Candidate("/mine.so", "the path given", True)]


def test_a_named_library_that_is_missing_is_the_error(monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("RZ740_LIBRARY", "/nonexistent/libRZ740COMMANDLIB.so")
    with pytest.raises(rz740.LibraryNotFoundError, match="/nonexistent/libRZ740COMMANDLIB.so \\(RZ740_LIBRARY\\): "
                                                         "no such file"):
        rz740.load_library()


def test_without_a_real_library_the_error_says_what_was_tried(monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.delenv("RZ740_LIBRARY", raising=False)
    try:
        library = rz740.load_library()
    except rz740.LibraryNotFoundError as error:
        message = str(error)
        assert "beside the package" in message and "the system's search path" in message
        assert "rz740.simulated()" in message
    else:  # the Linux library is installed on this machine
        assert library.path


def test_the_environment_can_name_any_build_of_the_library(monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("RZ740_LIBRARY", SIM_LIBRARY)
    library = rz740.load_library()
    assert os.path.samefile(library.path, SIM_LIBRARY)
    assert library is rz740.simulated(path=SIM_LIBRARY)  # one file, one Library, one lock


def test_a_file_that_is_no_library(tmp_path: object) -> None:
    path = os.path.join(str(tmp_path), "libRZ740COMMANDLIB.so")
    with open(path, "w") as out:
        out.write("not a library")
    with pytest.raises(rz740.LibraryNotFoundError, match="cannot load the library"):
        rz740.load_library(path)


def test_a_bench_file_must_exist(tmp_path: object) -> None:
    with pytest.raises(FileNotFoundError):
        rz740.simulated(os.path.join(str(tmp_path), "missing.json"), path=SIM_LIBRARY)
