"""rz740-tango with a real Tango database, as a facility runs it: MariaDB and
DataBaseds started by the test (tango_database.py), the server and its
devices registered with tango_admin, properties in the database, clients
that find the devices by name, restarts and a killed server."""
from __future__ import annotations

import pytest

import tango_database
from event_log import EventLog
from conftest import FAST_CLASS_PROPERTIES, Server, free_port, wait_for, wait_for_state

tango = pytest.importorskip("tango")
DevState = tango.DevState
if tango_database.missing():
    pytest.skip(tango_database.missing(), allow_module_level=True)

DEVICES = {
    "lab/rz740/oven": {"SerialNumber": "SIM00001"},
    "lab/rz740/cold": {"SerialNumber": "SIM00002"},
    "lab/rz740/spare": {"SerialNumber": "SIM00004"},   # not plugged in at first
    "lab/rz740/twin": {"SerialNumber": "SIM00005"},    # given the oven's controller by a test
}
# Event tests need readings that change: controller 2 has sensor noise.
NOISY = {2: {"noise": 0.3}}


@pytest.fixture(scope="module")
def database(tmp_path_factory: pytest.TempPathFactory):
    started = tango_database.start_database(str(tmp_path_factory.mktemp("tangodb")), "127.0.0.1",
                                            [free_port() for _ in range(3)])
    yield started
    started.stop()


@pytest.fixture(scope="module")
def lab(database: tango_database.TangoDatabase, tmp_path_factory: pytest.TempPathFactory):
    """The server instance rz740-tango/lab registered as docs/TANGO.md says,
    started by its name. The RZ740_TANGO_ variable is there to be ignored."""
    names = ",".join(DEVICES)
    steps = [("--add-server", "rz740-tango/lab", "RZ740", names)]
    steps += [("--add-property", name, key, value) for name, properties in DEVICES.items()
              for key, value in properties.items()]
    for step in steps:
        done = database.admin(*step)
        assert done.returncode == 0, f"tango_admin {' '.join(step)}: {done.stdout}{done.stderr}"
    tango.Database(database.host, database.port).put_class_property("RZ740", FAST_CLASS_PROPERTIES)
    started = Server(str(tmp_path_factory.mktemp("tango-lab")), 3, NOISY, devices=DEVICES,
                     environment={"RZ740_TANGO_RETRYINTERVAL": "7"}, tango_host=database.tango_host, instance="lab")
    yield started
    started.stop()


def proxy(lab: Server, name: str) -> "tango.DeviceProxy":
    device = lab.proxy(list(DEVICES).index(name) + 1)
    device.set_source(tango.DevSource.DEV)
    return device


def test_clients_find_the_devices_by_name_and_read_and_write(lab, database):
    oven, cold = proxy(lab, "lab/rz740/oven"), proxy(lab, "lab/rz740/cold")
    for device, serial in ((oven, "SIM00001"), (cold, "SIM00002")):
        identification = device.Identification
        assert identification.split(",")[:3] == ["Quorvane", "RZ740", serial], identification
        assert identification == identification.strip(), "the reply's line end is not part of it"
    before = cold.TargetTemperature1
    oven.TargetTemperature1 = 33.5
    assert (oven.TargetTemperature1, cold.TargetTemperature1) == (33.5, before)
    done = database.admin("--ping-device", "lab/rz740/oven")
    assert done.returncode == 0, done.stdout + done.stderr


def test_properties_come_from_the_database_and_not_from_the_environment(lab):
    status = wait_for_state(proxy(lab, "lab/rz740/spare"), DevState.FAULT)
    assert "trying again every 0.5 s" in status, status        # the class's RetryInterval, not the variable's 7
    assert "RZ740_TANGO_RETRYINTERVAL is not used" in lab.output()


def test_a_controller_not_attached_is_fault_with_the_reason_until_it_is_plugged_in(lab):
    spare = proxy(lab, "lab/rz740/spare")
    assert "Controller SIM00004 is not reachable: it is not connected" in wait_for_state(spare, DevState.FAULT)
    lab.bench.plug(4)
    try:
        wait_for_state(spare, DevState.OFF)
        assert spare.Identification.split(",")[2] == "SIM00004"
    finally:
        lab.bench.unplug(4)


def test_a_second_device_on_one_controller_names_the_device_that_has_it(lab, database):
    oven, twin = proxy(lab, "lab/rz740/oven"), proxy(lab, "lab/rz740/twin")
    assert oven.state() != DevState.FAULT            # the oven has its controller
    db = tango.Database(database.host, database.port)
    db.put_device_property("lab/rz740/twin", {"SerialNumber": "SIM00001"})
    try:
        twin.Init()
        status = wait_for_state(twin, DevState.FAULT)
        assert "it is already the controller of the device lab/rz740/oven of this server" in status, status
        assert oven.state() != DevState.FAULT
    finally:
        db.put_device_property("lab/rz740/twin", DEVICES["lab/rz740/twin"])
        twin.Init()


def subscribe(device: "tango.DeviceProxy", attribute: str):
    log = EventLog()
    return device.subscribe_event(attribute, tango.EventType.CHANGE_EVENT, log), log


def test_change_events_come_to_a_client_that_found_the_device_by_name(lab):
    cold = proxy(lab, "lab/rz740/cold")
    subscription, log = subscribe(cold, "ActualTemperature1")
    try:
        wait_for(lambda: log.count() >= 3, "three change events")
    finally:
        cold.unsubscribe_event(subscription)
    assert not log.disorder() and not log.errors(), log.events


def test_the_polling_an_operator_set_is_kept_across_a_restart(lab, database):
    oven = proxy(lab, "lab/rz740/oven")
    oven.poll_attribute("State", 3000)
    oven.stop_poll_attribute("ActualTemperature2")
    oven.poll_attribute("Brightness", 5000)
    lab.restart()
    periods = {name: oven.get_attribute_poll_period(name)
               for name in ("State", "ActualTemperature2", "Brightness", "ActualTemperature1")}
    assert periods == {"State": 3000, "ActualTemperature2": 0, "Brightness": 5000, "ActualTemperature1": 1000}
    # The configuration is the database's (the server wrote it there).
    stored = tango.Database(database.host, database.port).get_device_property("lab/rz740/oven", "polled_attr")
    assert "3000" in stored["polled_attr"], stored
    # A device that nobody configured has the defaults.
    cold = proxy(lab, "lab/rz740/cold")
    assert (cold.get_attribute_poll_period("State"), cold.get_attribute_poll_period("ActualTemperature2")) == (1000, 1000)


def test_a_property_changed_in_the_database_applies_after_a_restart_or_an_init(lab, database):
    db = tango.Database(database.host, database.port)
    cold = proxy(lab, "lab/rz740/cold")
    db.put_device_property("lab/rz740/cold", {"SerialNumber": "SIM00003"})
    try:
        lab.restart()
        assert cold.Identification.split(",")[2] == "SIM00003"
    finally:
        db.put_device_property("lab/rz740/cold", {"SerialNumber": "SIM00002"})
    cold.Init()
    assert cold.Identification.split(",")[2] == "SIM00002"


def answer_when_back(device: "tango.DeviceProxy", attribute: str):
    def attempt():
        try:
            return device.read_attribute(attribute).value
        except tango.DevFailed:
            return None
    return wait_for(attempt, f"{device.dev_name()} back")


def test_a_killed_server_started_again_has_its_clients_back_and_its_events_resume(lab):
    oven, cold = proxy(lab, "lab/rz740/oven"), proxy(lab, "lab/rz740/cold")
    assert oven.state() != DevState.FAULT
    subscription, log = subscribe(cold, "ActualTemperature1")
    try:
        wait_for(lambda: log.count() >= 2, "change events before the kill")
        lab.kill()
        with pytest.raises(tango.DevFailed):
            oven.read_attribute("Identification")
        before = log.count()
        lab.start()
        # The same proxy reconnects (Tango lets it try once a second).
        assert answer_when_back(oven, "Identification").split(",")[2] == "SIM00001"
        # The client's event system notices the restart by itself (its
        # heartbeat check, every 10 s) and subscribes again.
        wait_for(lambda: log.count() >= before + 3, "change events after the restart", seconds=60)
    finally:
        cold.unsubscribe_event(subscription)
    assert "API_EventTimeout" in log.errors()
    assert not log.disorder(), log.events
