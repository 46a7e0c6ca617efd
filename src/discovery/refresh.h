// The discovery refresh: rebuilds the FreshTable from the enumeration stages
// and merges it into the DeviceTable.
#pragma once

#include <string_view>

#include "devices/device_table.h"

namespace rz740 {

// Empties the FreshTable, runs the hub walk, the serial port enumeration,
// drops the unclaimed USB records, runs the HID enumeration and merges. On a
// platform that lists its devices directly (Platform::scan), the found serial
// ports and HID interfaces take the place of those stages.
// A stage that fails contributes nothing; the later stages still run.
// Refreshes run one at a time (they share the FreshTable); the DeviceTable is
// locked only for the merge, so exchanges on other ports go on meanwhile.
void RefreshDevices();

// The serial number that identifies the record's device: what the device
// reported, also after the listing replaced a short one by the port.
std::string_view IdentitySerial(const DeviceRecord& record);

// Whether the table holds the same device as the record: with a serial number,
// the same product, serial number and kind; without one, an entry without a
// serial number with the same port and kind. Exact, case-sensitive.
bool ContainsDevice(const DeviceRecord& record, const RecordTable& table);

// Brings the DeviceTable up to date with the FreshTable, in time linear in
// the number of records: each new device is appended, closed and with the next
// id; a known device with a serial number that turns up on another port
// follows its device (the entry takes the new port and keeps its id; an open
// link on the old port is closed, as it no longer reaches the device); every
// entry the FreshTable no longer holds is removed, an open one with its port
// closed and its buffers released first. A removed entry's id names no record.
// Closing waits for a running exchange on the port, after the table lock is
// let go. Takes the table lock.
void MergeFreshTable();

// Removes every UsbDevice record from the FreshTable; the others keep their order.
void DropUsbDevices();

} // namespace rz740
