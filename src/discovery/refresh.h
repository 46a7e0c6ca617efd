// The discovery refresh: rebuilds the FreshTable from the enumeration stages
// and merges it into the DeviceTable.
#pragma once

#include "devices/device_table.h"

namespace rz740 {

// Empties the FreshTable, runs the hub walk, the serial port enumeration,
// drops the unclaimed USB records, runs the HID enumeration and merges. On a
// platform that lists its devices directly (Platform::scan), the found serial
// ports and HID interfaces take the place of those stages.
// A stage that fails contributes nothing; the later stages still run.
void RefreshDevices();

// Whether the table holds the same device as the record: with a serial number,
// the same product, serial number and kind; without one, an entry without a
// serial number with the same port and kind. Exact, case-sensitive.
bool ContainsDevice(const DeviceRecord& record, const RecordTable& table);

// Appends each new device of the FreshTable to the DeviceTable, closed and
// with the next id, then removes every entry the FreshTable no longer holds.
// A removed entry that is open has its port closed and its buffers released
// first, so nothing leaks; its id then names no record.
void MergeFreshTable();

// Removes every UsbDevice record from the FreshTable; the others keep their order.
void DropUsbDevices();

} // namespace rz740
