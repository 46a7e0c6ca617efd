#!/usr/bin/env python3
"""Sets a channel's target, switches it on, and waits until it is stable.

    python3 step_and_wait.py --sim --channel 1 --target 35 --tolerance 0.1 --hold 3
"""
from __future__ import annotations

import argparse
import sys

import _connect
import rz740


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    _connect.add_arguments(parser)
    parser.add_argument("--channel", type=int, default=1, choices=(1, 2))
    parser.add_argument("--target", type=float, required=True, help="target temperature, °C")
    parser.add_argument("--tolerance", type=float, default=0.1, help="°C (default 0.1)")
    parser.add_argument("--hold", type=float, default=5.0, help="seconds within the tolerance (default 5)")
    parser.add_argument("--timeout", type=float, default=120.0, help="seconds (default 120)")
    args = parser.parse_args()

    terminal = sys.stdout.isatty()  # one line that updates itself, or a line per reading

    def show(p: rz740.StabilityProgress) -> None:
        off = p.temperature - p.target_temperature
        if abs(off) > args.tolerance:
            state = f"{'heating' if off < 0 else 'cooling'}, {abs(off):.2f} °C to go"
        else:
            state = f"within {args.tolerance:g} °C for {p.stable_for:.1f} of {p.hold:g} s"
        line = f"{p.elapsed:6.1f} s  {p.temperature:7.2f} °C  target {p.target_temperature:.1f} °C  {state}"
        print("\r" + line if terminal else line, end="" if terminal else "\n", flush=True)

    with _connect.connect(args) as controller:
        channel = controller.channel(args.channel)
        channel.target_temperature = args.target
        channel.enable()
        try:
            temperature = channel.wait_until_stable(args.tolerance, args.hold, args.timeout, progress=show)
        except rz740.WaitTimeoutError as error:
            print(("\n" if terminal else "") + str(error), file=sys.stderr)
            return 2
    print(("\n" if terminal else "") + f"stable at {temperature:.2f} °C")
    return 0


if __name__ == "__main__":
    sys.exit(main())
