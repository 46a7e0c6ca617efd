"""Fixtures: rz740-tango started in no-database mode on loopback against the
simulated library, on a bench file that a test can edit to plug, unplug and
inject faults."""
from __future__ import annotations

import json
import os
import socket
import subprocess
import time
from typing import Any, Callable, Dict, List, Optional

import pytest

tango = pytest.importorskip("tango")

CHECKOUT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(CHECKOUT, "build", "default")
SERVER = os.environ.get("RZ740_TANGO_SERVER") or os.path.join(BUILD, "tango", "rz740-tango")
SIM_LIBRARY = os.environ.get("RZ740_SIM_LIBRARY") or os.path.join(BUILD, "sim", "libRZ740COMMANDLIB_sim.so")
# rz740ctl of the server's build (a sanitizer build's library loads only into its own programs).
RZ740CTL = os.environ.get("RZ740CTL_PROGRAM") or os.path.join(os.path.dirname(os.path.dirname(SERVER)), "tools", "rz740ctl")

# Fast, exact controllers: 20 model seconds per real second, no sensor noise.
FAST = {"speed": 20, "noise": 0, "autotuneSeconds": 20}
# The simulated library, and a lost controller looked for twice a second.
FAST_CLASS_PROPERTIES = {"LibraryPath": SIM_LIBRARY, "RetryInterval": "0.5", "DiscoveryInterval": "0.5"}
# Generous: the machine may be loaded by other work.
WAIT_SECONDS = 30


def serial_of(index: int) -> str:
    return f"SIM{index:05d}"


def port_entry(index: int, **emulator: Any) -> Dict[str, Any]:
    entry: Dict[str, Any] = {
        "port": f"COM{index}",
        "usb": {"vendorId": "1a2b", "productId": "3c4d", "manufacturer": "Quorvane",
                "product": "RZ740 Temperature Controller", "serialNumber": serial_of(index)},
        "line": "emulator",
    }
    if emulator:
        entry["emulator"] = emulator
    return entry


class Bench:
    """The bench file the server's simulated library reads at every listing."""

    def __init__(self, path: str, count: int, emulators: Dict[int, Dict[str, Any]]) -> None:
        self.path = path
        self.ports = {i: port_entry(i, **emulators.get(i, {})) for i in range(1, count + 1)}
        self.write()

    def write(self) -> None:
        text = json.dumps({"emulator": FAST, "serialPorts": list(self.ports.values())})
        temporary = self.path + ".new"
        with open(temporary, "w") as file:
            file.write(text)
        os.replace(temporary, self.path)  # the library never reads half a file

    def unplug(self, index: int) -> Dict[str, Any]:
        entry = self.ports.pop(index)
        self.write()
        return entry

    def plug(self, index: int, **emulator: Any) -> None:
        self.ports[index] = port_entry(index, **emulator)
        self.write()

    def faults(self, index: int, *lines: str) -> None:
        self.ports[index].setdefault("emulator", {})["faults"] = list(lines)
        self.write()


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Server:
    """One rz740-tango process. By default a device per bench controller, in
    no-database mode; with devices (name: properties) a properties file
    declares them instead; with tango_host, the devices are those that the
    test registered in that database for the instance. environment adds to
    the server's environment."""

    def __init__(self, tmp: str, count: int, emulators: Optional[Dict[int, Dict[str, Any]]] = None,
                 devices: Optional[Dict[str, Dict[str, str]]] = None,
                 environment: Optional[Dict[str, str]] = None,
                 tango_host: str = "", instance: str = "test") -> None:
        if not os.path.isfile(SERVER):
            pytest.fail(f"no server at {SERVER}: build the default preset with libtango-dev installed")
        self.bench = Bench(os.path.join(tmp, "bench.json"), count, emulators or {})
        self.names = list(devices) if devices else [f"test/rz740/{serial_of(i)}" for i in range(1, count + 1)]
        self.tango_host, self.instance = tango_host, instance
        if tango_host:
            self.where: List[str] = []
        elif devices:
            self.where = ["-file=" + self._properties_file(os.path.join(tmp, "devices.res"), devices)]
        else:
            self.where = ["-nodb", "-dlist", ",".join(self.names)]
        self.log = open(os.path.join(tmp, "server.log"), "w+")
        self.env = dict(os.environ, RZ740_SIM_BENCH=self.bench.path)
        self.env.update({"RZ740_TANGO_" + key.upper(): value for key, value in FAST_CLASS_PROPERTIES.items()})
        self.env.update(environment or {})
        if tango_host:
            self.env["TANGO_HOST"] = tango_host
        self.start()

    @staticmethod
    def _properties_file(path: str, devices: Dict[str, Dict[str, str]]) -> str:
        # With a database (this file is one) the environment gives no properties:
        # the class's properties give every device's defaults.
        lines = ["rz740-tango/test/DEVICE/RZ740: " + ", ".join(f'"{name}"' for name in devices)]
        lines += [f"CLASS/RZ740->{key}: {value}" for key, value in FAST_CLASS_PROPERTIES.items()]
        for name, properties in devices.items():
            lines += [f"{name}->{key}: {value}" for key, value in properties.items()]
        with open(path, "w") as file:
            file.write("\n".join(lines) + "\n")
        return path

    def start(self) -> None:
        """Starts the server (again) and waits until it takes requests."""
        self.log.seek(0)
        self.log.truncate()
        for _ in range(5):  # another program may take the free port first
            # With a database, clients find the server through it: any port will do.
            port = 0 if self.tango_host else free_port()
            endpoint = f"giop:tcp:127.0.0.1:{port or ''}"
            process = subprocess.Popen([SERVER, self.instance, "-ORBendPoint", endpoint, *self.where],
                                       stdout=self.log, stderr=subprocess.STDOUT, env=self.env)
            if self._ready(process):
                self.process, self.port = process, port
                return
            process.kill()
            process.wait()
        pytest.fail("rz740-tango did not start:\n" + self.output())

    def _ready(self, process: subprocess.Popen) -> bool:
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline and process.poll() is None:
            if "Ready to accept request" in self.output():
                return True
            time.sleep(0.05)
        return False

    def output(self) -> str:
        self.log.flush()
        with open(self.log.name) as file:
            return file.read()

    def proxy(self, index: int = 1) -> "tango.DeviceProxy":
        name = self.names[index - 1]
        if self.tango_host:
            return tango.DeviceProxy(f"tango://{self.tango_host}/{name}")
        return tango.DeviceProxy(f"tango://127.0.0.1:{self.port}/{name}#dbase=no")

    def kill(self) -> None:
        """Ends the server at once, as a crash or an OOM kill would."""
        self.process.kill()
        self.process.wait()

    def terminate(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def restart(self) -> None:
        self.terminate()
        self.start()

    def stop(self) -> None:
        self.terminate()
        self.log.close()


def wait_for(condition: Callable[[], Any], what: str, seconds: float = WAIT_SECONDS) -> Any:
    """Polls condition until it gives a true value; fails naming what was awaited."""
    deadline = time.monotonic() + seconds
    last: Any = None
    while time.monotonic() < deadline:
        last = condition()
        if last:
            return last
        time.sleep(0.05)
    pytest.fail(f"timed out waiting for {what} (last: {last!r})")


def wait_for_state(device: "tango.DeviceProxy", state: "tango.DevState") -> str:
    """Waits for the state and gives the status text that goes with it."""
    wait_for(lambda: device.state() == state, f"{device.dev_name()} in {state}")
    return device.status()


@pytest.fixture(scope="module")
def server(tmp_path_factory: pytest.TempPathFactory):
    """Eight controllers, so that a test that changes one for good can have its
    own; controller 5 auto-tunes for an hour, controller 6 runs in real time."""
    started = Server(str(tmp_path_factory.mktemp("tango")), 8, {5: {"autotuneSeconds": 3600}, 6: {"speed": 1}})
    yield started
    started.stop()


@pytest.fixture
def device(server: Server, request: pytest.FixtureRequest) -> "tango.DeviceProxy":
    """Controller 1 in its factory state, its device in OFF."""
    proxy = server.proxy(1)
    proxy.set_source(tango.DevSource.DEV)  # the controller's value, not the polling cache
    proxy.FactoryReset()
    wait_for_state(proxy, tango.DevState.OFF)
    return proxy
