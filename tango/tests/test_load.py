"""Load check: 16 controllers in one server, 8 client threads reading every
attribute of every device for a few seconds. Every read must bring every
value, each from its own controller; the read rate is printed."""
from __future__ import annotations

import os
import threading
import time

import pytest

from conftest import Server, serial_of

tango = pytest.importorskip("tango")

CONTROLLERS = 16
CLIENTS = 8
SECONDS = float(os.environ.get("RZ740_TANGO_LOAD_SECONDS", "4"))


@pytest.fixture(scope="module")
def crowd(tmp_path_factory: pytest.TempPathFactory):
    started = Server(str(tmp_path_factory.mktemp("tango-load")), CONTROLLERS)
    yield started
    started.stop()


def read_everything(server: Server, client: int, stop: threading.Event, tally: dict, problems: list) -> None:
    proxies = [server.proxy(i) for i in range(1, CONTROLLERS + 1)]
    for proxy in proxies:
        proxy.set_source(tango.DevSource.DEV)  # every read reaches its controller
    names = list(proxies[0].get_attribute_list())
    reads = values = 0
    while not stop.is_set():
        index = (client + reads) % CONTROLLERS
        try:
            answers = proxies[index].read_attributes(names)
        except tango.DevFailed as error:
            problems.append(f"{serial_of(index + 1)}: {error.args[0].desc}")
            continue
        reads += 1
        for answer in answers:
            if answer.has_failed or answer.value is None:
                problems.append(f"{serial_of(index + 1)} {answer.name}: no value")
            else:
                values += 1
        identification = answers[names.index("Identification")].value
        if serial_of(index + 1) not in (identification or ""):
            problems.append(f"{serial_of(index + 1)} answered as {identification!r}")
    tally[client] = (reads, values, len(names))


def test_many_clients_read_every_attribute_of_many_controllers(crowd):
    for i in range(1, CONTROLLERS + 1):
        crowd.proxy(i).state()  # each device attached before the clock starts
    stop, tally, problems = threading.Event(), {}, []
    clients = [threading.Thread(target=read_everything, args=(crowd, c, stop, tally, problems))
               for c in range(CLIENTS)]
    start = time.monotonic()
    for client in clients:
        client.start()
    time.sleep(SECONDS)
    stop.set()
    for client in clients:
        client.join(60)
    elapsed = time.monotonic() - start

    assert not problems, problems[:10]
    assert len(tally) == CLIENTS, "a client thread did not finish"
    reads = sum(r for r, _, _ in tally.values())
    values = sum(v for _, v, _ in tally.values())
    per_read = next(iter(tally.values()))[2]
    assert values == reads * per_read, "values were lost"
    assert all(r > 0 for r, _, _ in tally.values()), tally
    assert crowd.process.poll() is None, "the server ended"
    print(f"\nload: {CONTROLLERS} controllers, {CLIENTS} clients, {elapsed:.1f} s: "
          f"{reads} reads of {per_read} attributes ({reads / elapsed:.0f} reads/s, "
          f"{values / elapsed:.0f} attribute values/s)")
