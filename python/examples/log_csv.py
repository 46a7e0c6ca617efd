#!/usr/bin/env python3
"""Logs both channels' readings to a CSV file (or standard output) until Ctrl-C
or --count readings.

    python3 log_csv.py --sim --interval 0.5 --count 20 --output readings.csv
"""
from __future__ import annotations

import argparse
import csv
import sys
import time

import _connect

COLUMNS = ["temperature_C", "target_C", "current_A", "voltage_V", "enabled"]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    _connect.add_arguments(parser)
    parser.add_argument("--interval", type=float, default=1.0, help="seconds between readings (default 1)")
    parser.add_argument("--count", type=int, default=0, help="readings to take (default: until Ctrl-C)")
    parser.add_argument("--output", help="CSV file to write (default: standard output)")
    args = parser.parse_args()

    out = open(args.output, "w", newline="") if args.output else sys.stdout
    writer = csv.writer(out)
    writer.writerow(["time_s"] + [f"ch{n}_{column}" for n in (1, 2) for column in COLUMNS])
    taken = 0
    with _connect.connect(args) as controller:
        start = time.monotonic()
        try:
            while not args.count or taken < args.count:
                report = controller.monitor()
                row = [f"{time.monotonic() - start:.3f}"]
                for ch in (report.ch1, report.ch2):
                    row += [f"{ch.temperature:.2f}", f"{ch.target_temperature:.1f}", f"{ch.current:.3f}",
                            f"{ch.voltage:.2f}", str(int(ch.enabled))]
                writer.writerow(row)
                out.flush()
                taken += 1
                time.sleep(args.interval)
        except KeyboardInterrupt:
            pass
    if out is not sys.stdout:
        out.close()
        print(f"{taken} readings written to {args.output}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
