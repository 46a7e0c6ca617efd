"""The command-line options the examples share: which library, which controller."""
from __future__ import annotations

import argparse

import rz740


def add_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--device", help="serial number or port of the controller (default: the first one)")
    parser.add_argument("--sim", nargs="?", const="", metavar="BENCH",
                        help="use the simulated library, with the built-in bench or the bench file BENCH")
    parser.add_argument("--library", help="path of the command library (default: found as the package finds it)")


def connect(args: argparse.Namespace) -> rz740.Controller:
    if args.sim is not None:
        library = rz740.simulated(args.sim or None, path=args.library)
    else:
        library = rz740.load_library(args.library)
    return library.open(args.device)
