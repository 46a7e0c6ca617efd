"""Threads: calls on two controllers run side by side, calls on one
controller and its close exclude each other, and the library's bookkeeping
gives one Controller per handle.

The waits are events with time-outs of seconds, long enough for any machine:
no test asserts how long a call takes."""
from __future__ import annotations

import functools
import gc
import threading
from typing import Any, Callable, Iterator, List, Tuple

import pytest

import rz740
from conftest import Around, Sim, bench, port

WAIT = 10.0  # s: the longest any event or thread is waited for
SLOW_MS = 1000  # every reply of the slow controller starts this late (real time)

def run(target: Callable[[], object]) -> Tuple[threading.Thread, List[object]]:
    """Starts target on a thread; the list gets its result or its exception."""
    outcome: List[object] = []

    def body() -> None:
        try:
            outcome.append(target())
        except BaseException as error:  # noqa: BLE001 - the test looks at it
            outcome.append(error)

    thread = threading.Thread(target=body, daemon=True)
    thread.start()
    return thread, outcome


@pytest.fixture
def slow_and_fast(sim: Sim) -> Iterator[Tuple[rz740.Controller, rz740.Controller]]:
    """SLOW0001, whose every reply comes SLOW_MS late, and FAST0001 beside it."""
    sim.plug(bench(port("SLOW0001", "COM5", faults=[f"always delay {SLOW_MS}"]), port("FAST0001", "COM6")))
    with sim.library.open("SLOW0001", timeout=5) as slow, sim.library.open("FAST0001", timeout=5) as fast:
        yield slow, fast


def test_another_controller_is_served_while_one_waits_for_its_reply(
        sim: Sim, slow_and_fast: Tuple[rz740.Controller, rz740.Controller], around: Callable[[Around], None]) -> None:
    slow, fast = slow_and_fast
    in_flight, back = threading.Event(), threading.Event()

    def watch(function: str, args: Tuple[Any, ...], call: Callable[[], int]) -> int:
        if function != "GetBrightness" or args[0] != slow.handle:
            return call()
        in_flight.set()
        try:
            return call()
        finally:
            back.set()  # still inside the call (and any lock the package holds over it)

    around(watch)
    thread, outcome = run(lambda: slow.brightness)
    assert in_flight.wait(WAIT)
    # Everything here would wait for SLOW0001's reply under one lock per library.
    assert fast.identify().serial == "FAST0001"
    assert fast.brightness == 50 and fast.ch2.target_temperature == 25.0
    assert [c.name for c in sim.library.list_controllers()] == ["SLOW0001", "FAST0001"]
    assert sim.library.find_open("FAST0001") is fast and sim.library.is_open("SLOW0001")
    assert not back.is_set(), "the calls on FAST0001 and the listing waited for SLOW0001's reply"
    thread.join(WAIT)
    assert outcome == [50]


def test_many_threads_on_two_controllers_get_their_own_answers(sim: Sim) -> None:
    sim.plug(bench(port("SIM00001", "COM5"), port("SIM00002", "COM6")))
    with sim.library.open("SIM00001", timeout=1) as one, sim.library.open("SIM00002", timeout=1) as two:
        one.brightness, two.brightness = 11, 22
        one.ch1.target_temperature, two.ch1.target_temperature = 31.5, 42.0
        expected = {one: ("SIM00001", 11, 31.5), two: ("SIM00002", 22, 42.0)}
        start = threading.Barrier(6, timeout=WAIT)

        def worker(c: rz740.Controller) -> List[object]:
            start.wait()
            return [(c.identify().serial, c.brightness, c.ch1.target_temperature) for _ in range(25)]

        started = [run(functools.partial(worker, c)) for c in (one, two, one, two, one, two)]
        for (thread, outcome), c in zip(started, (one, two) * 3):
            thread.join(WAIT)
            assert outcome == [[expected[c]] * 25]


def test_a_close_waits_for_the_call_in_flight_and_the_calls_after_it_are_not_open(
        controller: rz740.Controller, around: Callable[[Around], None]) -> None:
    entered, proceed = threading.Event(), threading.Event()
    caller: List[int] = []

    def hold(function: str, args: Tuple[Any, ...], call: Callable[[], int]) -> int:
        if function == "GetBrightness" and threading.get_ident() in caller:
            entered.set()  # past the package's closed check, not yet in the library
            proceed.wait(WAIT)
        return call()

    def read() -> int:
        caller.append(threading.get_ident())
        return controller.brightness

    around(hold)
    thread, outcome = run(read)
    assert entered.wait(WAIT)
    closer, closed = run(controller.close)
    closer.join(0.3)  # time for a close that does not wait for the call to get through
    assert closer.is_alive(), "the close did not wait for the call in flight"
    proceed.set()
    thread.join(WAIT)
    closer.join(WAIT)
    assert outcome == [50] and closed == [None] and controller.closed
    with pytest.raises(rz740.NotOpenError):
        controller.brightness
    assert not controller.library.is_open("SIM00001")


def test_a_close_racing_with_calls_gives_each_a_value_or_not_open(controller: rz740.Controller) -> None:
    controller.brightness = 33
    calls_made = threading.Semaphore(0)

    def worker() -> List[object]:
        seen: List[object] = []
        for _ in range(2000):
            try:
                seen.append((controller.brightness, controller.ch2.target_temperature))
            except rz740.NotOpenError:
                seen.append("not open")
                return seen
            except Exception as error:  # noqa: BLE001 - anything else is a fault, shown below
                seen.append(error)
                return seen
            calls_made.release()
        return seen

    started = [run(worker) for _ in range(4)]
    for _ in range(12):  # close once the threads are busy
        assert calls_made.acquire(timeout=WAIT)
    controller.close()
    for thread, outcome in started:
        thread.join(WAIT)
        (seen,) = outcome
        assert isinstance(seen, list), seen
        assert seen[-1] == "not open", seen[-3:]
        assert set(seen[:-1]) <= {(33, 25.0)}, [s for s in seen if s != (33, 25.0)][:3]


def test_open_and_find_open_on_two_threads_give_one_controller(sim: Sim, around: Callable[[Around], None]) -> None:
    sim.plug(bench(port()))
    opened, proceed = threading.Event(), threading.Event()

    def pause_after_open(function: str, args: Tuple[Any, ...], call: Callable[[], int]) -> int:
        result = call()
        if function == "Open":
            opened.set()  # the handle exists, its Controller not yet
            proceed.wait(WAIT)
        return result

    around(pause_after_open)
    opener, got = run(lambda: sim.library.open("SIM00001", timeout=1))
    assert opened.wait(WAIT)
    finder, found = run(lambda: sim.library.find_open("SIM00001"))
    finder.join(0.3)  # time for a lookup that does not wait for the registration to make its own Controller
    proceed.set()
    opener.join(WAIT)
    finder.join(WAIT)
    assert isinstance(got[0], rz740.Controller) and found[0] is got[0]
    assert got[0].name == "SIM00001"


def test_find_open_does_not_take_up_a_handle_whose_controller_was_dropped(
        sim: Sim, around: Callable[[Around], None]) -> None:
    sim.plug(bench(port()))
    gc.collect()  # no other test's Controller is finalized below
    found: List[object] = []

    def look_before_close(function: str, args: Tuple[Any, ...], call: Callable[[], int]) -> int:
        if function == "Close":  # the dropped Controller's finalizer: the handle is still open here
            found.append(sim.library.find_open("SIM00001"))
        return call()

    around(look_before_close)
    sim.library.open("SIM00001", timeout=1)  # dropped at once, and closed by its finalizer
    assert found == [None]
    assert sim.library.find_open("SIM00001") is None and not sim.library.is_open("SIM00001")


def test_open_tries_again_when_a_close_comes_between_its_open_and_its_question(
        sim: Sim, around: Callable[[Around], None]) -> None:
    sim.plug(bench(port()))
    first = sim.library.open("SIM00001", timeout=1)
    failed_opens: List[int] = []

    def close_after_failed_open(function: str, args: Tuple[Any, ...], call: Callable[[], int]) -> int:
        result = call()
        if function == "Open" and result < 0 and not failed_opens:
            failed_opens.append(result)
            closer, _ = run(first.close)  # another thread, done before the package asks IsOpen
            closer.join(WAIT)
        return result

    around(close_after_failed_open)
    with sim.library.open("SIM00001", timeout=1) as second:
        assert failed_opens == [-1] and first.closed
        assert second.identify().serial == "SIM00001"


def test_a_call_made_in_the_middle_of_another_leaves_it_its_own_value(
        controller: rz740.Controller, around: Callable[[Around], None]) -> None:
    """As a signal handler on the calling thread may: between a getter's call
    and its reading of the answer, another getter on the same controller."""
    controller.ch1.target_temperature = 31.5
    limit = controller.ch1.max_voltage
    nested: List[float] = []

    def read_another_in_between(function: str, args: Tuple[Any, ...], call: Callable[[], int]) -> int:
        result = call()
        if function == "GetMaxVoltage" and not nested:
            nested.append(controller.ch1.target_temperature)
        return result

    around(read_another_in_between)
    assert controller.ch1.max_voltage == limit != 31.5 and nested == [31.5]
