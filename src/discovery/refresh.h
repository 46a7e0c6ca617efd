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

// Brings the DeviceTable up to date with the FreshTable, in time linear in
// the number of records. A device's identity is its kind with its product and
// serial number, or with its port when it reported no serial number. Each new
// device is appended, closed and with the next id; a known device with a
// serial number that turns up on another port follows it (its entry takes
// the new port and keeps its id; its open link, on the old port, is let go
// of, as that port may now lead to another device); every device the
// FreshTable no longer holds is removed, its open link let go of first. A
// removed device's id names nothing. Nothing waits for an exchange in flight:
// a link that an exchange still holds is closed when that exchange ends, and
// the others once the table lock is released. Takes the table lock.
void MergeFreshTable();

// Removes every UsbDevice record from the FreshTable; the others keep their order.
void DropUsbDevices();

} // namespace rz740
