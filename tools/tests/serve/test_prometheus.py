"""A real Prometheus (Debian's) scrapes rz740ctl serve every second, with the scrape config and
the alert rules of docs/DASHBOARD.md: its query API follows a target step made with
`rz740ctl --sim set`, shows an error bit injected through the bench as 1, and fires the alert."""
import json
import os
import re
import shutil
import socket
import subprocess
import time
import urllib.parse
import urllib.request

import pytest

from serve_support import Dashboard, ctl, write_bench

PROMETHEUS = shutil.which("prometheus")
DOCS = os.path.join(os.path.dirname(__file__), "..", "..", "..", "docs", "DASHBOARD.md")


def documented(first_line):
    """The fenced block of docs/DASHBOARD.md that starts with `first_line`."""
    text = open(DOCS).read()
    for block in re.findall(r"```yaml\n(.*?)```", text, re.S):
        if block.startswith(first_line):
            return block
    raise AssertionError(f"docs/DASHBOARD.md has no yaml block starting with {first_line!r}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Prometheus:
    def __init__(self, directory, target, token_file):
        scrape = documented("# prometheus.yml")
        scrape = scrape.replace("127.0.0.1:8740", target).replace("/etc/prometheus/rz740.token", token_file)
        scrape = scrape.replace("rz740-alerts.yml", os.path.join(directory, "rz740-alerts.yml"))
        scrape = re.sub(r"scrape_interval: \S+", "scrape_interval: 1s", scrape)
        with open(os.path.join(directory, "prometheus.yml"), "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n" + scrape)
        with open(os.path.join(directory, "rz740-alerts.yml"), "w") as f:
            f.write(documented("# rz740-alerts.yml"))
        self.log = open(os.path.join(directory, "prometheus.log"), "w")
        for _ in range(5):  # a port taken meanwhile by another program: another one
            self.address = f"127.0.0.1:{free_port()}"
            self.process = subprocess.Popen(
                [PROMETHEUS, "--config.file=" + os.path.join(directory, "prometheus.yml"),
                 "--storage.tsdb.path=" + os.path.join(directory, "data"), "--web.listen-address=" + self.address],
                stdout=self.log, stderr=subprocess.STDOUT)
            if self.wait_ready():
                return
            self.stop()
        raise AssertionError("prometheus did not start: " + open(self.log.name).read()[-2000:])

    def wait_ready(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                with urllib.request.urlopen(f"http://{self.address}/-/ready", timeout=2) as r:
                    if r.status == 200:
                        return True
            except OSError:
                time.sleep(0.2)
        return False

    def api(self, path, **query):
        url = f"http://{self.address}/api/v1/{path}?" + urllib.parse.urlencode(query)
        with urllib.request.urlopen(url, timeout=5) as r:
            body = json.load(r)
        assert body["status"] == "success", body
        return body["data"]

    def value(self, expr):
        """The single value of an instant query, or None while there is none."""
        result = self.api("query", query=expr)["result"]
        return float(result[0]["value"][1]) if len(result) == 1 else None

    def wait(self, what, check, timeout=40):
        deadline = time.monotonic() + timeout
        while True:
            got = check()
            if got:
                return got
            assert time.monotonic() < deadline, f"timed out waiting for {what}; targets: {self.api('targets')}"
            time.sleep(0.5)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


@pytest.fixture
def prometheus_and_dashboard(tmp_path):
    if PROMETHEUS is None:
        pytest.skip("prometheus is not installed (Debian package prometheus); the metrics test did not run")
    directory = str(tmp_path)
    token_file = os.path.join(directory, "token")
    d = Dashboard(directory, write_bench(directory), "--token-file", token_file)
    d.token = open(token_file).read().strip()
    p = None
    try:
        d.wait_online(2)
        p = Prometheus(directory, d.hostport, token_file)
        yield p, d
    finally:
        if p:
            p.stop()
        d.stop()


def test_prometheus_follows_a_target_step_and_an_injected_error_bit(prometheus_and_dashboard):
    p, d = prometheus_and_dashboard
    actual = 'rz740_temperature_celsius{serial="SIM00001",channel="1"}'
    start = p.wait("the first scrape", lambda: p.value(actual))
    assert p.value('rz740_up{serial="SIM00001"}') == 1
    ctl(d.directory, d.bench, "set", "enable", "1")
    ctl(d.directory, d.bench, "set", "target", str(round(start + 8)))
    p.wait("the target step", lambda: p.value('rz740_target_temperature_celsius{serial="SIM00001",channel="1"}') == round(start + 8))
    p.wait("the temperature to follow it", lambda: (p.value(actual) or 0) > start + 3)

    sensor_open = 'rz740_error_bit{serial="SIM00002",bit="channel 1 sensor open"}'
    assert p.value(sensor_open) == 0
    write_bench(d.directory, faults={2: ["error 0x04"]})
    p.wait("the error bit", lambda: p.value(sensor_open) == 1)
    alert = p.wait("the documented alert to fire", lambda: [
        a for a in p.api("alerts")["alerts"] if a["state"] == "firing" and a["labels"].get("serial") == "SIM00002"])
    assert alert[0]["labels"]["bit"] == "channel 1 sensor open"
    assert p.value('rz740_error_bit{serial="SIM00001",bit="channel 1 sensor open"}') == 0
