#!/usr/bin/python3
"""Load on rz740ctl serve: N simulated controllers, M clients reading the event
stream (plus one that stops reading), for a few seconds. Reports what each
client received, gaps, latency and the poll rate that the server held.

    load_test.py [--controllers 16] [--clients 20] [--seconds 5] [--rate 10]

As a pytest test it runs the same load for 4 seconds and checks that nothing
was dropped and the poll rate held.
"""
import argparse
import http.client
import json
import os
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import Dashboard, EventSocket, write_bench  # noqa: E402


class Client(threading.Thread):
    """One browser's event stream: every sample's (device, seq) and its delay."""

    def __init__(self, dashboard, until, source):
        super().__init__(daemon=True)
        self.dashboard, self.until, self.source = dashboard, until, source
        self.seqs, self.delays, self.bytes, self.error = {}, [], 0, None

    def run(self):
        try:
            stream = EventSocket(self.dashboard, timeout=30, source=self.source)
            assert stream.status == 101, stream.status
            while time.monotonic() < self.until:
                text = stream.message()
                if text is None:
                    raise RuntimeError("the stream ended")
                arrived = time.time()
                self.bytes += len(text)
                for line in text.splitlines():
                    e = json.loads(line)
                    if e["type"] == "sample" and e["poll"] != "lost":
                        self.delays.append(arrived - e["time"])
                        self.seqs.setdefault(e["device"], []).append(e["seq"])
            stream.close()
        except Exception as e:  # reported by the caller
            self.error = repr(e)


def run_load(controllers, clients, seconds, rate):
    with tempfile.TemporaryDirectory() as directory:
        bench = write_bench(directory, count=controllers, state_files=False)
        d = Dashboard(directory, bench, rate=str(rate))
        try:
            d.wait_online(controllers)
            # A client that opens its stream and never reads: it must slow nobody.
            stalled = EventSocket(d, backlog=600, source="127.0.0.9")
            before = {c["name"]: c["polls"] for c in d.get("/api/controllers")[1]}
            start = time.monotonic()
            # Spread over a few client addresses, as the streams of one address are capped.
            readers = [Client(d, start + seconds, f"127.0.0.{2 + i % 4}") for i in range(clients)]
            for r in readers:
                r.start()
            for r in readers:
                r.join(seconds + 30)
            elapsed = time.monotonic() - start
            after = d.get("/api/controllers")[1]
            stalled.close()
        finally:
            d.stop()
    polled = {c["name"]: c["polls"] - before[c["name"]] for c in after}
    gaps = sum(1 for r in readers for s in r.seqs.values() for a, b in zip(s, s[1:]) if b != a + 1)
    received = sum(len(s) for r in readers for s in r.seqs.values())
    delays = sorted(x for r in readers for x in r.delays)
    return {
        "controllers": controllers, "clients": clients, "seconds": round(elapsed, 2), "rate": rate,
        "errors": [r.error for r in readers if r.error],
        "devices_per_client": min(len(r.seqs) for r in readers),
        "poll_rate_min": round(min(polled.values()) / elapsed, 2),
        "poll_rate_mean": round(sum(polled.values()) / len(polled) / elapsed, 2),
        "late_polls": sum(c["late"] for c in after),
        "samples_received": received,
        "events_per_second": round(received / elapsed),
        "megabytes_per_second": round(sum(r.bytes for r in readers) / elapsed / 1e6, 2),
        "gaps": gaps,
        "delay_p50_ms": round(1000 * delays[len(delays) // 2], 1) if delays else None,
        "delay_p99_ms": round(1000 * delays[int(len(delays) * 0.99)], 1) if delays else None,
    }


def test_sixteen_controllers_and_twenty_streams():
    figures = run_load(controllers=16, clients=20, seconds=4, rate=10)
    print(json.dumps(figures, indent=1))
    assert figures["errors"] == []
    assert figures["devices_per_client"] == 16
    assert figures["gaps"] == 0
    # Generous: a loaded machine may start a little late, but the polling keeps its pace.
    assert figures["poll_rate_min"] >= 0.7 * 10


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--controllers", type=int, default=16)
    parser.add_argument("--clients", type=int, default=20)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--rate", type=float, default=10)
    a = parser.parse_args()
    print(json.dumps(run_load(a.controllers, a.clients, a.seconds, a.rate), indent=1))
