#include "discovery/found_devices.h"

#include <vector>

#include "discovery/device_text.h"
#include "discovery/hid_devices.h"
#include "platform/platform.h"
#include "devices/device_table.h"
#include "util/fixed_text.h"

namespace rz740 {

namespace {

DeviceScanApi& Scan() { return *CurrentPlatform().scan; }

// A record of the kind with the identity's ids and sanitized texts and the
// path as its port; false when the path is empty, does not fit the field or
// holds a listing separator (a changed path would name another device).
bool FillRecord(DeviceRecord& record, std::int32_t kind, const FoundIdentity& id, const std::string& path) {
    if (path.empty() || path.size() >= sizeof record.port || SanitizeField(path) != path) return false;
    record.kind = kind;
    CopyField(record.vendorId, SanitizeField(id.vendorId));
    CopyField(record.productId, SanitizeField(id.productId));
    CopyField(record.manufacturer, SanitizeField(id.manufacturer));
    CopyField(record.product, SanitizeField(id.product));
    CopyField(record.serialNumber, SanitizeField(id.serialNumber));
    CopyField(record.port, path);
    return true;
}

} // namespace

int AddFoundSerialPorts() {
    std::vector<FoundSerialPort> ports;
    if (!Scan().SerialPorts(ports)) return -1;
    int count = 0;
    for (const FoundSerialPort& port : ports) {
        DeviceRecord record;
        if (!FillRecord(record, SerialPort, port.onUsb ? port.usb : FoundIdentity{}, port.devicePath)) continue;
        FreshTable().push_back(record);
        ++count;
    }
    return count;
}

int AddFoundHidDevices() {
    std::vector<FoundHidInterface> interfaces;
    if (!Scan().HidInterfaces(interfaces)) return 0;
    if (interfaces.size() > kHidInterfaceLimit) interfaces.resize(kHidInterfaceLimit);
    int count = 0;
    for (const FoundHidInterface& hid : interfaces) {
        DeviceRecord record;
        if (!FillRecord(record, HidDevice, hid.identity, hid.devicePath)) continue;
        FreshTable().push_back(record);
        ++count;
    }
    return count;
}

} // namespace rz740
