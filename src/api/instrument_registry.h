// The process-wide registry of opened controllers. A handle is the index of
// a slot; Close empties a slot for good, so no handle is handed out twice.
// Every function may be called from any thread; the registry's own lock is
// held only over the slots, never across a port operation. An Instrument is
// shared: a call that found it keeps it alive while Close empties its slot.
#pragma once

#include <memory>
#include <string_view>

#include "command/instrument.h"

namespace rz740 {

// The handle check: the Instrument of an open handle, or null for a negative
// handle, one not below the number of slots, or an emptied slot.
std::shared_ptr<Instrument> FindInstrument(int handle);

// Appends a slot holding instrument; its handle. Throws std::bad_alloc when
// the slot cannot be added, with the registry unchanged and instrument
// destroyed by its owner (the caller's unique_ptr).
int AddInstrument(std::unique_ptr<Instrument> instrument);

// Empties the slot of an open handle and lets go of its port (which closes
// at once, or when an exchange running on it ends; nothing waits for that),
// unless that port is no longer the handle's; false when the handle check fails.
bool RemoveInstrument(int handle);

// The lowest open handle whose Open text contains text and whose link is
// still its device's current one (not one whose device was closed, moved or
// removed since); -1 when none.
int FindHandleContaining(std::string_view text);

// Destroys every Instrument (closing its port) and empties the registry, as
// at load; for tests.
void ResetInstrumentRegistry();

} // namespace rz740
