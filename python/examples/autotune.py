#!/usr/bin/env python3
"""Auto-tunes a channel's PID parameters with a progress bar; Ctrl-C stops
the run on the controller.

    python3 autotune.py --sim --channel 1 --apply
"""
from __future__ import annotations

import argparse
import sys

import _connect
import rz740

WIDTH = 40


def bar(report: rz740.AutotuneProgress) -> None:
    filled = WIDTH * report.percent // 100
    print(f"\r[{'#' * filled}{'.' * (WIDTH - filled)}] {report.percent:3d} %  {report.elapsed:5.1f} s",
          end="", flush=True)


def after_interrupt(channel: rz740.Channel) -> int:
    """autotune() has stopped the run on its way out; say so only once the controller does."""
    try:
        state = channel.autotune_state
    except rz740.RZ740Error as error:
        print(f"\ninterrupted; whether auto-tuning stopped is unknown: {error}", file=sys.stderr)
        return 1
    if state == rz740.AutotuneState.RUNNING:
        print("\ninterrupted, but the controller still reports auto-tuning as running: "
              "stop it with Channel.stop_autotune()", file=sys.stderr)
        return 1
    print("\nstopped; the channel keeps its PID parameters", file=sys.stderr)
    return 130


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    _connect.add_arguments(parser)
    parser.add_argument("--channel", type=int, default=1, choices=(1, 2))
    parser.add_argument("--apply", action="store_true", help="use the result as the channel's PID parameters")
    parser.add_argument("--timeout", type=float, default=None, help="seconds (default: no limit)")
    args = parser.parse_args()

    with _connect.connect(args) as controller:
        channel = controller.channel(args.channel)
        channel.enable()
        try:
            result = channel.autotune(bar, apply=args.apply, timeout=args.timeout)
        except KeyboardInterrupt:
            return after_interrupt(channel)
        except (rz740.AutotuneError, rz740.WaitTimeoutError) as error:
            print(f"\n{error}", file=sys.stderr)
            return 2
    print(f"\nP {result.p:g}  I {result.i:g}  D {result.d:g}  period {result.period:g} s"
          + ("  (applied)" if args.apply else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
