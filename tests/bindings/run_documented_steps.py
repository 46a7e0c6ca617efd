#!/usr/bin/env python3
"""Runs docs/WINDOWS.md's mono steps as they are written:
    run_documented_steps.py WINDOWS.md CHECKOUT LIBRARY_DIR...
In a fresh folder beside a link to the checkout's bindings/, it writes the
page's host.cs, runs the page's shell block with bash, and checks what the
program prints. The libraries are found through LD_LIBRARY_PATH (the
LIBRARY_DIRs), as the page says for a build tree. Exit status 1 on a
difference."""
import os
import re
import subprocess
import sys
import tempfile


def block_after(text, marker, language):
    """The fenced block of the language that follows the marker line."""
    start = text.index(marker)
    match = re.compile(r"^```" + language + r"\n(.*?)^```$", re.M | re.S).search(text, start)
    if match is None:
        raise SystemExit(f"no {language} block after {marker!r}")
    return match.group(1)


def main(page, checkout, *library_dirs):
    text = open(page, encoding="utf-8").read()
    host = block_after(text, "run_documented_steps.py compiles", "csharp")
    steps = block_after(text, "<!-- the steps -->", "sh")
    with tempfile.TemporaryDirectory(prefix="rz740-mono-steps-") as folder:
        os.symlink(os.path.join(checkout, "bindings"), os.path.join(folder, "bindings"))
        with open(os.path.join(folder, "host.cs"), "w", encoding="utf-8") as out:
            out.write(host)
        environment = {k: v for k, v in os.environ.items() if k != "RZ740_SIM_BENCH"}
        environment["LD_LIBRARY_PATH"] = os.pathsep.join(library_dirs)
        done = subprocess.run(["bash", "-euo", "pipefail", "-c", steps], cwd=folder, env=environment,
                              capture_output=True, text=True, timeout=300)
    print(f"$ {steps}{done.stdout}{done.stderr}", end="")
    if done.returncode != 0 or not re.fullmatch(r"SIM00001 channel 1: -?[0-9]+([.,][0-9]+)? degC\n", done.stdout):
        print(f"the steps gave exit status {done.returncode} and the output above")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
