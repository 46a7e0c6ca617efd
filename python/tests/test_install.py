"""`pip install ./python` into a fresh virtual environment, with no package
index to reach, gives an importable, typed package that finds the simulated
library, and the build backend reads pyproject.toml."""
from __future__ import annotations

import importlib.util
import os
import subprocess
import sys
import venv
from typing import Dict

import pytest

PACKAGE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(PACKAGE_ROOT, "_build_backend"))
import rz740_build  # noqa: E402 - the backend is no package; its folder is put on the path above


def test_offline_install_into_a_fresh_venv(tmp_path: object) -> None:
    environment_dir = os.path.join(str(tmp_path), "venv")
    try:
        venv.create(environment_dir, with_pip=True)
    except (subprocess.CalledProcessError, OSError) as error:  # Debian: python3-venv is missing
        pytest.fail(f"cannot make a virtual environment with pip: {error}")
    python = os.path.join(environment_dir, "Scripts" if os.name == "nt" else "bin", "python")
    offline = dict(os.environ, PIP_NO_INDEX="1", PIP_PROXY="http://127.0.0.1:9", PIP_DISABLE_PIP_VERSION_CHECK="1",
                   PIP_NO_CACHE_DIR="1")
    for variable in ("PYTHONPATH", "RZ740_SIM_LIBRARY", "RZ740_SIM_BENCH"):
        offline.pop(variable, None)
    install = subprocess.run([python, "-m", "pip", "install", PACKAGE_ROOT], env=offline, capture_output=True,
                             text=True, timeout=300)
    assert install.returncode == 0, install.stdout + install.stderr
    check = subprocess.run(
        [python, "-c", "import os, rz740; d = os.path.dirname(rz740.__file__); "
                       "print(d); print(os.path.isfile(os.path.join(d, 'py.typed')))"],
        env=offline, capture_output=True, text=True, cwd=str(tmp_path), timeout=60)
    assert check.returncode == 0, check.stderr
    where, typed = check.stdout.split()
    assert where.startswith(environment_dir) and typed == "True"
    # Installed from this checkout, it finds the checkout's simulated library.
    listed = subprocess.run([python, "-c", "import rz740; print(rz740.simulated().list_controllers()[0].name)"],
                            env=offline, capture_output=True, text=True, cwd=str(tmp_path), timeout=60)
    assert listed.stdout.strip() == "SIM00001", listed.stderr
    # The type check of the checkout's package reads the same with an installed copy beside it.
    if importlib.util.find_spec("mypy") is not None:
        checked = subprocess.run(
            [sys.executable, "-m", "mypy", "--strict", "--python-executable", python,
             "--cache-dir", os.path.join(str(tmp_path), "mypy-cache"), os.path.join(PACKAGE_ROOT, "rz740")],
            capture_output=True, text=True, cwd=str(tmp_path), timeout=300)
        assert checked.returncode == 0, checked.stdout + checked.stderr
    # The environment does not see Debian's matplotlib, and the plotting example says what to do.
    plot = subprocess.run([python, os.path.join(PACKAGE_ROOT, "examples", "live_plot.py"), "--sim"],
                          env=offline, capture_output=True, text=True, cwd=str(tmp_path), timeout=60)
    assert plot.returncode == 1 and "python3 -m venv --system-site-packages" in plot.stderr, plot.stderr


PROJECT = {"name": "rz740", "version": "0.1.0", "description": "d", "requires-python": ">=3.8"}


@pytest.mark.parametrize("text", [
    '[project]\nname = "rz740"\nversion = "0.1.0"\ndescription = "d"\nrequires-python = ">=3.8"\n',
    # what only a TOML reader reads right: other quotes, a comment after a value, an array, a sub-table
    "[project]\nname = 'rz740'\nversion = \"0.1.0\" # the release\ndescription = \"\"\"d\"\"\"\n"
    'requires-python = ">=3.8"\nclassifiers = [\n  "Typing :: Typed",\n]\n[project.urls]\nHome = "x"\n',
])
def test_the_build_backend_reads_the_project_table(text: str) -> None:
    assert rz740_build._project(text) == PROJECT
    # Without tomllib a plain table reads the same, and anything else is refused rather than misread.
    if "'" in text:
        with pytest.raises(ValueError, match="line 2: this Python has no tomllib"):
            rz740_build._plain_project_table(text)
    else:
        assert rz740_build._plain_project_table(text) == PROJECT


def test_the_build_backend_reads_this_pyproject_without_tomllib_too() -> None:
    with open(os.path.join(PACKAGE_ROOT, "pyproject.toml"), encoding="utf-8") as source:
        text = source.read()
    plain: Dict[str, str] = rz740_build._plain_project_table(text)
    assert {key: plain[key] for key in rz740_build.FIELDS if key in plain} == rz740_build._project(text)
