#include "devices/device_table.h"

#include <limits>

#include "platform/platform.h"

namespace rz740 {

RecordTable& DeviceTable() {
    static RecordTable table;
    return table;
}

RecordTable& FreshTable() {
    static RecordTable table;
    return table;
}

std::int32_t& NextDeviceId() {
    static std::int32_t next = 0;
    return next;
}

std::optional<std::int32_t> AppendRecord(const DeviceRecord& record) {
    std::int32_t& next = NextDeviceId();
    if (next == std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    DeviceTable().push_back(record);
    DeviceTable().back().id = next; // the counter moves only once the entry is in
    return next++;
}

void ReleaseLink(DeviceRecord& record) {
    if (record.fileHandle) CurrentPlatform().serial->Close(record.fileHandle);
    delete[] record.readBuffer;
    delete[] record.replyBuffer;
    record.fileHandle = nullptr;
    record.readBuffer = nullptr;
    record.replyBuffer = nullptr;
    record.isOpen = 0;
}

void ResetDeviceTables() {
    for (DeviceRecord& record : DeviceTable()) ReleaseLink(record);
    DeviceTable().clear();
    FreshTable().clear();
    NextDeviceId() = 0;
}

} // namespace rz740
