/*
 * Finds the connected USB devices by going from each host controller to its root hub and then port
 * by port. WalkHub and WalkPort call each other: a port that holds a hub leads to a deeper
 * WalkHub, and a port with a connected device leads to AddUsbDeviceRecord, which appends to the
 * FreshTable. A device's strings are requested through the hub's handle and the port number, so
 * the hub stays open while its ports are walked. A controller, hub or port that fails is passed
 * over and the walk goes on.
 */
#include "discovery/usb_walk.h"

#include "discovery/device_text.h"
#include "discovery/on_exit.h"
#include "platform/platform.h"
#include "devices/device_table.h"
#include "util/fixed_text.h"

namespace rz740 {

namespace {

constexpr std::uint8_t kStringDescriptorType = 3;

UsbApi& Usb() { return *CurrentPlatform().usb; }

// Four lower-case hexadecimal digits, with leading zeros ("%04x").
template <std::size_t N>
void WriteHex4(char (&field)[N], std::uint16_t value) {
    static_assert(N >= 5, "four digits and the NUL");
    constexpr char kDigits[] = "0123456789abcdef";
    // The shift runs 12, 8, 4, 0, so the highest digit comes first: 0x04d8 gives 0, 4, d, 8.
    for (int i = 0; i < 4; ++i) field[i] = kDigits[(value >> (12 - 4 * i)) & 0xF];
    field[4] = '\0';
}

// The language ids of a language-list descriptor, in the order listed.
std::vector<std::uint16_t> LanguageIds(const FetchedDescriptor& list) {
    std::vector<std::uint16_t> ids;
    // The ids follow the two header bytes, low byte first: 04 03 09 04 gives the single id 0x0409.
    for (std::size_t at = 2; at + 1 < list.bytes.size(); at += 2)
        ids.push_back(static_cast<std::uint16_t>(list.bytes[at] | (list.bytes[at + 1] << 8)));
    return ids;
}

// Fetches the en-US string of each named index, once per 0x0409 in the language list.
std::vector<FetchedDescriptor> FetchStrings(UsbDeviceHandle hub, std::uint32_t port, const UsbDeviceDescriptor& d,
                                            const std::vector<std::uint16_t>& languages) {
    std::vector<FetchedDescriptor> chain;
    for (std::uint8_t index : {d.iManufacturer, d.iProduct, d.iSerialNumber}) {
        if (index == 0) continue;
        for (std::uint16_t language : languages) {
            // A device that does not list 0x0409 yields no strings, whatever other languages it
            // has.
            if (language != kEnglishUs) continue;
            if (auto fetched = ReadStringDescriptor(hub, port, index, kEnglishUs)) chain.push_back(std::move(*fetched));
        }
    }
    return chain;
}

// Stores a fetched string in the first field whose index it answers.
void StoreString(DeviceRecord& record, const UsbDeviceDescriptor& d, const FetchedDescriptor& fetched) {
    std::string text = SanitizeField(CurrentPlatform().text->ToAnsi(DescriptorText(fetched)));
    if (d.iManufacturer != 0 && d.iManufacturer == fetched.index) CopyField(record.manufacturer, text);
    else if (d.iProduct != 0 && d.iProduct == fetched.index) CopyField(record.product, text);
    else if (d.iSerialNumber != 0 && d.iSerialNumber == fetched.index) CopyField(record.serialNumber, text);
}

// The connection information of one port, through the extended request or its fallback.
bool ConnectionOf(UsbDeviceHandle hub, std::uint32_t port, UsbConnection& info) {
    info = UsbConnection{};
    if (Usb().ConnectionInfoEx(hub, port, info)) return true;
    // Cleared again so that nothing the failed request wrote reaches the fallback's result.
    info = UsbConnection{};
    return Usb().ConnectionInfo(hub, port, info);
}

void WalkPort(UsbDeviceHandle hub, std::uint32_t port, int depth) {
    UsbConnection info;
    if (!ConnectionOf(hub, port, info)) return;
    if (info.deviceIsHub) {
        std::u16string child; // a hub is walked, never recorded
        if (Usb().HubNameOnPort(hub, port, child) && !child.empty()) WalkHub(child, depth + 1);
        return;
    }
    if (info.connectionStatus == kDeviceConnected) AddUsbDeviceRecord(hub, port, info.deviceDescriptor);
}

// One host controller: open it, read its root hub's name, walk that hub.
void WalkController(UsbApi::ControllerSet set, std::uint32_t index) {
    std::u16string path;
    if (!Usb().HostControllerPath(set, index, path)) return;
    UsbDeviceHandle controller = Usb().OpenDevice(path);
    if (!controller) return;
    // Set up after the null check, so only an opened controller is closed, once the tree below it
    // has been walked.
    OnExit close{[&] { Usb().CloseDevice(controller); }};
    std::u16string rootHub;
    if (!Usb().RootHubName(controller, rootHub) || rootHub.empty()) return;
    WalkHub(rootHub, 0);
}

} // namespace

int WalkUsbTree() {
    UsbApi::ControllerSet set = Usb().OpenHostControllers();
    if (!set) return 0;
    OnExit release{[&] { Usb().CloseHostControllers(set); }};
    unsigned long osError = 0;
    std::uint32_t index = 0;
    ControllerLookup step;
    // The index advances even when a controller cannot be opened, so one failure does not stall
    // the loop. Any result but kFound ends it, and only kFailed is reported.
    while ((step = Usb().HostControllerAt(set, index, osError)) == ControllerLookup::kFound)
        WalkController(set, index++);
    if (step == ControllerLookup::kFailed) Usb().ReportEnumerationError(osError);
    return 0;
}

void WalkHub(const std::u16string& hubName, int depth) {
    // The root hub has depth 0, so hubs at depths 0 to 32 are walked and one at 33 is not opened.
    if (depth > kMaxHubDepth) return;
    UsbDeviceHandle hub = Usb().OpenDevice(u"\\\\.\\" + hubName);
    if (!hub) return;
    OnExit close{[&] { Usb().CloseDevice(hub); }};
    int ports = 0;
    if (!Usb().HubPortCount(hub, ports)) return;
    // USB numbers a hub's ports from 1.
    for (int port = 1; port <= ports; ++port) WalkPort(hub, static_cast<std::uint32_t>(port), depth);
}

bool IsValidStringDescriptor(const UsbDescriptorAnswer& answer) {
    if (answer.length < 2) return false; // not even the two header bytes
    std::uint8_t length = answer.data[0];
    // A bare header, 02 03, passes and later gives an empty text.
    return answer.data[1] == kStringDescriptorType && length == answer.length && length % 2 == 0;
}

std::optional<FetchedDescriptor> ReadStringDescriptor(UsbDeviceHandle hub, std::uint32_t port, std::uint8_t index,
                                                      std::uint16_t language) {
    UsbDescriptorAnswer answer{};
    if (!Usb().StringDescriptor(hub, port, index, language, answer)) return std::nullopt;
    if (!IsValidStringDescriptor(answer)) return std::nullopt;
    FetchedDescriptor fetched;
    fetched.index = index;
    fetched.language = language;
    // The validity check made data[0] equal to answer.length, so this copies just the bytes
    // returned, header included.
    fetched.bytes.assign(answer.data, answer.data + answer.data[0]);
    return fetched;
}

std::u16string DescriptorText(const FetchedDescriptor& descriptor) {
    std::u16string text;
    const std::vector<std::uint8_t>& b = descriptor.bytes;
    // For example, 06 03 41 00 42 00 gives "AB".
    for (std::size_t at = 2; at + 1 < b.size(); at += 2) {
        char16_t unit = static_cast<char16_t>(b[at] | (b[at + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

void AddUsbDeviceRecord(UsbDeviceHandle hub, std::uint32_t port, const UsbDeviceDescriptor& descriptor) {
    DeviceRecord record;
    record.kind = UsbDevice;
    WriteHex4(record.vendorId, descriptor.idVendor);
    WriteHex4(record.productId, descriptor.idProduct);
    // Index 0 with language 0 requests the language list, which FetchStrings needs. When that
    // fails, the record is still appended with its ids.
    if (auto languages = ReadStringDescriptor(hub, port, 0, 0)) {
        for (const FetchedDescriptor& fetched : FetchStrings(hub, port, descriptor, LanguageIds(*languages)))
            StoreString(record, descriptor, fetched);
    }
    FreshTable().push_back(record);
}

} // namespace rz740
