// The process-wide tables that discovery fills and the transport opens: data
// beneath both layers. It includes neither layer.
//
// The DeviceTable holds one shared Device per known device (devices/device.h);
// the table lock (TableLock) guards the table itself, NextDeviceId and the
// FreshTable's hand-over to the merge, and is held only for lookups and the
// merge, never across an exchange, an open or a close.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "devices/device.h"

namespace rz740 {

using RecordTable = std::vector<DeviceRecord>;
using DeviceList = std::vector<std::shared_ptr<Device>>;

// Holds the table lock for its scope. Not re-entrant: a thread holding it
// takes no other TableLock.
class TableLock {
public:
    TableLock();
    ~TableLock();
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
};

// The known devices, in the order the merge added them; call with a TableLock held.
DeviceList& DeviceTable();
// The scratch table of one discovery refresh (guarded by the refresh's own lock).
RecordTable& FreshTable();
// The id the next device entering the DeviceTable takes; never lowered.
std::int32_t& NextDeviceId();

// Appends a device made from the record to the DeviceTable, with the next id;
// call with a TableLock held. Null, and nothing appended, once the ids are
// used up: the counter stops at its maximum rather than wrap into ids given before.
std::shared_ptr<Device> AppendDevice(const DeviceRecord& found);

// Empties both tables and resets the id counter, closing every port that no
// exchange uses (an exchange in flight closes its own when it ends); for tests.
void ResetDeviceTables();

} // namespace rz740
