#include "discovery/refresh.h"

#include <algorithm>
#include <cstdint>

#include "discovery/found_devices.h"
#include "discovery/hid_devices.h"
#include "discovery/serial_ports.h"
#include "discovery/usb_walk.h"
#include "platform/platform.h"
#include "util/fixed_text.h"

namespace rz740 {

namespace {

bool Same(const char (&a)[255], const char (&b)[255]) { return FieldText(a) == FieldText(b); }

// A new DeviceTable entry for a fresh record: its device fields, closed, no id yet.
DeviceRecord NewEntry(const DeviceRecord& fresh) {
    DeviceRecord entry;
    entry.kind = fresh.kind;
    CopyField(entry.vendorId, FieldText(fresh.vendorId));
    CopyField(entry.productId, FieldText(fresh.productId));
    CopyField(entry.manufacturer, FieldText(fresh.manufacturer));
    CopyField(entry.product, FieldText(fresh.product));
    CopyField(entry.serialNumber, FieldText(fresh.serialNumber));
    CopyField(entry.port, FieldText(fresh.port));
    return entry;
}

// Appends the entry with the next id; once the ids are used up a device found stays unrecorded.
void AppendWithNewId(const DeviceRecord& fresh) { AppendRecord(NewEntry(fresh)); }

void RemoveVanished() {
    RecordTable& table = DeviceTable();
    for (std::size_t i = 0; i < table.size();) {
        if (ContainsDevice(table[i], FreshTable())) {
            ++i;
            continue;
        }
        ReleaseLink(table[i]);
        table.erase(table.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

} // namespace

void RefreshDevices() {
    FreshTable().clear();
    if (CurrentPlatform().scan) {
        AddFoundSerialPorts();
        AddFoundHidDevices();
    } else {
        WalkUsbTree();
        EnumerateSerialPorts();
        DropUsbDevices();
        EnumerateHidDevices();
    }
    MergeFreshTable();
}

bool ContainsDevice(const DeviceRecord& record, const RecordTable& table) {
    bool withSerial = record.serialNumber[0] != '\0';
    for (const DeviceRecord& entry : table) {
        if (entry.kind != record.kind) continue;
        if (withSerial && Same(entry.product, record.product) && Same(entry.serialNumber, record.serialNumber))
            return true;
        if (!withSerial && entry.serialNumber[0] == '\0' && Same(entry.port, record.port)) return true;
    }
    return false;
}

void MergeFreshTable() {
    for (const DeviceRecord& fresh : FreshTable())
        if (!ContainsDevice(fresh, DeviceTable())) AppendWithNewId(fresh);
    RemoveVanished();
}

void DropUsbDevices() {
    RecordTable& table = FreshTable();
    table.erase(std::remove_if(table.begin(), table.end(), [](const DeviceRecord& r) { return r.kind == UsbDevice; }),
                table.end());
}

} // namespace rz740
