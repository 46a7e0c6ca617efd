#include "discovery/listing.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "discovery/device_text.h"
#include "discovery/refresh.h"
#include "devices/device_table.h"
#include "util/fixed_text.h"

namespace rz740 {

namespace {

constexpr std::size_t kShortestName = 4;

// Appends an item of the listing. Every field goes through SanitizeField, so
// that even a HID device path cannot add a separator.
void AppendField(std::string& text, std::string_view field) { text += SanitizeField(field); }

// A serial number of fewer than 4 characters is no name: the entry is named by
// its port from now on. What the device reported stays its identity.
void NameByPort(DeviceRecord& entry) {
    if (!entry.serialReplaced) {
        CopyField(entry.reportedSerial, FieldText(entry.serialNumber));
        entry.serialReplaced = true;
    }
    CopyField(entry.serialNumber, FieldText(entry.port));
}

// The entry's two items, each followed by ",".
void AppendEntry(std::string& text, DeviceRecord& entry) {
    if (entry.serialReplaced || FieldText(entry.serialNumber).size() < kShortestName) NameByPort(entry);
    bool serial = entry.kind == SerialPort;
    AppendField(text, FieldText(entry.serialNumber));
    text += ',';
    for (std::string_view field : {FieldText(entry.vendorId), FieldText(entry.productId), FieldText(entry.product),
                                   FieldText(entry.manufacturer), serial ? FieldText(entry.port) : std::string_view()}) {
        AppendField(text, field);
        text += '&';
    }
    text += serial ? "COM," : "HID,";
}

} // namespace

std::int32_t BuildListing(char* destination, std::int32_t size, std::int32_t kindFilter) {
    RefreshDevices();
    std::string text;
    std::int32_t count = 0;
    TableLock lock;
    for (DeviceRecord& entry : DeviceTable()) {
        if (kindFilter != kAnyKind && entry.kind != kindFilter) continue;
        ++count;
        AppendEntry(text, entry);
    }
    if (destination && size > 0 && !text.empty()) {
        if (text.back() == ',') text.pop_back();
        std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(destination, text.data(), n);
    }
    return count;
}

std::int32_t ListSerialDevices(char* destination, std::int32_t size) {
    return BuildListing(destination, size, SerialPort);
}

} // namespace rz740
