#include "discovery/serial_ports.h"

#include <string>

#include "discovery/device_text.h"
#include "discovery/on_exit.h"
#include "platform/platform.h"
#include "devices/device_table.h"
#include "util/fixed_text.h"

namespace rz740 {

namespace {

PortDeviceApi& Ports() { return *CurrentPlatform().ports; }
std::string Ansi(const std::u16string& text) { return CurrentPlatform().text->ToAnsi(text); }

// The ID that names the port's USB device: its own instance ID, or its
// parent's when the port's ID carries no serial number and the parent has the same ids.
std::string DeviceIdOf(PortDeviceApi::DeviceSet set, std::uint32_t index, bool parentLookup) {
    std::u16string raw;
    std::string id = Ports().InstanceId(set, index, raw) ? Ansi(raw) : std::string();
    if (HasOwnSerialNumber(id) || !parentLookup) return id;
    std::u16string parentRaw;
    if (!Ports().ParentId(set, index, parentRaw)) return id;
    std::string parent = Ansi(parentRaw);
    return SameUsbIds(id, parent) ? parent : id;
}

// The port name from the friendly name; empty when there is none. Sanitized
// like every device text, so that a driver's odd name cannot break the listing.
std::string PortNameOf(PortDeviceApi::DeviceSet set, std::uint32_t index) {
    std::u16string raw;
    if (!Ports().FriendlyName(set, index, raw)) return {};
    std::string friendly = Ansi(raw);
    PortNameSpan span = ParseComPortName(friendly);
    return span.found ? SanitizeField(std::string_view(friendly).substr(span.start, span.length)) : std::string();
}

// Records one port; false when it has no port name.
bool RecordPort(PortDeviceApi::DeviceSet set, std::uint32_t index, bool parentLookup) {
    std::string id = DeviceIdOf(set, index, parentLookup);
    std::string name = PortNameOf(set, index);
    if (name.empty()) return false;
    int position = FindUsbRecord(id);
    if (position >= 0) {
        DeviceRecord& record = FreshTable()[static_cast<std::size_t>(position)];
        record.kind = SerialPort;
        CopyField(record.port, name);
        return true;
    }
    DeviceRecord record;
    record.kind = SerialPort;
    CopyField(record.port, name);
    FreshTable().push_back(record);
    return true;
}

} // namespace

int EnumerateSerialPorts() {
    PortDeviceApi::DeviceSet set = Ports().OpenPresentPorts();
    if (!set) return kNoPortSet;
    OnExit release{[&] { Ports().Close(set); }};
    bool parentLookup = Ports().LoadParentLookup();
    int count = 0;
    for (std::uint32_t index = 0; Ports().DeviceAt(set, index); ++index)
        if (RecordPort(set, index, parentLookup)) ++count;
    return count;
}

int FindUsbRecord(std::string_view instanceId) {
    std::optional<InstanceKey> key = ParseInstanceKey(instanceId);
    if (!key) return -1;
    const RecordTable& table = FreshTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const DeviceRecord& r = table[i];
        if (r.kind != UsbDevice) continue; // a record is claimed by one port only
        std::string_view serial = FieldText(r.serialNumber);
        if (FieldText(r.productId) == key->productId && FieldText(r.vendorId) == key->vendorId &&
            (serial.empty() || EqualIgnoringAsciiCase(serial, key->serialNumber)))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace rz740
