"""`pip install ./python` into a fresh virtual environment, with no package
index to reach, gives an importable, typed package that finds the simulated library."""
from __future__ import annotations

import os
import subprocess
import sys
import venv

import pytest

PACKAGE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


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
