#include "api/instrument_registry.h"

#include <vector>

namespace rz740 {

namespace {

// Raw pointers: at unload the array is released but Instruments still
// registered are not destroyed, so nothing talks to a port (or to the
// device table, which may be gone) from a static destructor.
std::vector<Instrument*>& Slots() {
    static std::vector<Instrument*> slots;
    return slots;
}

} // namespace

Instrument* FindInstrument(int handle) {
    std::vector<Instrument*>& slots = Slots();
    if (handle < 0 || static_cast<std::size_t>(handle) >= slots.size()) return nullptr;
    return slots[static_cast<std::size_t>(handle)];
}

int AddInstrument(std::unique_ptr<Instrument> instrument) {
    std::vector<Instrument*>& slots = Slots();
    slots.push_back(nullptr); // may throw; instrument is still owned by the caller
    slots.back() = instrument.release();
    return static_cast<int>(slots.size() - 1);
}

bool RemoveInstrument(int handle) {
    Instrument* instrument = FindInstrument(handle);
    if (!instrument) return false;
    Slots()[static_cast<std::size_t>(handle)] = nullptr;
    delete instrument;
    return true;
}

int FindHandleContaining(std::string_view text) {
    const std::vector<Instrument*>& slots = Slots();
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i] && slots[i]->PortName().find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
}

void ResetInstrumentRegistry() {
    std::vector<Instrument*>& slots = Slots();
    for (Instrument*& instrument : slots) {
        delete instrument;
        instrument = nullptr;
    }
    slots.clear();
    slots.shrink_to_fit();
}

} // namespace rz740
