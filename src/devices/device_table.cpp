#include "devices/device_table.h"

#include <limits>
#include <utility>

namespace rz740 {

namespace {

// The tables. At unload their storage is released, but no port is closed:
// nothing may talk to a port from there, and the platform may be gone. Every
// link still open is let go without its close.
struct Tables {
    std::mutex mutex;
    DeviceList devices;
    RecordTable fresh;
    std::int32_t nextId = 0;
    ~Tables() {
        for (const std::shared_ptr<Device>& device : devices) device->Forsake();
    }
};

Tables& TheTables() {
    static Tables tables;
    return tables;
}

} // namespace

TableLock::TableLock() { TheTables().mutex.lock(); }
TableLock::~TableLock() { TheTables().mutex.unlock(); }

DeviceList& DeviceTable() { return TheTables().devices; }
RecordTable& FreshTable() { return TheTables().fresh; }
std::int32_t& NextDeviceId() { return TheTables().nextId; }

std::shared_ptr<Device> AppendDevice(const DeviceRecord& found) {
    std::int32_t& next = NextDeviceId();
    if (next == std::numeric_limits<std::int32_t>::max()) return nullptr;
    auto device = std::make_shared<Device>(next, found);
    DeviceTable().push_back(device);
    ++next; // the counter moves only once the device is in
    return device;
}

void ResetDeviceTables() {
    std::vector<std::shared_ptr<Link>> toClose;
    {
        TableLock lock;
        for (const std::shared_ptr<Device>& device : DeviceTable()) device->Remove(toClose);
        DeviceTable().clear();
        FreshTable().clear();
        NextDeviceId() = 0;
    }
    for (const std::shared_ptr<Link>& link : toClose) link->CloseAndSignal();
}

} // namespace rz740
