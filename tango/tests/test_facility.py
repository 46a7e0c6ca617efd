"""A facility on one machine: five hosts, each a network namespace on one
bridge (private addresses inside the namespaces only, nothing routed out):
the database host (MariaDB, DataBaseds), three server hosts with an
rz740-tango of eight simulated controllers each, and a client host
(facility_client.py) that reads every attribute of all 24 devices by name
and follows their events while one server is killed and started again.

Needs root (for the namespaces); the namespaces, and every process in
them, are removed at the end, also when the test fails."""
from __future__ import annotations

import json
import os
import re
import selectors
import shutil
import subprocess
import time
from typing import Any, Dict, List

import pytest

import tango_database
from conftest import FAST, SERVER, SIM_LIBRARY, port_entry

tango = pytest.importorskip("tango")

SERVERS = 3
CONTROLLERS = 8
PREFIX = "rz740fac-"
SUBNET = "10.74.0."
DB_PORT = 20000                  # inside the database host's namespace: no other program there
RETRY_INTERVAL = 2               # the property's default
# Generous bounds for a loaded machine; the client's event system notices a
# restarted server by its heartbeat, every 10 s.
STEP_SECONDS = 90
# A device is back this long after its server is, at most (RetryInterval,
# and time for a loaded machine).
BACK_SECONDS = RETRY_INTERVAL + 8


def why_not() -> str:
    if tango_database.missing():
        return tango_database.missing()
    if not hasattr(os, "geteuid") or os.geteuid() != 0:
        return "no facility test: network namespaces need root"
    if shutil.which("ip") is None:
        return "no facility test: install iproute2 (ip netns)"
    probe = f"{PREFIX}{os.getpid()}-probe"
    made = subprocess.run(["ip", "netns", "add", probe], capture_output=True, text=True)
    if made.returncode != 0:
        return f"no facility test: cannot make a network namespace ({made.stderr.strip()})"
    subprocess.run(["ip", "netns", "del", probe], capture_output=True)
    return ""


if why_not():
    pytest.skip(why_not(), allow_module_level=True)


def ip(*arguments: str) -> None:
    done = subprocess.run(["ip", *arguments], capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise RuntimeError(f"ip {' '.join(arguments)}: {done.stderr.strip()}")


def remove_stale_namespaces() -> None:
    """Namespaces that an earlier run left behind when it was killed itself."""
    listing = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    for name in re.findall(rf"^({re.escape(PREFIX)}(\d+)-\S+)", listing, re.M):
        if not os.path.exists(f"/proc/{name[1]}"):
            subprocess.run(["ip", "netns", "del", name[0]], capture_output=True)


class Network:
    """The hosts: name -> address, each in a namespace on the bridge of a switch namespace."""

    def __init__(self) -> None:
        self.prefix = f"{PREFIX}{os.getpid()}-"
        self.made: List[str] = []
        self.address: Dict[str, str] = {}

    def build(self, hosts: List[str]) -> None:
        self.address = {host: f"{SUBNET}{n}" for n, host in enumerate(hosts, start=1)}
        switch = self.namespace("switch")
        ip("-n", switch, "link", "add", "br0", "type", "bridge")
        ip("-n", switch, "link", "set", "br0", "up")
        for n, host in enumerate(hosts, start=1):
            namespace = self.namespace(host)
            ip("-n", switch, "link", "add", f"port{n}", "type", "veth", "peer", "name", "eth0", "netns", namespace)
            ip("-n", switch, "link", "set", f"port{n}", "master", "br0", "up")
            ip("-n", namespace, "addr", "add", f"{self.address[host]}/24", "dev", "eth0")
            ip("-n", namespace, "link", "set", "eth0", "up")
            ip("-n", namespace, "link", "set", "lo", "up")

    def namespace(self, host: str) -> str:
        name = self.prefix + host
        if name not in self.made:
            ip("netns", "add", name)
            self.made.append(name)
        return name

    def run(self, host: str) -> List[str]:
        return ["ip", "netns", "exec", self.prefix + host]

    def remove(self) -> None:
        for name in reversed(self.made):
            subprocess.run(["ip", "netns", "del", name], capture_output=True)
        self.made.clear()


class ServerHost:
    """An rz740-tango on a host of its own, its controllers kept in state files
    so that they live on when the server is killed, as hardware does."""

    def __init__(self, network: Network, host: str, directory: str, tango_host: str, first: int) -> None:
        self.network, self.host, self.directory = network, host, directory
        self.serials = {n: f"SIM{first + n:05d}" for n in range(1, CONTROLLERS + 1)}
        ports = []
        for n, serial in self.serials.items():
            entry = port_entry(n, stateFile=os.path.join(directory, f"{serial}.json"), noise=0.3, seed=first + n)
            entry["usb"]["serialNumber"] = serial
            ports.append(entry)
        self.bench = os.path.join(directory, "bench.json")
        with open(self.bench, "w") as file:
            json.dump({"emulator": FAST, "serialPorts": ports}, file)
        self.env = dict(os.environ, TANGO_HOST=tango_host, RZ740_SIM_BENCH=self.bench)
        self.process: subprocess.Popen = None  # type: ignore[assignment]
        self.starts = 0

    def start(self) -> float:
        """Starts the server; gives how long it took to take requests."""
        self.starts += 1
        log_path = os.path.join(self.directory, f"server{self.starts}.log")
        begun = time.monotonic()
        with open(log_path, "w") as log:
            self.process = subprocess.Popen(
                [*self.network.run(self.host), SERVER, self.host, "-ORBendPoint",
                 f"giop:tcp:{self.network.address[self.host]}:"],
                stdout=log, stderr=subprocess.STDOUT, env=self.env)
        while time.monotonic() - begun < STEP_SECONDS:
            with open(log_path) as log:
                if "Ready to accept request" in log.read():
                    return time.monotonic() - begun
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        with open(log_path) as log:
            raise RuntimeError(f"rz740-tango on {self.host} did not start:\n{log.read()[-2000:]}")

    def kill(self) -> None:
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Client:
    """facility_client.py on the client host; one command, one JSON answer, bounded in time."""

    def __init__(self, network: Network, tango_host: str, directory: str) -> None:
        self.errors = open(os.path.join(directory, "client.err"), "w")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "facility_client.py")
        self.process = subprocess.Popen([*network.run("client"), "/usr/bin/python3", script],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.errors,
                                        text=True, env=dict(os.environ, TANGO_HOST=tango_host))
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.process.stdout, selectors.EVENT_READ)

    def ask(self, command: str) -> Dict[str, Any]:
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        if not self.selector.select(timeout=STEP_SECONDS * 2):
            raise RuntimeError(f"the client did not answer {command.split()[0]!r} in time")
        line = self.process.stdout.readline()
        if not line:
            self.errors.flush()
            with open(self.errors.name) as errors:
                raise RuntimeError(f"the client ended: {errors.read()[-2000:]}")
        answer = json.loads(line)
        assert "failed" not in answer, answer["failed"]
        return answer

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.errors.close()


@pytest.fixture
def facility(tmp_path):
    remove_stale_namespaces()
    hosts = ["database", *[f"host{k}" for k in range(1, SERVERS + 1)], "client"]
    network = Network()
    started: List[Any] = []
    try:
        network.build(hosts)
        directory = str(tmp_path / "database")
        database = tango_database.TangoDatabase(directory, network.address["database"], DB_PORT,
                                                run=network.run("database")).start()
        started.append(database)
        client = Client(network, database.tango_host, str(tmp_path))
        started.append(client)
        servers = []
        for k in range(1, SERVERS + 1):
            os.makedirs(tmp_path / f"host{k}")
            servers.append(ServerHost(network, f"host{k}", str(tmp_path / f"host{k}"), database.tango_host, 100 * k))
        started.extend(servers)
        yield client, servers
    finally:
        for thing in reversed(started):
            (thing.kill if isinstance(thing, ServerHost) else thing.stop)()
        network.remove()


def test_a_facility_of_three_server_hosts_survives_one_server_killed_and_started_again(facility):
    client, servers = facility
    spec = {"class_properties": {"LibraryPath": SIM_LIBRARY},
            "servers": {s.host: {f"lab/{s.host}/ctl{n}": {"serial": serial, "offset": 2.0 * (8 * i + n) - 25.0}
                                 for n, serial in s.serials.items()}
                        for i, s in enumerate(servers)}}
    assert client.ask("register " + json.dumps(spec))["registered"] == SERVERS * CONTROLLERS
    for server in servers:
        server.start()
    watched = client.ask("watch")
    assert watched["values"] >= SERVERS * CONTROLLERS * 60, watched   # every attribute of every device

    victim = servers[1]
    victim.kill()
    restart_seconds = victim.start()
    after = client.ask(f"restarted {victim.host}")
    summary = client.ask("finish")

    assert summary["wrong_count"] == 0, summary["wrong"]
    assert not after["not_back"], after
    slowest = max(after["back"].values())
    assert slowest <= BACK_SECONDS, f"a device was back {slowest:.1f} s after its server (RetryInterval {RETRY_INTERVAL} s)"
    assert not after["events_lacking"], f"no events again from {after['events_lacking']}"
    assert not summary["disorder"], summary["disorder"]
    assert after["others_read"] > 0
    print(f"\nfacility: restart {restart_seconds:.1f} s, devices back within {slowest:.2f} s of it, "
          f"events from all again {after['events_back_seconds']:.1f} s after it; "
          f"{sum(summary['events'].values())} events ({summary['repeats']} first events after a subscription "
          f"handed over twice by the client library); error events {summary['errors']}; "
          f"calls tried again after a time-out: {summary['retries']}")
