"""The change events of one attribute as a client receives them, and the
check that none came twice or out of order.

Tango delivers two kinds of event to a callback: those the server pushes
(from the client's event thread) and the attribute's reading that the client
takes itself whenever it subscribes or re-subscribes after a lost server
(from the subscribing thread or its keep-alive thread). A subscription's
reading may come just before or after a pushed event of the same moment, so
only the pushed events are held to a strict order; a reading taken on
re-subscribing must be newer than everything pushed before the gap (no
replay of old values). And cppTango 9.3's client now and then hands over the
first pushed event after a subscription twice (the same reading: time and
value): that one repeat is counted apart (repeats()), any other is a fault."""
from __future__ import annotations

import collections
import threading
from typing import List, Optional, Tuple


class EventLog:
    def __init__(self) -> None:
        self.lock = threading.Lock()
        # (thread, reading time, value); an error has the time None and its reason as value.
        self.events: List[Tuple[int, Optional[float], object]] = []

    def __call__(self, event) -> None:
        with self.lock:
            if event.err:
                self.events.append((threading.get_native_id(), None, event.errors[0].reason))
            else:
                self.events.append((threading.get_native_id(), event.attr_value.time.totime(), event.attr_value.value))

    def values(self) -> List[Tuple[float, object]]:
        with self.lock:
            return [(t, v) for _, t, v in self.events if t is not None]

    def count(self) -> int:
        return len(self.values())

    def errors(self) -> List[str]:
        with self.lock:
            return [str(v) for _, t, v in self.events if t is None]

    def disorder(self) -> List[str]:
        """What came twice or out of order ([] when nothing)."""
        return self._check()[0]

    def repeats(self) -> int:
        """How often the first pushed event after a subscription came twice."""
        return self._check()[1]

    def _check(self) -> Tuple[List[str], int]:
        with self.lock:
            events = list(self.events)
        threads = collections.Counter(thread for thread, t, _ in events if t is not None)
        if not threads:
            return [], 0
        pusher = threads.most_common(1)[0][0]
        problems: List[str] = []
        repeats = 0
        last: Optional[Tuple[float, object]] = None   # the newest pushed reading
        before_gap: Optional[float] = None            # the newest pushed time before the latest error
        pushed_since_gap = 0
        for thread, t, value in events:
            if t is None:
                before_gap = last[0] if last else None
                pushed_since_gap = 0
            elif thread == pusher:
                pushed_since_gap += 1
                if last is not None and (t, value) == last and pushed_since_gap == 2:
                    repeats += 1
                elif last is not None and t <= last[0]:
                    problems.append(f"pushed {value!r} of {t:.6f} after one of {last[0]:.6f}")
                if last is None or t > last[0]:
                    last = (t, value)
            elif before_gap is not None and t <= before_gap:
                problems.append(f"a subscription's reading of {t:.6f} not newer than one pushed before the gap ({before_gap:.6f})")
        return problems, repeats
