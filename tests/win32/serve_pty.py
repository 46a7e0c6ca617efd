#!/usr/bin/env python3
"""Serves a Linux pseudo-terminal as a COM port of a wine prefix and runs a
command against it.

    serve_pty.py --prefix PREFIX --port com42 [--emulator CMD...] -- COMMAND...

The prefix's dosdevices/<port> link leads to the terminal, so that a Windows
program opens it as "COMnn" through the real Win32 serial calls. By default a
small scripted controller answers on the other end. With --emulator the given
program (rz740-emulator) makes and serves the terminal instead: "{link}" in its
arguments becomes the dosdevices link to create, and the first line it prints
is taken as the terminal's path. The command runs with RZ740_TEST_COM=COMnn in its
environment; its exit status is passed on.
"""
import argparse
import os
import shlex
import select
import subprocess
import sys
import threading
import time
import tty

SKIPPED = 77  # exit status for a test that cannot run here (CTest SKIP_RETURN_CODE)

# The scripted controller: command text (before its carriage return) -> reply.
REPLIES = {
    b"PING": b"PONG\r>",
    b"BIG": b"B" * 6000 + b"\r>",
    b"NOISE": b"noise without a prompt",
    b"ANGLE": b"12.5\r<",
    b"SPLIT": None,  # answered in two writes, see serve_scripted
}


def serve_scripted(master, stop):
    pending = b""
    while not stop.is_set():
        ready, _, _ = select.select([master], [], [], 0.05)
        if not ready:
            continue
        try:
            data = os.read(master, 4096)
        except OSError:
            continue  # the far end is closed for a moment (between opens)
        pending += data
        while b"\r" in pending:
            command, pending = pending.split(b"\r", 1)
            if command == b"SPLIT":
                os.write(master, b"first half ")
                stop.wait(0.3)
                os.write(master, b"second half\r>")
                continue
            reply = REPLIES.get(command, b"CMD_NOT_DEFINED\r>")
            os.write(master, reply)


def run_relaying_faults(command, env, emulator):
    """Runs command; its "@fault X" lines go to the emulator, the rest to our output."""
    child = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, text=True, errors="replace")
    for line in child.stdout:
        if line.startswith("@fault "):
            emulator.stdin.write(line[len("@fault "):].strip() + "\n")
            emulator.stdin.flush()
        else:
            sys.stdout.write(line)
            sys.stdout.flush()
    return child.wait()


def link_port(prefix, port, target):
    dosdevices = os.path.join(prefix, "dosdevices")
    os.makedirs(dosdevices, exist_ok=True)
    link = os.path.join(dosdevices, port.lower())
    if os.path.islink(link) or os.path.exists(link):
        os.remove(link)
    os.symlink(target, link)
    return link


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--port", required=True, help="dosdevices name, e.g. com42")
    parser.add_argument("--init", help="command that initialises the prefix first")
    parser.add_argument("--emulator", help="program serving the terminal, one shell word list ({link}: the link)")
    parser.add_argument("--relay-faults", action="store_true",
                        help='pass the command\'s "@fault ..." output lines to the emulator\'s input')
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")

    if args.init:
        subprocess.run(args.init, shell=True, check=True)

    stop = threading.Event()
    server = None
    emulator = None
    slave = None
    if args.emulator:
        link = os.path.join(args.prefix, "dosdevices", args.port.lower())
        os.makedirs(os.path.dirname(link), exist_ok=True)
        words = [w.replace("{link}", link) for w in shlex.split(args.emulator)]
        if not os.access(words[0], os.X_OK):
            print(f"serve_pty.py: no emulator program at {words[0]} (build the native preset first)")
            return SKIPPED
        emulator = subprocess.Popen(words, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        path = emulator.stdout.readline().strip()
        deadline = time.monotonic() + 10
        while path and not os.path.islink(link) and time.monotonic() < deadline:
            time.sleep(0.05)
        if not path or not os.path.islink(link):
            emulator.kill()
            print("serve_pty.py: the emulator did not serve a terminal", file=sys.stderr)
            return 1
    else:
        master, slave = os.openpty()
        tty.setraw(slave)  # no line editing, no CR/NL translation
        link = link_port(args.prefix, args.port, os.ttyname(slave))
        server = threading.Thread(target=serve_scripted, args=(master, stop), daemon=True)
        server.start()

    env = dict(os.environ, RZ740_TEST_COM=args.port.upper())
    try:
        if args.relay_faults and emulator:
            status = run_relaying_faults(command, env, emulator)
        else:
            status = subprocess.run(command, env=env).returncode
    finally:
        stop.set()
        if server:
            server.join(2)
        if emulator:
            emulator.terminate()
            try:
                emulator.wait(5)
            except subprocess.TimeoutExpired:
                emulator.kill()
        if os.path.islink(link):
            os.remove(link)
        if slave is not None:
            os.close(slave)
    return status


if __name__ == "__main__":
    sys.exit(main())
