/*
 * Keeps the handle table, call counters and failure switches of a simulated platform, and builds
 * the USB, COM-port and HID data that its seams answer from. A seam operation asks Called whether
 * to fail, then uses Lookup to turn a handle into the object number stored when it was opened. The
 * builders append to the public vectors and link entries by name, as a controller is linked to its
 * root hub. Text enters through Utf16, which decodes UTF-8 one code point at a time.
 */
#include "platform/virtual/virtual_machine.h"

#include <stdexcept>

#include "platform/virtual/virtual_seams.h"

namespace rz740 {

const Guid kVirtualHidClass = {0x745A17A0, 0x74D3, 0x11D0, {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}};
const Guid kVirtualKeyboardClass = {0x4D36E96B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

struct VirtualMachine::Seams {
    explicit Seams(VirtualMachine& m) : ports(m), hid(m), usb(m), text(m), trace(m) {}
    VirtualPortDevices ports;
    VirtualHid hid;
    VirtualUsb usb;
    VirtualText text;
    VirtualTrace trace;
};

// The platform holds addresses of the serial member and of the seams, and the seams are built
// around this object, so the machine must stay where it was constructed. seams_ is declared before
// platform_ and is therefore ready when its addresses are taken.
VirtualMachine::VirtualMachine()
    : seams_(std::make_unique<Seams>(*this)),
      platform_{&serial, &seams_->ports, &seams_->hid, &seams_->usb, &seams_->text, nullptr, &seams_->trace} {
    // Seeding each name with zero lets a test read the count of an operation that was not called,
    // and spares Called an allocation later.
    for (const std::string& name : OperationNames()) calls.emplace(name, 0);
}

// Defined here because destroying the unique_ptr needs the complete Seams type, which the header
// only declares.
VirtualMachine::~VirtualMachine() = default;

const std::vector<std::string>& VirtualMachine::OperationNames() {
    static const std::vector<std::string> names = {
        "ports.OpenPresentPorts", "ports.DeviceAt", "ports.InstanceId", "ports.LoadParentLookup",
        "ports.ParentId", "ports.FriendlyName", "ports.Close",
        "hid.OpenInterfaces", "hid.InterfaceDetail", "hid.OpenDevice", "hid.ReadString",
        "hid.CloseDevice", "hid.CloseInterfaces",
        "usb.OpenHostControllers", "usb.HostControllerAt", "usb.HostControllerPath", "usb.OpenDevice",
        "usb.RootHubName", "usb.HubPortCount", "usb.ConnectionInfoEx", "usb.ConnectionInfo",
        "usb.HubNameOnPort", "usb.StringDescriptor", "usb.CloseDevice", "usb.CloseHostControllers",
        "usb.ReportEnumerationError",
        "text.ToAnsi",
    };
    return names;
}

// A misspelt name throws instead of silently failing nothing. Inserting into the failing set
// directly skips this check.
void VirtualMachine::Fail(const std::string& operation) {
    for (const std::string& name : OperationNames())
        if (name == operation) {
            failing.insert(operation);
            return;
        }
    throw std::invalid_argument("no such virtual operation: " + operation);
}

// The call is counted even when it is about to fail. Both containers compare with std::less<>, so
// find takes the string_view without building a string; only an unlisted name reaches the
// allocating branch.
bool VirtualMachine::Called(std::string_view operation) {
    auto it = calls.find(operation);
    if (it != calls.end()) ++it->second;
    else ++calls[std::string(operation)];
    return failing.find(operation) != failing.end();
}

// Values start at 0x10000 and count upwards without reuse, so an open handle is not null and a
// closed one is recognised as stale instead of naming a newer object.
std::uintptr_t VirtualMachine::OpenHandleValue(HandleKind kind, std::size_t object) {
    std::uintptr_t value = nextHandle_;
    handles_.emplace(value, Handle{kind, object}); // may throw: then nothing is open
    ++nextHandle_;
    return value;
}

// A closed handle and an open one of another kind are treated alike: the call is counted as bad
// and object keeps its old value.
bool VirtualMachine::Lookup(const void* handle, HandleKind kind, std::size_t& object) {
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == handles_.end() || it->second.kind != kind) {
        ++badHandleCalls;
        return false;
    }
    object = it->second.object;
    return true;
}

// Unlike Lookup, a miss here is not added to badHandleCalls, so a caller can probe a handle
// without disturbing the count.
bool VirtualMachine::KindOf(const void* handle, HandleKind& kind) const {
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == handles_.end()) return false;
    kind = it->second.kind;
    return true;
}

void VirtualMachine::CloseHandle(const void* handle, HandleKind kind) {
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == handles_.end() || it->second.kind != kind) {
        ++badHandleCalls;
        return;
    }
    handles_.erase(it);
}

// The comparison is exact, including case, and the first hub wins if two share a name.
bool VirtualMachine::FindHub(std::u16string_view name, std::size_t& hub) const {
    for (std::size_t i = 0; i < hubs.size(); ++i)
        if (hubs[i].name == name) {
            hub = i;
            return true;
        }
    return false;
}

// ---- Builders ---------------------------------------------------------------

namespace {

std::u16string Numbered(std::string_view text, std::size_t n) { return Utf16(std::string(text) + std::to_string(n)); }

std::string Hex4Upper(std::uint16_t value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out(4, '0');
    // Takes the highest four bits first: for 0x05E3 the shifts 12, 8, 4 and 0 give 0, 5, E and 3.
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = kDigits[(value >> (12 - 4 * i)) & 0xF];
    return out;
}

} // namespace

std::size_t VirtualMachine::AddHostController() {
    std::size_t n = hostControllers.size();
    VirtualHostController controller;
    controller.path = Numbered("\\\\?\\pci#ven_8086&dev_a36d&subsys_00000000#3&11583659&0&a", n) +
                      u"#{3abf6f2d-71c4-462a-8a92-1e6861e6af27}";
    controller.rootHub = Numbered("USB#ROOT_HUB30#4&2d2a7c2f&0&", n) + u"#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
    hostControllers.push_back(controller);
    VirtualHub root;
    root.name = controller.rootHub;
    hubs.push_back(root);
    // This is the position in hubs, not in hostControllers; the two differ once hubs have been
    // added on ports.
    return hubs.size() - 1;
}

VirtualHubPort& VirtualMachine::AddPort(std::size_t hub) {
    // at() throws std::out_of_range for a bad hub number before anything changes, which makes the
    // unchecked access below valid.
    hubs.at(hub).ports.emplace_back();
    return hubs[hub].ports.back();
}

VirtualHubPort& VirtualMachine::AddUsbDevice(std::size_t hub, VirtualUsbDevice device) {
    VirtualHubPort& port = AddPort(hub);
    port.device = std::move(device);
    return port;
}

std::size_t VirtualMachine::AddHubOnPort(std::size_t hub) {
    VirtualHub child;
    child.name = Numbered("USB#VID_05E3&PID_0610#6&1a2b3c4d&0&", hubs.size()) + u"#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
    // The port is filled in before the child is appended, because push_back may move the hubs. A
    // bad parent number also throws here, before a child exists.
    AddPort(hub).hubName = child.name;
    hubs.push_back(child);
    return hubs.size() - 1;
}

VirtualUsbDevice VirtualMachine::MakeUsbDevice(std::uint16_t vendorId, std::uint16_t productId,
                                               const std::string& manufacturer, const std::string& product,
                                               const std::string& serialNumber) {
    VirtualUsbDevice device;
    device.descriptor.idVendor = vendorId;
    device.descriptor.idProduct = productId;
    std::uint8_t index = 1;
    for (auto [text, field] : {std::pair{&manufacturer, &device.descriptor.iManufacturer},
                               std::pair{&product, &device.descriptor.iProduct},
                               std::pair{&serialNumber, &device.descriptor.iSerialNumber}}) {
        if (!text->empty()) {
            *field = index;
            device.strings.push_back(VirtualString{index, 0x0409, Utf16(*text)});
        }
        // Advances for empty texts too, so the positions stay fixed: a maker and a serial number
        // without a product give the indices 1, 0 and 3.
        ++index;
    }
    return device;
}

VirtualUsbDevice& VirtualMachine::AddUsbSerialDevice(const UsbSerialSpec& spec, std::shared_ptr<VirtualLine> line) {
    std::size_t root = 0;
    if (hostControllers.empty() || !FindHub(hostControllers[0].rootHub, root)) root = AddHostController();
    VirtualHubPort& port = AddUsbDevice(
        root, MakeUsbDevice(spec.vendorId, spec.productId, spec.manufacturer, spec.product, spec.serialNumber));
    // The port already exists at this point, so the first device on a hub without a serial number
    // gets the suffix 1.
    std::string serialPart =
        spec.serialNumber.empty() ? "5&1A2B3C4D&0&" + std::to_string(hubs[root].ports.size()) : spec.serialNumber;
    VirtualPortNode node;
    node.instanceId = Utf16("USB\\VID_" + Hex4Upper(spec.vendorId) + "&PID_" + Hex4Upper(spec.productId) + "\\" + serialPart);
    node.parentId = Utf16("USB\\ROOT_HUB30\\4&2D2A7C2F&0&0");
    node.friendlyName = Utf16("USB Serial Device (" + spec.comPort + ")");
    portNodes.push_back(node);
    // Without a line the node is still listed, but nothing is attached to the serial side for that
    // name.
    if (line) serial.Attach(spec.comPort, std::move(line));
    return *port.device;
}

VirtualPortNode& VirtualMachine::AddBuiltInPort(const std::string& comPort, std::shared_ptr<VirtualLine> line) {
    VirtualPortNode node;
    // The number counts nodes of both sorts: after two USB serial devices the first built-in port
    // gets 3.
    node.instanceId = Numbered("ACPI\\PNP0501\\", portNodes.size() + 1);
    node.parentId = Utf16("ACPI\\PNP0A08\\0");
    node.friendlyName = Utf16("Communications Port (" + comPort + ")");
    portNodes.push_back(node);
    if (line) serial.Attach(comPort, std::move(line));
    return portNodes.back();
}

VirtualHidInterface& VirtualMachine::AddHid(const std::string& path, std::optional<std::string> manufacturer,
                                            std::optional<std::string> product,
                                            std::optional<std::string> serialNumber) {
    VirtualHidInterface hid;
    // Picks one past the highest index in use and does not fill gaps: with 0 and 5 present, the
    // new interface gets 6.
    for (const VirtualHidInterface& other : hidInterfaces)
        if (other.index >= hid.index) hid.index = other.index + 1;
    hid.path = Utf16(path);
    // A missing value stays nullopt and makes ReadString fail, whereas an empty string is read
    // successfully as empty text.
    if (manufacturer) hid.manufacturer = Utf16(*manufacturer);
    if (product) hid.product = Utf16(*product);
    if (serialNumber) hid.serialNumber = Utf16(*serialNumber);
    hidInterfaces.push_back(hid);
    return hidInterfaces.back();
}

// ---- UTF-8 to UTF-16 --------------------------------------------------------

namespace {

// Decodes one code point at `at`; U+FFFD and one byte for a malformed sequence.
char32_t DecodeOne(std::string_view text, std::size_t& at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // The leading bits give the number of continuation bytes: 0xC3 has one, 0xE2 two, 0xF0 three.
    // A stray continuation byte such as 0x82 yields -1.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra == 0) {
        ++at;
        return lead;
    }
    if (extra < 0 || at + static_cast<std::size_t>(extra) >= text.size()) {
        ++at;
        return 0xFFFD;
    }
    // Keeps the payload bits of the lead byte: five, four or three for one, two or three
    // continuation bytes. E2 82 AC starts with 2, grows to 0x82 and ends as 0x20AC.
    char32_t cp = lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        unsigned char next = byte(at + static_cast<std::size_t>(i));
        if ((next & 0xC0) != 0x80) {
            // Skips just the lead byte, so the bytes after it are decoded afresh: E2 41 42 becomes
            // U+FFFD, A, B.
            ++at;
            return 0xFFFD;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    at += static_cast<std::size_t>(extra) + 1;
    return cp > 0x10FFFF ? 0xFFFD : cp;
}

} // namespace

std::u16string Utf16(std::string_view utf8) {
    std::u16string out;
    // The loop ends because DecodeOne moves at forward by at least one byte, even on malformed
    // input.
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t cp = DecodeOne(utf8, at);
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // Splits the remaining 20 bits into a surrogate pair: U+1F600 leaves 0xF600, which
            // gives 0xD83D and 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    return out;
}

} // namespace rz740
