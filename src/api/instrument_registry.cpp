#include "api/instrument_registry.h"

#include <mutex>
#include <vector>

#include "transport/transport.h"

namespace rz740 {

namespace {

// The slots and their lock. The lock guards the slots only and is never held
// across a port operation. At unload the slots' storage is released, but the
// Instruments still registered do not close their ports: nothing may talk to
// a port from there, and the platform may be gone.
struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Instrument>> slots;
    ~Registry() {
        for (const std::shared_ptr<Instrument>& instrument : slots)
            if (instrument) instrument->Forsake();
    }
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

std::shared_ptr<Instrument> FindInstrument(int handle) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (handle < 0 || static_cast<std::size_t>(handle) >= registry.slots.size()) return nullptr;
    return registry.slots[static_cast<std::size_t>(handle)];
}

int AddInstrument(std::unique_ptr<Instrument> instrument) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.slots.emplace_back(); // may throw; instrument is still owned by the caller
    registry.slots.back() = std::move(instrument);
    return static_cast<int>(registry.slots.size() - 1);
}

bool RemoveInstrument(int handle) {
    std::shared_ptr<Instrument> instrument;
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        if (handle < 0 || static_cast<std::size_t>(handle) >= registry.slots.size()) return false;
        instrument.swap(registry.slots[static_cast<std::size_t>(handle)]);
    }
    if (!instrument) return false;
    instrument->ClosePort(); // now, not when a call still running on another thread lets go of it
    return true;
}

int FindHandleContaining(std::string_view text) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (std::size_t i = 0; i < registry.slots.size(); ++i) {
        const std::shared_ptr<Instrument>& slot = registry.slots[i];
        if (slot && slot->PortName().find(text) != std::string::npos && slot->IsLive()) return static_cast<int>(i);
    }
    return -1;
}

void ResetInstrumentRegistry() {
    std::vector<std::shared_ptr<Instrument>> slots;
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        slots.swap(registry.slots);
    }
    for (std::shared_ptr<Instrument>& instrument : slots) instrument.reset();
}

} // namespace rz740
