/*
 * Turns HID interfaces into FreshTable records, one index at a time. EnumerateHidDevices keeps the
 * interface set open for the whole loop, while RecordInterface opens and closes each device within
 * its own call and appends the record only after reading its strings. The ids come from the path,
 * the texts from the open device. No lock is taken here: the caller holds the refresh's lock,
 * which guards the FreshTable.
 */
#include "discovery/hid_devices.h"

#include <string>

#include "discovery/device_text.h"
#include "discovery/on_exit.h"
#include "platform/platform.h"
#include "util/fixed_text.h"

namespace rz740 {

const Guid kKeyboardClass = {0x4D36E96B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

namespace {

HidApi& Hid() { return *CurrentPlatform().hid; }

// One of the device's strings into its field; the field stays empty when the device returns none.
template <std::size_t N>
void ReadHidString(HidDeviceHandle device, HidString which, char (&field)[N]) {
    std::u16string text;
    // Sanitizing follows the conversion, so a separator that the conversion itself yields is
    // replaced too.
    if (Hid().ReadString(device, which, text)) CopyField(field, SanitizeField(CurrentPlatform().text->ToAnsi(text)));
}

// Records the interface at index; false when it is missing, a keyboard, too long or refuses to open.
bool RecordInterface(HidApi::InterfaceSet set, std::uint32_t index) {
    std::u16string path;
    Guid setupClass{};
    if (!Hid().InterfaceDetail(set, index, path, setupClass)) return false;
    if (setupClass == kKeyboardClass) return false;
    std::string ansiPath = CurrentPlatform().text->ToAnsi(path);
    DeviceRecord record;
    if (ansiPath.empty() || ansiPath.size() >= sizeof record.port) return false;
    HidDeviceHandle device = Hid().OpenDevice(path);
    if (!device) return false;
    // Set up only once the handle is valid; it also runs when push_back throws.
    OnExit close{[&] { Hid().CloseDevice(device); }};
    record.kind = HidDevice;
    CopyField(record.port, ansiPath);
    ParseHidIds(ansiPath, record);
    ReadHidString(device, HidString::Manufacturer, record.manufacturer);
    ReadHidString(device, HidString::Product, record.product);
    ReadHidString(device, HidString::SerialNumber, record.serialNumber);
    FreshTable().push_back(record);
    return true;
}

} // namespace

int EnumerateHidDevices() {
    HidApi::InterfaceSet set = Hid().OpenInterfaces();
    if (!set) return 0;
    OnExit release{[&] { Hid().CloseInterfaces(set); }};
    int count = 0;
    // A refused index is skipped, not taken as the end: a keyboard at 0 and a usable device at 1
    // give a count of 1.
    for (std::uint32_t index = 0; index < kHidInterfaceLimit; ++index)
        if (RecordInterface(set, index)) ++count;
    return count;
}

void ParseHidIds(std::string_view devicePath, DeviceRecord& record) {
    std::optional<HidIds> ids = ParseHidIdText(devicePath);
    if (!ids) return;
    CopyField(record.vendorId, ids->vendorId);
    CopyField(record.productId, ids->productId);
}

} // namespace rz740
