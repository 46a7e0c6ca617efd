"""Each example runs against the simulated controller and does what it says."""
from __future__ import annotations

import csv
import json
import os
import re
import signal
import subprocess
import sys
from typing import List

import pytest

import rz740
from conftest import SIM_LIBRARY, Sim, bench, port

PACKAGE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLES = os.path.join(PACKAGE_ROOT, "examples")


@pytest.fixture
def run(tmp_path: object):  # type: ignore[no-untyped-def]
    bench_file = os.path.join(str(tmp_path), "bench.json")
    with open(bench_file, "w") as out:
        json.dump(bench(port(), autotuneSeconds=5), out)
    environment = dict(os.environ, PYTHONPATH=PACKAGE_ROOT, RZ740_SIM_LIBRARY=SIM_LIBRARY, MPLBACKEND="Agg")

    def run(script: str, *args: str) -> subprocess.CompletedProcess:
        return subprocess.run([sys.executable, os.path.join(EXAMPLES, script), "--sim", bench_file, *args],
                              env=environment, capture_output=True, text=True, timeout=120)

    return run


def test_log_csv(run, tmp_path: object) -> None:  # type: ignore[no-untyped-def]
    output = os.path.join(str(tmp_path), "readings.csv")
    done = run("log_csv.py", "--interval", "0.05", "--count", "3", "--output", output)
    assert done.returncode == 0, done.stderr
    with open(output, newline="") as source:
        rows: List[dict] = list(csv.DictReader(source))
    assert len(rows) == 3
    assert {"time_s", "ch1_temperature_C", "ch2_current_A", "ch2_enabled"} <= set(rows[0])
    assert float(rows[0]["ch1_target_C"]) == 25.0


def test_step_and_wait(run) -> None:  # type: ignore[no-untyped-def]
    done = run("step_and_wait.py", "--channel", "2", "--target", "32", "--hold", "0.2")
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[-1].startswith("stable at 3")
    # A line per reading on a pipe; each says how far off it is until the reading is within the tolerance.
    readings = [re.search(r"(\S+) °C  target (\S+) °C  (heating|cooling|within 0.1 °C for [0-9.]+ of 0.2 s)", line)
                for line in done.stdout.splitlines()[:-1]]
    assert readings and all(readings), done.stdout
    for reading in readings:
        temperature, target, state = float(reading[1]), float(reading[2]), reading[3]
        assert state == ("heating" if temperature < target - 0.105 else "cooling" if temperature > target + 0.105
                         else state), reading[0]
    assert readings[0][3] == "heating"


def test_step_and_wait_times_out_with_exit_2(run) -> None:  # type: ignore[no-untyped-def]
    # A target within the limits that cannot be held for 5 s within 0.3 s.
    done = run("step_and_wait.py", "--target", "79", "--hold", "5", "--timeout", "0.3")
    assert done.returncode == 2 and "was not stable within 0.3 s" in done.stderr


def test_autotune(run) -> None:  # type: ignore[no-untyped-def]
    done = run("autotune.py", "--apply")
    assert done.returncode == 0, done.stderr
    assert "100 %" in done.stdout and "P 3.2  I 0.45  D 0.8  period 1 s  (applied)" in done.stdout


def test_autotune_stopped_by_ctrl_c_says_so_once_it_is(sim: Sim, tmp_path: object) -> None:
    # A controller kept in a state file, so that this process reads what the example left.
    machine = bench(port(autotuneSeconds=36000), stateFile=os.path.join(str(tmp_path), "state.json"))
    bench_file = os.path.join(str(tmp_path), "bench.json")
    with open(bench_file, "w") as out:
        json.dump(machine, out)
    environment = dict(os.environ, PYTHONPATH=PACKAGE_ROOT, RZ740_SIM_LIBRARY=SIM_LIBRARY)
    # Ctrl-C is KeyboardInterrupt in the example even where this suite runs with SIGINT
    # ignored (a job started in the background by a shell), which Python would inherit.
    launch = ("import os, runpy, signal, sys; signal.signal(signal.SIGINT, signal.default_int_handler); "
              "sys.argv = sys.argv[1:]; sys.path.insert(0, os.path.dirname(sys.argv[0])); "
              "runpy.run_path(sys.argv[0], run_name='__main__')")
    example = subprocess.Popen([sys.executable, "-c", launch, os.path.join(EXAMPLES, "autotune.py"), "--sim", bench_file],
                               env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        assert example.stdout is not None and example.stdout.read(2) == b"\r["  # the first progress bar
        example.send_signal(signal.SIGINT)
        _, errors = example.communicate(timeout=60)
    finally:
        example.kill()
    assert example.returncode == 130 and b"stopped; the channel keeps its PID parameters" in errors, errors
    sim.plug(machine)
    with sim.library.open("SIM00001", timeout=1) as c:
        assert c.ch1.autotune_state == rz740.AutotuneState.ABORTED


def test_live_plot_saves_a_picture(run, tmp_path: object) -> None:  # type: ignore[no-untyped-def]
    pytest.importorskip("matplotlib")
    picture = os.path.join(str(tmp_path), "plot.png")
    done = run("live_plot.py", "--step", "35", "--duration", "0.5", "--interval", "0.05", "--save", picture)
    assert done.returncode == 0, done.stderr
    with open(picture, "rb") as image:
        assert image.read(8) == b"\x89PNG\r\n\x1a\n"
