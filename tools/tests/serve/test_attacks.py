"""Attacks on rz740ctl serve, each bounded in time and size and sent on loopback only. During
each one a client from another address is served; after it, the server's memory and open
descriptors are back at their plateau. Each attack is large enough that a server without the
limits fails it (buffering headers or bodies whole, or holding a thread per slow client)."""
import http.client
import os
import re
import signal
import socket
import threading
import time

import pytest

from serve_support import Dashboard, EventSocket, ctl, write_bench

MB = 1024 * 1024
TARGET = "/api/controllers/SIM00001/channels/1/target"


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    directory = tmp_path_factory.mktemp("attacks")
    env = {"RZ740_TRACE": str(directory / "trace.txt")}
    # AddressSanitizer (the asan build) keeps freed memory aside, 256 MB by default: a little, for a
    # plateau to show. A build without it ignores the variable.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=4",
                                                 "thread_local_quarantine_size_kb=64"]))
    d = Dashboard(str(directory), write_bench(str(directory)), "--allow-control", env=env)
    d.trace = directory / "trace.txt"
    d.wait_online(2)
    # The plateau: what the server holds once it has served a page, a stream and the API.
    for _ in range(3):
        assert probe(d)
    stream = EventSocket(d, backlog=60)
    stream.events(5)
    stream.close()
    time.sleep(0.5)
    d.plateau = d.figures()
    yield d
    d.stop()


def probe(d, source="127.0.0.2", timeout=5):
    """Whether a client from another address gets the controllers within `timeout` seconds."""
    c = http.client.HTTPConnection(d.host, int(d.port), timeout=timeout, source_address=(source, 0))
    try:
        c.request("GET", "/api/controllers", headers={"Authorization": "Bearer " + d.token})
        r = c.getresponse()
        r.read()
        return r.status == 200
    except OSError:
        return False
    finally:
        c.close()


def assert_back_to_plateau(d, timeout=15):
    """Descriptors back to the plateau (two spare) and memory within 20 MB of it."""
    rss0, fds0 = d.plateau
    deadline = time.monotonic() + timeout
    while True:
        rss, fds = d.figures()
        if fds <= fds0 + 2 and rss <= rss0 + 20:
            return
        assert time.monotonic() < deadline, f"memory {rss:.1f} MB (plateau {rss0:.1f}), descriptors {fds} (plateau {fds0})"
        time.sleep(0.2)


def raw(d, source="127.0.0.3", timeout=10):
    return socket.create_connection((d.host, int(d.port)), timeout=timeout, source_address=(source, 0))


def flood(sock, first, piece, limit):
    """Sends `first`, then `piece` over and over until `limit` bytes or the server stops taking them;
    returns (bytes sent, the status line answered or None)."""
    sent = 0
    try:
        sock.sendall(first)
        sent = len(first)
        while sent < limit:
            sock.sendall(piece)
            sent += len(piece)
    except OSError:
        pass
    try:
        head = sock.recv(200).decode(errors="replace")
    except OSError:
        head = ""
    sock.close()
    match = re.match(r"HTTP/1\.1 (\d+)", head)
    return sent, int(match.group(1)) if match else None


def in_threads(count, work):
    results = [None] * count

    def run(i):
        results[i] = work(i)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    return results


@pytest.mark.parametrize("attack", ["many header lines", "one endless header line"])
def test_headers_are_limited_before_anything_else(server, attack):
    # Four connections of 32 MB of headers each (a server that buffers them answers 200 and keeps
    # the memory); no Host or token check has run yet when the limit must hold.
    start = f"GET /api/controllers HTTP/1.1\r\nHost: {server.hostport}\r\n".encode()
    piece = b"X-Filler: " + b"y" * 1000 + b"\r\n" if attack == "many header lines" else b"a" * 65536
    first = start if attack == "many header lines" else start + b"X-Long: "
    results = in_threads(4, lambda i: flood(raw(server), first, piece, 32 * MB))
    assert probe(server)
    for sent, status in results:
        assert status in (431, None), status  # refused, or reset before the answer could be read
        assert sent < 16 * MB, f"the server kept reading: {sent / MB:.1f} MB sent"
    assert_back_to_plateau(server)


def test_chunked_bodies_are_limited(server):
    head = (f"POST {TARGET} HTTP/1.1\r\nHost: {server.hostport}\r\nOrigin: {server.origin}\r\n"
            f"Authorization: Bearer {server.token}\r\nContent-Type: application/json\r\n"
            "Transfer-Encoding: chunked\r\n\r\n").encode()
    chunk = b"10000\r\n" + b" " * 0x10000 + b"\r\n"
    before = ctl(server.directory, server.bench, "get", "target")
    results = in_threads(2, lambda i: flood(raw(server), head, chunk, 64 * MB))
    for sent, status in results:
        assert status in (413, None), status
        assert sent < 16 * MB, f"the server kept reading: {sent / MB:.1f} MB sent"
    assert ctl(server.directory, server.bench, "get", "target") == before
    assert probe(server)
    assert_back_to_plateau(server)


def test_slow_clients_hold_no_service(server):
    # 64 connections that send a byte of their head now and then: 32 are refused at once (the cap
    # per address), the rest are dropped when their 10 s are up; others are served all along.
    slow = [raw(server) for _ in range(64)]
    start = time.monotonic()
    for s in slow:
        s.setblocking(False)
    closed = [False] * len(slow)
    answered = probes = 0
    while not all(closed):
        assert time.monotonic() - start < 16, f"{closed.count(False)} slow connections still open"
        for i, s in enumerate(slow):
            if closed[i]:
                continue
            try:
                if s.recv(4096) == b"":
                    closed[i] = True
                    continue
            except BlockingIOError:
                pass
            except OSError:
                closed[i] = True
                continue
            try:
                s.send(b"GET / HTTP/1.1\r\n" if probes == 0 else b"X")
            except OSError:
                closed[i] = True
        probes += 1
        answered += probe(server)
        if time.monotonic() - start > 3:
            # By now the refused half is long gone, and the rest still drips.
            assert closed.count(True) >= 32
        time.sleep(0.5)
    elapsed = time.monotonic() - start
    assert answered == probes, f"{answered} of {probes} probes answered"
    assert elapsed >= 9, "dropped before their 10 s were up"
    for s in slow:
        s.close()
    assert_back_to_plateau(server)


def test_connections_are_capped_in_all_too(server):
    # 128 idle connections from four addresses (32 each, the cap per address) fill the total: a
    # fifth address is refused at once instead of waiting in a queue, and served once they close.
    idle = [raw(server, source=f"127.0.0.{20 + i // 32}") for i in range(128)]
    try:
        refused = raw(server, source="127.0.0.24")
        refused.settimeout(5)
        answer = refused.recv(200).decode(errors="replace")
        refused.close()
        assert answer.startswith("HTTP/1.1 503") and "too many connections" in answer, answer
    finally:
        for s in idle:
            s.close()
    deadline = time.monotonic() + 10
    while not probe(server, source="127.0.0.24"):
        assert time.monotonic() < deadline
        time.sleep(0.1)
    assert_back_to_plateau(server)


def test_stalled_streams_are_dropped_after_five_seconds(server):
    # 32 streams that never read (16 from each of two addresses) take every stream's place; a
    # stream that took nothing for 5 s is dropped, however much the kernel could still buffer.
    stalled = [EventSocket(server, backlog=600, source=f"127.0.0.{4 + i // 16}") for i in range(32)]
    assert all(s.status == 101 for s in stalled)
    assert EventSocket(server, source="127.0.0.2").status == 503
    start = time.monotonic()
    deadline = start + 12
    while True:
        fresh = EventSocket(server, source="127.0.0.2")
        if fresh.status == 101:
            break
        fresh.close()
        assert time.monotonic() < deadline, "the stalled streams were not dropped"
        time.sleep(0.25)
    assert time.monotonic() - start >= 3, "dropped before they had 5 s"
    assert fresh.events(3)  # a client that reads is served
    fresh.close()
    for s in stalled:
        s.close()
    assert probe(server)
    assert_back_to_plateau(server)


def test_reading_costs_the_controllers_nothing(server):
    # Read-only requests are answered from the readers' data: a flood of them makes no exchange
    # with a controller (the limits are read by the readers themselves, every 10 s).
    def limit_reads():
        return sum(1 for line in open(server.trace) if re.search(r'command="TM(IN|AX)', line))

    before = limit_reads()

    def flood_gets(i):
        c = http.client.HTTPConnection(server.host, int(server.port), timeout=10, source_address=(f"127.0.0.{10 + i}", 0))
        n, end = 0, time.monotonic() + 3
        while time.monotonic() < end:
            c.request("GET", "/api/controllers", headers={"Authorization": "Bearer " + server.token})
            r = c.getresponse()
            r.read()
            n += r.status == 200
        c.close()
        return n

    gets = sum(in_threads(8, flood_gets))
    reads = limit_reads() - before
    assert gets > 200
    assert reads <= 16, f"{reads} limit reads for {gets} requests"
    assert_back_to_plateau(server)


def test_ctrl_c_and_sigterm_stop_the_server_within_a_second_whatever_the_clients_do(tmp_path):
    for sig in (signal.SIGINT, signal.SIGTERM):
        # SIM00002 answers each command 2 s late: its reader is in a call when the signal comes.
        d = Dashboard(str(tmp_path), write_bench(str(tmp_path), faults={2: ["always delay 2000"]}))
        d.wait_online(1)
        hold = [raw(d, source="127.0.0.3") for _ in range(16)]  # heads never finished
        for s in hold:
            s.sendall(b"GET / HTTP/1.1\r\n")
        stalled = [EventSocket(d, backlog=600, source="127.0.0.4") for _ in range(8)]
        d.process.send_signal(sig)
        start = time.monotonic()
        d.process.wait(10)
        elapsed = time.monotonic() - start
        for s in hold + stalled:
            s.close()
        assert d.process.returncode == 0 and "stopped" in d.process.stdout.read()
        assert elapsed < 1, f"{signal.Signals(sig).name}: {elapsed:.2f} s to stop"
