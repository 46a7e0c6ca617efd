#!/usr/bin/env python3
"""Serves a Linux pseudo-terminal as a COM port of a wine prefix and runs a
command against it.

    serve_pty.py --prefix PREFIX --port com42 [--emulator CMD...] -- COMMAND...

The prefix's dosdevices/<port> link leads to the terminal, so that a Windows
program opens it as "COMnn" through the real Win32 serial calls. By default a
small scripted controller answers on the other end; with --emulator the given
program serves the terminal instead ("{pty}" in its arguments becomes the
terminal's path). The command runs with RZ740_TEST_COM=COMnn in its
environment; its exit status is passed on.
"""
import argparse
import os
import select
import subprocess
import sys
import threading
import tty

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
    parser.add_argument("--emulator", nargs="+", help="program serving the terminal ({pty}: its path)")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")

    if args.init:
        subprocess.run(args.init, shell=True, check=True)

    master, slave = os.openpty()
    tty.setraw(slave)  # no line editing, no CR/NL translation
    path = os.ttyname(slave)
    link = link_port(args.prefix, args.port, path)

    stop = threading.Event()
    server = None
    emulator = None
    if args.emulator:
        os.close(master)
        emulator = subprocess.Popen([a.replace("{pty}", path) for a in args.emulator])
    else:
        server = threading.Thread(target=serve_scripted, args=(master, stop), daemon=True)
        server.start()

    env = dict(os.environ, RZ740_TEST_COM=args.port.upper())
    try:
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
        os.remove(link)
        os.close(slave)
    return status


if __name__ == "__main__":
    sys.exit(main())
