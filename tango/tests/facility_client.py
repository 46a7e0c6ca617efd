"""The client host of the facility test (test_facility.py), run in its own
network namespace with TANGO_HOST pointing at the database host. It takes
one command per line on standard input and answers each with one JSON line:

  register SPEC   registers the servers, their devices and properties (SPEC: JSON)
  watch           writes each device's sensor offset, reads every attribute of
                  every device by name, subscribes to the change events of
                  each device's temperature, waits for events from all
  restarted HOST  HOST's server was killed and started again: how long until
                  each of its devices answers, until events come again from
                  every device; then every attribute read once more
  finish          unsubscribes; the events' order, the values from a wrong
                  controller, the errors

Each device's controller reads its own temperature plus its own sensor
offset (2 degC apart from the next one's), so any value from another
controller shows."""
from __future__ import annotations

import collections
import json
import os
import statistics
import sys
import time
from typing import Any, Dict, List

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from event_log import EventLog  # noqa: E402

import tango  # noqa: E402

# Readings are the ambient temperature (estimated from all devices, within
# the noise) plus the device's offset plus sensor noise of 0.3 degC at most;
# offsets are 2 degC apart. A reading from its own controller is within 0.6
# of the expected; one from any other controller is 1.4 or more away.
TOLERANCE = 1.0
WAIT_SECONDS = 60
# Tango's default of 3 s per call is short for a loaded machine (two cores,
# 24 devices, a sanitizer build); a facility's clients set their own too.
CALL_TIMEOUT_MS = 20000


# What a starved machine answers when a call waited too long (for the
# device's lock, for the answer, or for a connection): the call is tried
# again, and counted.
TIMEOUTS = ("API_CommandTimedOut", "API_DeviceTimedOut", "API_CorbaException")


class Facility:
    def __init__(self) -> None:
        self.devices: Dict[str, Dict[str, Any]] = {}   # name: {"host", "serial", "offset"}
        self.proxies: Dict[str, tango.DeviceProxy] = {}
        self.logs: Dict[str, EventLog] = {}
        self.subscriptions: Dict[str, int] = {}
        self.wrong: List[str] = []
        self.base = 0.0
        self.retries = 0

    def patiently(self, call):
        """call(), tried again while it times out, for up to WAIT_SECONDS."""
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            try:
                return call()
            except tango.DevFailed as error:
                if error.args[0].reason not in TIMEOUTS or time.monotonic() > deadline:
                    raise
                self.retries += 1

    def register(self, spec: Dict[str, Any]) -> Dict[str, Any]:
        db = self.patiently(tango.Database)
        self.patiently(lambda: db.put_class_property("RZ740", spec["class_properties"]))
        for host, devices in spec["servers"].items():
            # Several polling threads per server, as docs/TANGO.md advises for many controllers.
            self.patiently(lambda: db.put_device_property(f"dserver/rz740-tango/{host}",
                                                          {"polling_threads_pool_size": "4"}))
            for name, device in devices.items():
                info = tango.DbDevInfo()
                info.name, info._class, info.server = name, "RZ740", f"rz740-tango/{host}"
                self.patiently(lambda: db.add_device(info))
                self.patiently(lambda: db.put_device_property(name, {"SerialNumber": device["serial"]}))
                self.devices[name] = dict(device, host=host)
        return {"registered": len(self.devices)}

    def expected(self, name: str) -> float:
        return self.base + self.devices[name]["offset"]

    def check_reading(self, name: str, what: str, value: Any) -> None:
        device = self.devices[name]
        if what == "Identification" and value.split(",")[2:3] != [device["serial"]]:
            self.wrong.append(f"{name} {what}: {value!r}")
        elif what == "SensorOffset1" and abs(value - device["offset"]) > 0.05:
            self.wrong.append(f"{name} {what}: {value!r}, not {device['offset']}")
        elif what == "ActualTemperature1" and abs(value - self.expected(name)) > TOLERANCE:
            self.wrong.append(f"{name} {what}: {value!r}, not {self.expected(name):.2f}")

    def read_everything(self, names: List[str]) -> int:
        """Reads every attribute of the devices; gives the number of values."""
        count = 0
        for name in names:
            proxy = self.proxies[name]
            attributes = list(self.patiently(proxy.get_attribute_list))
            for answer in self.patiently(lambda: proxy.read_attributes(attributes)):
                if answer.has_failed or answer.value is None:
                    self.wrong.append(f"{name} {answer.name}: no value")
                    continue
                count += 1
                self.check_reading(name, answer.name, answer.value)
        return count

    def watch(self) -> Dict[str, Any]:
        for name in self.devices:
            self.proxies[name] = proxy = self.patiently(lambda: tango.DeviceProxy(name))
            proxy.set_timeout_millis(CALL_TIMEOUT_MS)
            proxy.set_source(tango.DevSource.DEV)
            self.patiently(lambda: proxy.write_attribute("SensorOffset1", self.devices[name]["offset"]))
        # The ambient temperature that every controller starts at, under the offsets.
        self.base = statistics.median(
            self.patiently(lambda: self.proxies[n].read_attribute("ActualTemperature1").value) - d["offset"]
            for n, d in self.devices.items())
        values = self.read_everything(list(self.devices))
        for name, proxy in self.proxies.items():
            self.logs[name] = EventLog()
            # (Not tried again: a subscription that timed out half-way could be made twice.)
            self.subscriptions[name] = proxy.subscribe_event("ActualTemperature1", tango.EventType.CHANGE_EVENT,
                                                             self.logs[name])
        self.wait_for_events({name: 0 for name in self.devices}, 2)
        return {"values": values, "base": self.base}

    def wait_for_events(self, since: Dict[str, int], more: int) -> Dict[str, int]:
        """Waits until each device has more events than it had; gives those missing them."""
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            lacking = {n: self.logs[n].count() - c for n, c in since.items() if self.logs[n].count() < c + more}
            if not lacking or time.monotonic() > deadline:
                return lacking
            time.sleep(0.1)

    def restarted(self, host: str) -> Dict[str, Any]:
        since = {name: log.count() for name, log in self.logs.items()}
        start = time.monotonic()
        back: Dict[str, float] = {}
        mine = [name for name, device in self.devices.items() if device["host"] == host]
        while len(back) < len(mine) and time.monotonic() - start < WAIT_SECONDS:
            for name in mine:
                if name in back:
                    continue
                try:
                    value = self.proxies[name].read_attribute("Identification").value
                except tango.DevFailed:
                    continue
                back[name] = time.monotonic() - start
                self.check_reading(name, "Identification", value)
            time.sleep(0.05)
        others = self.read_everything([name for name in self.devices if name not in mine])
        lacking = self.wait_for_events(since, 2)
        events_back = time.monotonic() - start
        values = self.read_everything(list(self.devices))
        return {"back": back, "not_back": sorted(set(mine) - set(back)), "others_read": others,
                "events_lacking": lacking, "events_back_seconds": events_back, "values": values}

    def finish(self) -> Dict[str, Any]:
        for name, subscription in self.subscriptions.items():
            self.proxies[name].unsubscribe_event(subscription)
        # Every event from its own controller, and in order.
        for name, log in self.logs.items():
            for _, value in log.values():
                self.check_reading(name, "ActualTemperature1", value)
        return {"wrong": self.wrong[:20], "wrong_count": len(self.wrong),
                "disorder": {n: log.disorder()[:5] for n, log in self.logs.items() if log.disorder()},
                "events": {n: log.count() for n, log in self.logs.items()},
                "repeats": sum(log.repeats() for log in self.logs.values()),
                "retries": self.retries,
                "errors": dict(collections.Counter(e for log in self.logs.values() for e in log.errors()))}


def main() -> int:
    facility = Facility()
    for line in sys.stdin:
        command, _, argument = line.strip().partition(" ")
        try:
            if command == "register":
                answer = facility.register(json.loads(argument))
            elif command == "watch":
                answer = facility.watch()
            elif command == "restarted":
                answer = facility.restarted(argument)
            elif command == "finish":
                answer = facility.finish()
            else:
                answer = {"failed": f"no command {command!r}"}
        except tango.DevFailed as error:
            answer = {"failed": f"{command}: {error.args[0].reason}: {error.args[0].desc}"}
        print(json.dumps(answer), flush=True)
        if command == "finish":
            return 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
