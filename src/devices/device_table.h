// The device records and the process-wide tables that discovery fills and
// the transport opens: data beneath both layers. It includes neither layer and
// calls nothing but the serial seam's Close (in ReleaseLink).
//
// Threads: the tables, NextDeviceId and every field of every record are
// guarded by the table lock (TableLock), held only for short lookups and
// updates, never across an exchange. Each record also has a link mutex
// (LinkMutexOf), held across one exchange, an open or a close of its port.
// Order: a link mutex is taken before the table lock, never while holding it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/serial_api.h"
#include "platform/wait_policy.h"

namespace rz740 {

enum DeviceKind : std::int32_t { kAnyKind = 0, UsbDevice = 0, SerialPort = 1, HidDevice = 2 };

// One attached device: fixed-size fields, copied by value into the tables.
struct DeviceRecord {
    std::int32_t kind = UsbDevice;
    char vendorId[5] = {};
    char productId[5] = {};
    char manufacturer[255] = {};
    char product[255] = {};
    char serialNumber[255] = {};
    char port[255] = {};
    std::int32_t id = 0;
    // Set once the listing has put the port into a serial number of fewer than
    // 4 characters; reportedSerial keeps what the device reported, which stays
    // the device's identity.
    bool serialReplaced = false;
    char reportedSerial[4] = {};
    // Link fields: meaningful only while isOpen is 1.
    SerialPortHandle fileHandle = nullptr;
    std::int32_t isOpen = 0;
    std::int32_t timeoutSeconds = 0;
    char* readBuffer = nullptr;  // kLinkBufferSize bytes while open
    char* replyBuffer = nullptr; // kLinkBufferSize bytes while open
    bool lateReplyPending = false; // the last exchange ended before its reply did
    WaitHistory waits;             // how long this port's recent waits for bytes took
    // Serialises the port's users; shared by every copy of the record, made
    // by LinkMutexOf on first use.
    std::shared_ptr<std::mutex> linkMutex;
};

constexpr std::size_t kLinkBufferSize = 1048576;

using RecordTable = std::vector<DeviceRecord>;

// Holds the table lock for its scope; nested on one thread, only the outermost
// takes and lets go of the mutex. Links that ReleaseLink releases while a
// TableLock is held on this thread are closed when the outermost one ends,
// after the table lock is let go, each under its record's link mutex: so a
// merge or a close waits for a running exchange without holding up lookups.
class TableLock {
public:
    TableLock();
    ~TableLock();
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
};

// The record's link mutex, made when it has none; call with the table lock held.
std::shared_ptr<std::mutex> LinkMutexOf(DeviceRecord& record);

// The known devices, in the order the merge added them.
RecordTable& DeviceTable();
// The scratch table of one discovery refresh.
RecordTable& FreshTable();
// The id the next record entering the DeviceTable takes; never lowered.
std::int32_t& NextDeviceId();

// Appends a copy of the record to the DeviceTable with the next id; its id.
// Nothing, and nothing appended, once the ids are used up: the counter stops
// at its maximum rather than wrap into ids that were given before.
std::optional<std::int32_t> AppendRecord(const DeviceRecord& record);

// The one closer of a port: closes the record's handle (when it has one) and
// frees both buffers; the record reads closed afterwards. PortClose, the
// merge (for a vanished device) and ResetDeviceTables all close through it.
// Under a TableLock the record reads closed at once and the closing waits for
// the lock's end (see TableLock); without one it closes at once, so a caller
// without the table lock must hold the link mutex or be the only thread.
void ReleaseLink(DeviceRecord& record);

// Closes the link fields of a record that no table holds (an open that lost
// its record): no lock taken; the record reads closed afterwards.
void CloseLinkNow(DeviceRecord& record);

// Empties both tables (closing open ports) and resets the id counter; for tests.
void ResetDeviceTables();

} // namespace rz740
