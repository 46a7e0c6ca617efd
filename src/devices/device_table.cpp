#include "devices/device_table.h"

#include <limits>
#include <utility>

#include "platform/platform.h"

namespace rz740 {

namespace {

std::mutex& TableMutex() {
    static std::mutex mutex;
    return mutex;
}

// What ReleaseLink took from records while this thread held the table lock.
struct DetachedLinks {
    int depth = 0; // TableLocks held by this thread
    std::vector<DeviceRecord> links;
};

DetachedLinks& Detached() {
    thread_local DetachedLinks detached;
    return detached;
}

// Moves the link fields into a record of their own; the source reads closed.
DeviceRecord DetachLink(DeviceRecord& record) {
    DeviceRecord link;
    link.fileHandle = std::exchange(record.fileHandle, nullptr);
    link.readBuffer = std::exchange(record.readBuffer, nullptr);
    link.replyBuffer = std::exchange(record.replyBuffer, nullptr);
    link.isOpen = std::exchange(record.isOpen, 0);
    link.linkMutex = record.linkMutex;
    return link;
}

void CloseUnderLinkMutex(DeviceRecord& link) {
    if (!link.linkMutex) return CloseLinkNow(link);
    std::lock_guard<std::mutex> hold(*link.linkMutex);
    CloseLinkNow(link);
}

} // namespace

// Only the outermost TableLock of a thread takes and lets go of the mutex.
TableLock::TableLock() {
    if (Detached().depth == 0) TableMutex().lock();
    ++Detached().depth;
}

TableLock::~TableLock() {
    DetachedLinks& detached = Detached();
    if (--detached.depth != 0) return;
    std::vector<DeviceRecord> closing;
    closing.swap(detached.links);
    TableMutex().unlock();
    for (DeviceRecord& link : closing) CloseUnderLinkMutex(link);
}

std::shared_ptr<std::mutex> LinkMutexOf(DeviceRecord& record) {
    if (!record.linkMutex) record.linkMutex = std::make_shared<std::mutex>();
    return record.linkMutex;
}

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
    DetachedLinks& detached = Detached();
    if (detached.depth == 0) return CloseLinkNow(record);
    // Reserved first, so that a failed allocation leaves the record open rather than leaking its port.
    detached.links.reserve(detached.links.size() + 1);
    detached.links.push_back(DetachLink(record));
}

void CloseLinkNow(DeviceRecord& record) {
    if (record.fileHandle) CurrentPlatform().serial->Close(record.fileHandle);
    delete[] record.readBuffer;
    delete[] record.replyBuffer;
    record.fileHandle = nullptr;
    record.readBuffer = nullptr;
    record.replyBuffer = nullptr;
    record.isOpen = 0;
}

void ResetDeviceTables() {
    TableLock lock;
    for (DeviceRecord& record : DeviceTable()) ReleaseLink(record);
    DeviceTable().clear();
    FreshTable().clear();
    NextDeviceId() = 0;
}

} // namespace rz740
