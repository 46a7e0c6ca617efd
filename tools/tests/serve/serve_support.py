"""Starting rz740ctl serve on a bench of simulated controllers, for the dashboard's tests,
and a small WebSocket client of its event stream (the standard library has none)."""
import base64
import http.client
import json
import os
import re
import signal
import socket
import struct
import subprocess
import threading
import time

PROGRAM = os.environ.get("RZ740CTL_PROGRAM", "rz740ctl")


def write_bench(directory, count=2, state_files=True, faults=None):
    """A bench of `count` emulated controllers SIM00001... on COM5...; returns its path."""
    ports = []
    for n in range(1, count + 1):
        emulator = {"noise": 0}
        if state_files:
            emulator["stateFile"] = os.path.join(directory, f"state{n}.json")
        if faults and n in faults:
            emulator["faults"] = faults[n]
        ports.append({"port": f"COM{n + 4}", "line": "emulator", "emulator": emulator,
                      "usb": {"vendorId": "1a2b", "productId": "3c4d", "manufacturer": "Quorvane",
                              "product": "RZ740 Temperature Controller", "serialNumber": f"SIM{n:05d}"}})
    path = os.path.join(directory, "bench.json")
    with open(path + ".new", "w") as f:
        json.dump({"emulator": {"speed": 10}, "serialPorts": ports}, f)
    os.replace(path + ".new", path)
    return path


def environment(directory):
    env = dict(os.environ)
    env["XDG_RUNTIME_DIR"] = directory  # never the user's own simulated controller
    env.pop("RZ740_SIM_BENCH", None)
    return env


class Dashboard:
    """A running `rz740ctl --sim BENCH serve`; its address and token as printed."""

    def __init__(self, directory, bench, *options, rate="10", listen="127.0.0.1:0", device=None, env=None):
        self.directory = directory
        self.bench = bench
        self.process = subprocess.Popen(
            [PROGRAM, "--sim", bench, *(["--device", device] if device else []), "serve", "--listen", listen, "--rate", rate, *options],
            stdout=subprocess.PIPE, stderr=open(os.path.join(directory, "serve.err"), "w"), text=True,
            env={**environment(directory), **(env or {})})
        self.lines = []
        self.token = None
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("rz740ctl serve ended: " + self.errors())
            self.lines.append(line)
            if line.startswith("token ("):
                self.token = line.split(":", 1)[1].strip()
            if line.startswith("Ctrl-C"):
                break
        match = re.search(r"http://([^/]+)/", self.lines[0])
        self.hostport = match.group(1)
        self.host, self.port = self.hostport.rsplit(":", 1)
        self.host = self.host.strip("[]")
        self.origin = "http://" + self.hostport

    def figures(self):
        """(resident memory in MB, open descriptors) of the server process."""
        with open(f"/proc/{self.process.pid}/status") as f:
            rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
        return rss / 1024, len(os.listdir(f"/proc/{self.process.pid}/fd"))

    def errors(self):
        """What the server wrote on standard error."""
        with open(os.path.join(self.directory, "serve.err")) as f:
            return f.read()

    def request(self, method, path, body=None, headers=None, token=True, timeout=10):
        """(status, parsed JSON or text, response headers)."""
        h = dict(headers or {})
        if token and self.token and "Authorization" not in h:
            h["Authorization"] = "Bearer " + self.token
        if method == "POST" and body is not None and not isinstance(body, (bytes, str)):
            body = json.dumps(body)
            h.setdefault("Content-Type", "application/json")
            h.setdefault("Origin", self.origin)
        c = http.client.HTTPConnection(self.host, int(self.port), timeout=timeout)
        try:
            c.request(method, path, body=body, headers=h)
            try:
                r = c.getresponse()
            except ConnectionError as e:
                raise ConnectionError(f"{e}; the server {'runs' if self.process.poll() is None else 'ended'}; "
                                      f"its errors: {self.errors()}") from e
            data = r.read().decode()
            kind = r.getheader("Content-Type", "")
            return r.status, json.loads(data) if kind.startswith("application/json") else data, dict(r.getheaders())
        finally:
            c.close()

    def get(self, path, **kw):
        return self.request("GET", path, **kw)

    def post(self, path, body, **kw):
        return self.request("POST", path, body, **kw)

    def wait_online(self, count, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            status, body, _ = self.get("/api/controllers")
            if status == 200 and sum(c["state"] == "online" for c in body) >= count:
                return body
            time.sleep(0.1)
        raise AssertionError(f"{count} controllers not online: {body}")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        try:
            out, err = self.process.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise
        return self.process.returncode, out, err


class EventSocket:
    """A WebSocket client of /api/events. It answers the server's pings as it reads, as a browser
    does; with `reader=True` a thread of its own keeps reading (and throws the events away)."""

    def __init__(self, dashboard, backlog=0, token=True, protocols=("rz740.events",), headers=None,
                 timeout=20, source="127.0.0.1", reader=False, query=None):
        self.sock = socket.create_connection((dashboard.host, int(dashboard.port)), timeout=timeout,
                                             source_address=(source, 0) if source else None)
        lines = [f"GET /api/events?{query or f'backlog={backlog}'} HTTP/1.1", f"Host: {dashboard.hostport}",
                 "Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Version: 13",
                 "Sec-WebSocket-Key: " + base64.b64encode(os.urandom(16)).decode()]
        offered = list(protocols)
        if token and dashboard.token:
            offered.append("rz740.token." + dashboard.token)
        if offered:
            lines.append("Sec-WebSocket-Protocol: " + ", ".join(offered))
        lines += [f"{k}: {v}" for k, v in (headers or {}).items()]
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        self.buffer = b""
        head = self._until(b"\r\n\r\n").decode(errors="replace")
        self.status = int(head.split(" ", 2)[1])
        self.headers = {l.split(":", 1)[0].lower(): l.split(":", 1)[1].strip() for l in head.split("\r\n")[1:] if ":" in l}
        self.body = None
        if self.status != 101:
            length = int(self.headers.get("content-length", 0))
            self.body = json.loads(self._exactly(length)) if length else None
        self.pending = []
        if reader and self.status == 101:
            threading.Thread(target=self._drain, daemon=True).start()

    def _until(self, marker):
        while marker not in self.buffer:
            data = self.sock.recv(65536)
            if not data:
                raise ConnectionError("the server closed the connection")
            self.buffer += data
        head, self.buffer = self.buffer.split(marker, 1)
        return head

    def _exactly(self, n):
        while len(self.buffer) < n:
            data = self.sock.recv(65536)
            if not data:
                raise ConnectionError("the server closed the connection")
            self.buffer += data
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def send_frame(self, opcode, payload=b""):
        """A masked frame, as a client must send."""
        mask = os.urandom(4)
        n = len(payload)
        head = bytes([0x80 | opcode]) + (bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + struct.pack(">H", n))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def message(self):
        """The next text message; pings are answered on the way. None when the server closed."""
        parts = []
        while True:
            try:
                b0, b1 = self._exactly(2)
            except (ConnectionError, OSError):
                return None
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._exactly(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._exactly(8))[0]
            payload = self._exactly(n)
            opcode = b0 & 0x0F
            if opcode == 9:
                self.send_frame(10, payload)
            elif opcode == 8:
                return None
            elif opcode in (0, 1):
                parts.append(payload)
                if b0 & 0x80:
                    return b"".join(parts).decode()

    def events(self, count):
        """The next `count` events, parsed."""
        while len(self.pending) < count:
            text = self.message()
            assert text is not None, "the stream ended"
            self.pending += [json.loads(line) for line in text.splitlines() if line]
        out, self.pending = self.pending[:count], self.pending[count:]
        return out

    def _drain(self):
        while self.message() is not None:
            pass

    def close(self):
        self.sock.close()


def events(dashboard, count, backlog=0, timeout=20):
    """The first `count` events of a stream, parsed."""
    stream = EventSocket(dashboard, backlog=backlog, timeout=timeout)
    try:
        assert stream.status == 101, (stream.status, stream.body)
        assert stream.headers.get("sec-websocket-protocol") == "rz740.events"
        return stream.events(count)
    finally:
        stream.close()


def ctl(directory, bench, *args):
    """Runs rz740ctl on the same bench; returns its standard output."""
    r = subprocess.run([PROGRAM, "--sim", bench, *args], capture_output=True, text=True,
                       env=environment(directory), timeout=60)
    assert r.returncode == 0, r.stderr
    return r.stdout.strip()
