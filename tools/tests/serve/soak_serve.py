#!/usr/bin/env python3
"""The soak (tests/soak/soak.py) under the dashboard's readers: rz740ctl serve polls a
controller emulated by rz740-emulator while faults come, and every poll it recorded as read,
in the CSV download and in the event stream alike, is checked against the emulator's own
record of what it answered to which command.

  soak_serve.py --rz740ctl PATH --emulator PATH [--scenario ci|repro|mixed] [--seconds S]

With --log-with: this file is also the logger that the soak starts (serve, the stream read
throughout, the CSV fetched when the soak ends it with SIGINT).
"""
import json
import os
import signal
import sys
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "soak"))

import soak  # noqa: E402

RATE = "10"  # a poll (two commands, 50 ms late each) takes as long as the period: commands back to back


def monitor_field(index, scale=1.0):
    """The value the library reads from field `index` of the monitor report, or None."""
    def value_of(reply):
        fields = soak.reply_text(reply).split(",")
        if len(fields) != 22:
            return None
        m = soak._FLOAT.fullmatch(fields[index])
        return float(m.group(0)) * scale if m else None
    return value_of


class ServeCsv(soak.MonitorCsv):
    """rz740ctl serve's recording: a row per poll, its readings from MONITOR? and ST?
    (checked against the emulator's record as rz740ctl monitor's rows are)."""
    QUERIES = ["MONITOR?", "ST?"]
    # (column, the query answering it, the value the column holds for that reply)
    COLUMNS = []
    for ch, base in ((1, 0), (2, 11)):
        COLUMNS += [("ch%d_actual_c" % ch, "MONITOR?", monitor_field(base)),
                    ("ch%d_target_c" % ch, "MONITOR?", monitor_field(base + 1)),
                    ("ch%d_current_a" % ch, "MONITOR?", monitor_field(base + 2, 0.001)),
                    ("ch%d_voltage_v" % ch, "MONITOR?", monitor_field(base + 6))]
    COLUMNS += [("error", "MONITOR?", monitor_field(9)), ("warning", "MONITOR?", monitor_field(10)),
                ("status", "ST?", soak.as_int)]
    TOLERANCE = 0.0015  # three decimals in the CSV

    @classmethod
    def rows(cls, path):
        """The CSV's rows, after checking that the stream carried the same polls with the same values."""
        import csv
        import datetime
        with open(path) as f:
            table = list(csv.DictReader(f))
        with open(path + ".stream") as f:
            stream = [json.loads(line) for line in f]
        assert len(stream) >= len(table) - 2, "the stream carried %d polls, the recording %d" % (len(stream), len(table))
        for row, event in zip(table, stream):
            assert row["poll"] == event["poll"], (row, event)
            for ch, c in zip((1, 2), event.get("channels", [])):
                for column, key in (("actual_c", "actual"), ("target_c", "target"), ("voltage_v", "voltage"),
                                    ("current_a", "current")):
                    assert abs(float(row["ch%d_%s" % (ch, column)]) - c[key]) <= cls.TOLERANCE, (row, event)
        out = []
        for r in table:
            stamp = datetime.datetime.strptime(r["timestamp"], "%Y-%m-%dT%H:%M:%S.%fZ")
            unix_ms = int(stamp.replace(tzinfo=datetime.timezone.utc).timestamp() * 1000 + 0.5)
            ok = r["poll"] != "lost"
            out.append({"unix_ms": unix_ms, "ok": ok, "values": {c: float(r[c]) for c, _, _ in cls.COLUMNS} if ok else {}})
        return out


def log_with(rz740ctl, bench, device, log):
    """The logger: serve, with the stream read throughout; on SIGINT the CSV is fetched and both written."""
    os.environ["RZ740CTL_PROGRAM"] = rz740ctl
    from serve_support import Dashboard, EventSocket
    directory = os.path.dirname(log)
    d = Dashboard(directory, bench, "--reply-timeout", "1", rate=RATE, device=device)
    polls = []
    stream = EventSocket(d, backlog=3600, timeout=60)

    def read():
        while True:
            text = stream.message()
            if text is None:
                return
            polls.extend(e for e in map(json.loads, text.splitlines()) if e["type"] == "sample")

    threading.Thread(target=read, daemon=True).start()
    stop = threading.Event()
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    time.sleep(0.3)  # the last polls' events
    request = urllib.request.Request(f"http://{d.hostport}/api/recording.csv", headers={"Host": d.hostport})
    with urllib.request.urlopen(request, timeout=30) as r, open(log, "wb") as f:
        f.write(r.read())
    with open(log + ".stream", "w") as f:
        for event in polls:
            f.write(json.dumps(event) + "\n")
    d.stop()


def main():
    if sys.argv[1:2] == ["--log-with"]:
        return log_with(*sys.argv[2:6])
    args = sys.argv[1:]
    rz740ctl = args[args.index("--rz740ctl") + 1]
    soak.FORMATS["serve-csv"] = ServeCsv
    # --reply-timeout before the verb is rz740ctl's; the rest is serve's.
    logger = f"{sys.executable} {os.path.abspath(__file__)} --log-with {rz740ctl} {{bench}} {{device}} {{log}}"
    sys.argv = [sys.argv[0], *args, "--format", "serve-csv", "--logger", logger]
    return soak.main()


if __name__ == "__main__":
    sys.exit(main())
