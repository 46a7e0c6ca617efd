#!/usr/bin/env python3
"""Plots both channels' temperatures and targets live with matplotlib.

    python3 live_plot.py --sim --step 35                                # a window, until closed
    python3 live_plot.py --sim --step 35 --duration 10 --save plot.png  # no window
"""
from __future__ import annotations

import argparse
import sys
import time
from typing import Any, Dict, List

import _connect


class Plot:
    """The figure: one solid line per channel, a dashed one for its target."""

    def __init__(self, plt: Any, title: str) -> None:
        self.figure, self.axes = plt.subplots(figsize=(8, 4.5))
        self.axes.set_title(title)
        self.axes.set_xlabel("time, s")
        self.axes.set_ylabel("temperature, °C")
        self.axes.grid(True, alpha=0.3)
        self.series: Dict[str, List[float]] = {key: [] for key in ("t", "ch1", "set1", "ch2", "set2")}
        self.lines = {}
        for n, color in ((1, "#1f5fbf"), (2, "#c0392b")):
            self.lines[f"ch{n}"] = self.axes.plot([], [], color=color, label=f"channel {n}")[0]
            self.lines[f"set{n}"] = self.axes.plot([], [], color=color, linestyle="--",
                                                   label=f"channel {n} target")[0]
        self.axes.legend(loc="best")

    def add(self, elapsed: float, report: Any) -> None:
        self.series["t"].append(elapsed)
        for n, ch in ((1, report.ch1), (2, report.ch2)):
            self.series[f"ch{n}"].append(ch.temperature)
            self.series[f"set{n}"].append(ch.target_temperature)
        for key, line in self.lines.items():
            line.set_data(self.series["t"], self.series[key])
        self.axes.relim()
        self.axes.autoscale_view()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    _connect.add_arguments(parser)
    parser.add_argument("--interval", type=float, default=0.25, help="seconds between readings (default 0.25)")
    parser.add_argument("--duration", type=float, default=0, help="seconds to run (default: until closed)")
    parser.add_argument("--step", type=float, help="first set channel 1's target to this, °C, and switch it on")
    parser.add_argument("--save", metavar="PNG", help="draw without a window and save the plot at the end")
    args = parser.parse_args()

    try:
        import matplotlib
    except ImportError:
        if sys.prefix != sys.base_prefix:  # a virtual environment, which does not see Debian's packages
            print("this example needs matplotlib, which this virtual environment does not see: make the "
                  "environment with 'python3 -m venv --system-site-packages DIR' to use Debian's "
                  "python3-matplotlib (apt install python3-matplotlib), or install matplotlib into it",
                  file=sys.stderr)
        else:
            print("this example needs matplotlib (Debian: apt install python3-matplotlib)", file=sys.stderr)
        return 1
    if args.save:
        matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    with _connect.connect(args) as controller:
        plot = Plot(plt, f"RZ740 {controller.name}")
        if args.step is not None:
            controller.ch1.target_temperature = args.step
            controller.ch1.enable()
        if not args.save:
            plt.ion()
            plt.show()
        start = time.monotonic()
        try:
            while not args.duration or time.monotonic() - start <= args.duration:
                if not args.save and not plt.fignum_exists(plot.figure.number):
                    break  # the window was closed
                plot.add(time.monotonic() - start, controller.monitor())
                if args.save:
                    time.sleep(args.interval)
                else:
                    plt.pause(args.interval)
        except KeyboardInterrupt:
            pass
    if args.save:
        plot.figure.tight_layout()
        plot.figure.savefig(args.save, dpi=100)
        print(f"saved {args.save}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
