"""The package's type hints hold together under a strict type check, and
the properties give their value types to callers."""
from __future__ import annotations

import os
import subprocess
import sys

import pytest

PACKAGE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CALLER = '''
import rz740
with rz740.simulated().open() as c:
    reveal_type(c.ch1.target_temperature)
    reveal_type(c.ch2.mode)
    reveal_type(c.status)
    reveal_type(c.monitor().ch1.current)
    reveal_type(c.knob_state)
'''


def test_strict_type_check(tmp_path: object) -> None:
    pytest.importorskip("mypy")
    caller = os.path.join(str(tmp_path), "caller.py")
    with open(caller, "w") as out:
        out.write(CALLER)
    checked = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", os.path.join(str(tmp_path), "cache"),
         os.path.join(PACKAGE_ROOT, "rz740"), caller],
        cwd=PACKAGE_ROOT, capture_output=True, text=True, timeout=300)
    revealed = [line.split("Revealed type is ")[1] for line in checked.stdout.splitlines() if "Revealed" in line]
    expected = [["builtins.float"], ["rz740._model.Mode", "builtins.int"], ["rz740._model.StatusFlag"],
                ["builtins.float"], ["builtins.bool"]]
    assert len(revealed) == len(expected), checked.stdout
    for shown, names in zip(revealed, expected):
        assert all(name in shown for name in names) and "Any" not in shown, shown
    assert "error" not in checked.stdout, checked.stdout
