"""Starting rz740ctl serve on a bench of simulated controllers, for the dashboard's tests."""
import http.client
import json
import os
import re
import signal
import subprocess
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

    def __init__(self, directory, bench, *options, rate="10", listen="127.0.0.1:0", device=None):
        self.directory = directory
        self.bench = bench
        self.process = subprocess.Popen(
            [PROGRAM, "--sim", bench, *(["--device", device] if device else []), "serve", "--listen", listen, "--rate", rate, *options],
            stdout=subprocess.PIPE, stderr=open(os.path.join(directory, "serve.err"), "w"), text=True,
            env=environment(directory))
        self.lines = []
        self.token = None
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("rz740ctl serve ended: " + self.errors())
            self.lines.append(line)
            if line.startswith("token"):
                self.token = line.split(":", 1)[1].strip()
            if line.startswith("Ctrl-C"):
                break
        match = re.search(r"http://([^/]+)/", self.lines[0])
        self.hostport = match.group(1)
        self.host, self.port = self.hostport.rsplit(":", 1)
        self.origin = "http://" + self.hostport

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


def events(dashboard, count, backlog=0, timeout=20, headers=None):
    """The first `count` events of a stream, parsed."""
    h = {"Authorization": "Bearer " + dashboard.token} if dashboard.token else {}
    h.update(headers or {})
    c = http.client.HTTPConnection(dashboard.host, int(dashboard.port), timeout=timeout)
    c.request("GET", f"/api/events?backlog={backlog}", headers=h)
    r = c.getresponse()
    assert r.status == 200, r.read()
    assert r.getheader("Content-Type").startswith("text/event-stream")
    out, block = [], []
    while len(out) < count:
        line = r.fp.readline().decode()
        assert line, "the stream ended"
        if line == "\n":
            data = "".join(l[6:] for l in block if l.startswith("data: "))
            if data:
                out.append(json.loads(data))
            block = []
        else:
            block.append(line)
    c.close()
    return out


def ctl(directory, bench, *args):
    """Runs rz740ctl on the same bench; returns its standard output."""
    r = subprocess.run([PROGRAM, "--sim", bench, *args], capture_output=True, text=True,
                       env=environment(directory), timeout=60)
    assert r.returncode == 0, r.stderr
    return r.stdout.strip()
