"""The package through the simulated library to the standalone emulator on a
pseudo-terminal: the serial path a real controller takes."""
from __future__ import annotations

import os
import subprocess
import time
from typing import Iterator

import pytest

import rz740
from conftest import EMULATOR, Sim, bench, port
from rz740 import ErrorFlag


@pytest.fixture
def emulator() -> Iterator[subprocess.Popen]:
    if not os.path.isfile(EMULATOR):
        pytest.fail(f"no emulator at {EMULATOR}: build the default preset or set RZ740_EMULATOR")
    process = subprocess.Popen([EMULATOR, "--serial", "PTY00001", "--speed", "50", "--noise", "0"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    try:
        yield process
    finally:
        if process.poll() is None:
            process.terminate()
        process.wait(timeout=10)
        for stream in (process.stdin, process.stdout):
            stream.close()  # type: ignore[union-attr]


def test_a_controller_over_a_pseudo_terminal(sim: Sim, emulator: subprocess.Popen) -> None:
    terminal = emulator.stdout.readline().strip()  # type: ignore[union-attr]
    assert terminal.startswith("/dev/")
    found = sim.plug(bench(port("PTY00001", "COM7", line={"path": terminal})))
    assert [c.name for c in found] == ["PTY00001"]
    with sim.library.open("PTY00001", timeout=20) as c:
        assert c.identify().serial == "PTY00001"
        c.ch1.target_temperature = 31.5
        c.ch1.max_current = 1.5
        assert (c.ch1.target_temperature, c.ch1.max_current) == (31.5, 1.5)
        c.ch1.enable()
        assert c.wait_until_stable(1, tolerance=0.2, hold=0.2, timeout=60, poll=0.05) == pytest.approx(31.5, abs=0.2)

        emulator.stdin.write("error 0x80\n")  # type: ignore[union-attr]
        assert emulator.stdout.readline().strip() .startswith("ok error")  # type: ignore[union-attr]
        assert ErrorFlag.INTERNAL_FAULT in c.errors

        emulator.terminate()
        emulator.wait(timeout=10)
        start = time.monotonic()
        with pytest.raises(rz740.DeviceError, match="GetBrightness on PTY00001 failed"):
            c.brightness
        assert time.monotonic() - start < 10  # the hang-up is reported, not the 20 s time-out waited out
