#!/usr/bin/env python3
"""The soak: a logger reads a controller emulated by rz740-emulator while faults
are injected on a schedule; then every row the logger marked as read is
checked against the emulator's own record of what it answered to which
command (rz740-emulator --record).

A row is *right* when the emulator's record holds one reading of the row's
queries, sent in order after the row before it and before the row's own time
(a millisecond's slack either side), whose answers are the logged values. An
ok row without one is *wrong*, of one of two kinds:
  - it holds another command's answer: the failure this soak exists to catch;
  - its only wrong values are unsolicited bytes the emulator sent (a "stale"
    fault) that read as a well-formed number: no host can tell those from an
    answer when they arrive while it waits; they are counted apart.
Rows the logger marked as lost are not checked.

The logger is a command line with {bench}, {device} and {log} in it, and a log
format that says how rows, their times and their values are read (FORMATS
below). The default is `rz740ctl monitor --csv`. Another front end's reader
adds a format (its row's queries and how each value follows from the
emulator's reply) and passes its own command with --logger and --format.

  soak.py --rz740ctl PATH --emulator PATH --scenario ci        (the suite's short run)
  soak.py ... --scenario repro        (always delay 50; one unsolicited "99.9" at 4 s; 60 rows)
  soak.py ... --scenario mixed --seconds 240 --seed 7         (random faults, for a long run)

Exit status: 0 when no row holds another command's answer, the unsolicited
rows are at most the unsolicited pieces sent, and enough rows were read;
1 otherwise; 2 on a usage or start-up problem.
"""
import argparse
import csv
import datetime
import json
import os
import random
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SERIAL = "SOAK0001"


# ---- the emulator and its record ---------------------------------------------------

_ESCAPE = re.compile(r"\\(x[0-9A-Fa-f]{2}|[rnt\\])")


def unescape(text):
    """The fault language's escapes (as the record writes them) back to bytes, as str."""
    def one(m):
        code = m.group(1)
        return {"r": "\r", "n": "\n", "t": "\t", "\\": "\\"}.get(code) or chr(int(code[1:], 16))
    return _ESCAPE.sub(one, text)


class Emulator:
    """rz740-emulator with a record file and a link that follows it across unplug and plug."""

    def __init__(self, program, directory, faults=()):
        self.record = os.path.join(directory, "record.tsv")
        self.link = os.path.join(directory, "controller")
        args = [program, "--serial", SERIAL, "--noise", "0", "--record", self.record, "--link", self.link]
        for fault in faults:
            args += ["--fault", fault]
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = []
        self.path = self.process.stdout.readline().strip()
        if not self.path.startswith("/dev/"):
            raise RuntimeError("rz740-emulator printed no terminal path: %r" % self.path)
        threading.Thread(target=self._collect, daemon=True).start()
        self.injected = []  # (unix seconds, fault line)

    def _collect(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def inject(self, fault):
        self.injected.append((time.time(), fault))
        self.process.stdin.write(fault + "\n")
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def answers(self):
        """The record: dicts with unix_ms, event, command, reply, sent."""
        entries = []
        with open(self.record) as f:
            for line in f:
                if line.startswith("#") or not line.strip():
                    continue
                fields = line.rstrip("\n").split("\t")
                if len(fields) != 6:
                    raise RuntimeError("a record line of %d fields: %r" % (len(fields), line))
                entries.append({"unix_ms": int(fields[1]), "event": fields[2], "command": unescape(fields[3]),
                                "reply": unescape(fields[4]), "sent": unescape(fields[5])})
        return entries


def write_bench(directory, link):
    bench = {"serialPorts": [{"port": "COM7", "usb": {"vendorId": "1a2b", "productId": "3c4d",
                                                       "manufacturer": "Quorvane",
                                                       "product": "RZ740 Temperature Controller",
                                                       "serialNumber": SERIAL},
                              "line": {"path": link}}]}
    path = os.path.join(directory, "bench.json")
    with open(path, "w") as f:
        json.dump(bench, f)
    return path


# ---- how values follow from the emulator's replies ---------------------------------

_FLOAT = re.compile(r"\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?")
_INT = re.compile(r"\s*[-+]?\d+")


def reply_text(reply):
    return reply.split(">", 1)[0]


def as_float(reply):
    """The number the library reads from a float query's reply (atof rules), or None."""
    m = _FLOAT.match(reply_text(reply))
    return float(m.group(0)) if m else None


def as_int(reply):
    m = _INT.match(reply_text(reply))
    return int(m.group(0)) if m else None


def milli_to_unit(reply):
    value = as_int(reply)
    return None if value is None else value / 1000.0


# ---- log formats -------------------------------------------------------------------

class MonitorCsv:
    """rz740ctl monitor --csv: one row per reading of both channels, four getters each."""
    # (column, query, the value the column holds for the emulator's reply)
    COLUMNS = []
    for ch in (1, 2):
        COLUMNS += [("ch%d_actual_c" % ch, "TACT%d?" % ch, as_float),
                    ("ch%d_target_c" % ch, "TSET%d?" % ch, as_float),
                    ("ch%d_current_a" % ch, "CURR%d?" % ch, milli_to_unit),
                    ("ch%d_voltage_v" % ch, "VOLT%d?" % ch, as_float)]
    QUERIES = [query for _, query, _ in COLUMNS]
    TOLERANCE = 0.0015  # three decimals in the log, and a float in between

    @staticmethod
    def logger(rz740ctl, interval):
        return [rz740ctl, "--sim", "{bench}", "-d", "{device}", "--reply-timeout", "1", "monitor",
                "--interval", str(interval), "--csv", "{log}", "--max-failures", "1000000"]

    @classmethod
    def rows(cls, path):
        """Dicts with unix_ms, ok, values {column: float}."""
        with open(path) as f:
            lines = [line for line in f if not line.startswith("#")]
        out = []
        for r in csv.DictReader(lines):
            stamp = datetime.datetime.strptime(r["timestamp"], "%Y-%m-%dT%H:%M:%S.%fZ")
            unix_ms = int(stamp.replace(tzinfo=datetime.timezone.utc).timestamp() * 1000 + 0.5)
            ok = r["reading"] == "ok"
            values = {c: float(r[c]) for c, _, _ in cls.COLUMNS} if ok else {}
            out.append({"unix_ms": unix_ms, "ok": ok, "values": values})
        return out

    @classmethod
    def check(cls, row, reading, unsolicited):
        """The wrong values of an ok row against one reading (the answers to the row's
        queries, in the order sent), and how many of them are an unsolicited number."""
        if [a["command"] for a in reading] != cls.QUERIES:
            return ["the queries %s, not %s" % ([a["command"] for a in reading], cls.QUERIES)], 0
        answers = dict(zip(cls.QUERIES, reading))  # one query may answer several columns
        wrong, stale = [], 0
        for column, query, value_of in cls.COLUMNS:
            answer = answers[query]
            expected = value_of(answer["reply"]) if answer["sent"] else None
            logged = row["values"][column]
            if expected is not None and abs(logged - expected) <= cls.TOLERANCE:
                continue
            wrong.append("%s logged %.3f, the emulator answered %s with %r (sent %r)"
                         % (column, logged, query, answer["reply"], answer["sent"]))
            if any(u is not None and abs(logged - u) <= cls.TOLERANCE for u in unsolicited):
                stale += 1
        return wrong, stale


FORMATS = {"monitor-csv": MonitorCsv}


# ---- the schedules -----------------------------------------------------------------

DELAY = "always delay 50"  # every reply 50 ms late: a reading of eight getters outlasts the interval


def schedule(scenario, seconds, seed):
    """(start faults, [(at seconds, fault line)], run seconds)."""
    if scenario == "repro":
        return [DELAY], [(4.0, "stale 99.9\\r>")], seconds or 26.0
    if scenario == "ci":
        return [DELAY], [
            (3.0, "stale 99.9\\r>"),
            (6.0, "garbage xyz"),
            (8.0, "stale 99.9\\r>"),
            (10.0, "always split 3 15"), (13.0, "clear"), (13.0, DELAY),
            (15.0, "delay 1500"),  # beyond the 1 s reply time-out: the reply comes late
            (19.0, "undefined"),
            (21.0, "stale 99.9\\r>"),
            (24.0, "unplug"), (25.0, "plug"),
        ], seconds or 28.0
    if scenario == "mixed":
        rng = random.Random(seed)
        run = seconds or 240.0
        events, t, persistent = [], 2.0, True
        while t < run - 8:
            kind = rng.choice(["stale", "stale", "garbage", "split", "late", "undefined", "pace", "burst"])
            if kind == "stale":
                events.append((t, "stale 99.9\\r>"))
            elif kind == "garbage":
                events.append((t, "garbage xyz"))
            elif kind == "split":
                events.append((t, "split %d %d" % (rng.randint(2, 5), rng.randint(5, 40))))
            elif kind == "late":
                events.append((t, "delay 1500"))
            elif kind == "undefined":
                events.append((t, "undefined"))
            elif kind == "pace" and persistent:  # replies on time again: the line falls quiet between rows
                events += [(t, "clear")]
                persistent = False
            elif kind == "burst" and not persistent:
                events.append((t, DELAY))
                persistent = True
            t += rng.uniform(1.5, 4.0)
        events += [(run - 6, "unplug"), (run - 5, "plug")]
        return [DELAY], events, run
    raise SystemExit("unknown scenario " + scenario)


# ---- one run -----------------------------------------------------------------------

def run(args):
    fmt = FORMATS[args.format]
    start_faults, events, seconds = schedule(args.scenario, args.seconds, args.seed)
    keep = args.keep
    directory = keep or tempfile.mkdtemp(prefix="rz740-soak-")
    os.makedirs(directory, exist_ok=True)
    os.chmod(directory, 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=directory)
    emulator = Emulator(args.emulator, directory, start_faults)
    log = os.path.join(directory, "log")
    logger = None
    try:
        bench = write_bench(directory, emulator.link)
        # Distinct readings: channel 1 heats towards 31.5, channel 2 cools towards 12.3.
        for setting in (["set", "target", "31.5", "-c", "1"], ["set", "target", "12.3", "-c", "2"],
                        ["set", "enable", "1", "-c", "1"], ["set", "enable", "1", "-c", "2"]):
            subprocess.run([args.rz740ctl, "--sim", bench, "-d", SERIAL] + setting, env=env, check=True,
                           stdout=subprocess.DEVNULL)
        template = shlex.split(args.logger) if args.logger else fmt.logger(args.rz740ctl, args.interval)
        command = [part.format(bench=bench, device=SERIAL, log=log) for part in template]
        began = time.time()
        logger = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        for at, fault in events:
            time.sleep(max(0.0, began + at - time.time()))
            emulator.inject(fault)
        time.sleep(max(0.0, began + seconds - time.time()))
    finally:
        if logger:
            logger.send_signal(signal.SIGINT)
            try:
                logger.wait(15)
            except subprocess.TimeoutExpired:
                logger.kill()
                logger.wait()
        emulator.stop()
    status = report(fmt, fmt.rows(log), emulator.answers(), int(began * 1000), emulator, directory, args)
    if status == 0 and not keep:
        shutil.rmtree(directory, ignore_errors=True)
    return status


SLACK_MS = 1  # the host's and the emulator's clocks tick the same wall clock, in whole milliseconds


def readings(fmt, answers):
    """The record cut into readings: each starts at the row's first query; with its start time."""
    out = []
    for a in answers:
        if a["event"] != "answer" or a["command"] not in fmt.QUERIES:
            continue
        if a["command"] == fmt.QUERIES[0] or not out:
            out.append({"unix_ms": a["unix_ms"], "answers": []})
        out[-1]["answers"].append(a)
    return out


def report(fmt, rows, answers, began_ms, emulator, directory, args):
    checked = right = lost = other = stale_rows = 0
    first_wrong = []
    candidates = readings(fmt, [a for a in answers if a["unix_ms"] >= began_ms - SLACK_MS])
    unsolicited = [a for a in answers if a["event"] == "unsolicited"]
    cursor, previous = 0, began_ms
    for row in rows:
        low, high = previous - SLACK_MS, row["unix_ms"] + SLACK_MS
        previous = row["unix_ms"]
        if not row["ok"]:
            lost += 1
            continue
        checked += 1
        while cursor < len(candidates) and candidates[cursor]["unix_ms"] < low:
            cursor += 1
        span = [k for k in range(cursor, len(candidates)) if candidates[k]["unix_ms"] <= high]
        stray = [as_float(a["sent"]) for a in unsolicited if low <= a["unix_ms"] <= high]
        match = next((k for k in span if not fmt.check(row, candidates[k]["answers"], stray)[0]), None)
        if match is not None:
            right += 1
            cursor = match + 1
            continue
        # Judged against the last whole reading in its time, else the last one there.
        whole = [k for k in span if len(candidates[k]["answers"]) == len(fmt.QUERIES)]
        nearest = candidates[(whole or span)[-1]]["answers"] if span else []
        wrong, stale = fmt.check(row, nearest, stray)
        if stale == len(wrong):
            stale_rows += 1
        else:
            other += 1
            if len(first_wrong) < 5:
                first_wrong.append(wrong)
    unsolicited = len(unsolicited)
    # Once the line hangs up, the logger's port stays dead: those rows say nothing.
    hung_up = next((int(at * 1000) for at, fault in emulator.injected if fault == "unplug"), None)
    before = [row for row in rows if hung_up is None or row["unix_ms"] < hung_up]
    result = {"rows": len(rows), "ok": checked, "right": right, "lost": lost,
              "anotherCommandsAnswer": other, "unsolicitedValue": stale_rows,
              "unsolicitedSent": unsolicited, "faults": len(emulator.injected), "directory": directory}
    print(json.dumps(result))
    for wrong in first_wrong:
        print("  another command's answer: " + "; ".join(wrong))
    read_before = sum(1 for row in before if row["ok"])
    enough = read_before >= args.min_ok_share * len(before) and len(before) >= 10
    if not enough:
        print("  too few rows were read to tell anything (%d of %d ok before the hang-up)" % (read_before, len(before)))
    good = other == 0 and stale_rows <= unsolicited and enough
    return 0 if good else 1


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--rz740ctl", required=True)
    p.add_argument("--emulator", required=True, help="rz740-emulator (it must have --record)")
    p.add_argument("--scenario", default="ci", choices=["ci", "repro", "mixed"])
    p.add_argument("--seconds", type=float, default=0, help="run time (0: the scenario's own)")
    p.add_argument("--seed", type=int, default=1, help="of the mixed scenario's schedule")
    p.add_argument("--interval", type=float, default=0.2, help="seconds between the monitor's rows")
    p.add_argument("--logger", help="the logger's command line, with {bench}, {device} and {log}")
    p.add_argument("--format", default="monitor-csv", choices=sorted(FORMATS))
    p.add_argument("--min-ok-share", type=float, default=0.5,
                   help="ok rows needed, as a share of the rows before a hang-up")
    p.add_argument("--keep", help="a directory to keep the bench, the record and the log in")
    args = p.parse_args()
    try:
        return run(args)
    except (OSError, RuntimeError, subprocess.CalledProcessError) as e:
        print("soak: %s" % e, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
