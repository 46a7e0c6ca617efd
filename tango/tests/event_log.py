"""The change events of one attribute as a client receives them, and the
check that none came twice or out of order.

Tango delivers two kinds of event to a callback: those the server pushes
(from the client's event thread) and the attribute's reading that the client
takes itself whenever it subscribes or re-subscribes after a lost server
(from the subscribing thread or its keep-alive thread). A subscription's
reading may come just before or after a pushed event of the same moment, so
only the pushed events are held to a strict order; a reading taken on
re-subscribing must be newer than everything pushed before the gap (no
replay of old values)."""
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
        with self.lock:
            events = list(self.events)
        threads = collections.Counter(thread for thread, t, _ in events if t is not None)
        if not threads:
            return []
        pusher = threads.most_common(1)[0][0]
        problems: List[str] = []
        last: Optional[float] = None           # the newest pushed reading
        before_gap: Optional[float] = None     # the newest pushed before the latest error
        for thread, t, value in events:
            if t is None:
                before_gap = last
            elif thread == pusher:
                if last is not None and t <= last:
                    problems.append(f"pushed {value!r} of {t:.6f} after one of {last:.6f}")
                last = t if last is None else max(last, t)
            elif before_gap is not None and t <= before_gap:
                problems.append(f"a subscription's reading of {t:.6f} not newer than one pushed before the gap ({before_gap:.6f})")
        return problems
