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

// Appends an item of the listing. Every field goes through SanitizeField, so
// that even a HID device path cannot add a separator.
void AppendField(std::string& text, std::string_view field) { text += SanitizeField(field); }

// The device's two items, each followed by ",". The listing only reads: the
// merge gives a device its name (its serial number, or its port when that
// has fewer than 4 characters).
void AppendEntry(std::string& text, const Device& device) {
    const DeviceRecord& found = device.found();
    bool serial = device.kind() == SerialPort;
    AppendField(text, device.name());
    text += ',';
    for (std::string_view field : {FieldText(found.vendorId), FieldText(found.productId), FieldText(found.product),
                                   FieldText(found.manufacturer), serial ? device.port() : std::string_view()}) {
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
    for (const std::shared_ptr<Device>& device : DeviceTable()) {
        if (!KindMatches(device->kind(), kindFilter)) continue;
        ++count;
        AppendEntry(text, *device);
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
