#include "platform/linux/sysfs_scanner.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>

namespace rz740 {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kAttributeLimit = 4096; // sysfs attributes fit one page
constexpr unsigned kHidClass = 0x03;
constexpr unsigned kKeyboardProtocol = 0x01;

// An attribute's text without its trailing newline; nothing when it cannot be read.
std::optional<std::string> ReadAttribute(const fs::path& dir, const char* name) {
    std::ifstream in(dir / name, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(kAttributeLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    text.resize(std::min(text.size(), text.find('\0')));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string AttributeOrEmpty(const fs::path& dir, const char* name) { return ReadAttribute(dir, name).value_or(""); }

// A hexadecimal attribute such as bInterfaceProtocol ("01"); nothing when unreadable or not hex.
std::optional<unsigned> HexAttribute(const fs::path& dir, const char* name) {
    std::optional<std::string> text = ReadAttribute(dir, name);
    if (!text || text->empty() || text->size() > 8) return std::nullopt;
    unsigned value = 0;
    for (char c : *text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                       ? c - '0'
                                                       : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return value;
}

// A USB id as the listing writes it: 4 lower-case hex digits, or empty when the text is no such id.
std::string UsbId(std::string_view text) {
    if (text.size() != 4) return {};
    std::string id;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        id.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return id;
}

// The names in a directory, in natural order; empty when it cannot be read.
std::vector<std::string> SortedEntries(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

// Where a link leads, with every link on the way resolved; nothing when it is dangling.
std::optional<fs::path> Resolve(const fs::path& link) {
    std::error_code ec;
    fs::path target = fs::canonical(link, ec);
    if (ec) return std::nullopt;
    return target;
}

bool IsWithin(const fs::path& path, const fs::path& top) {
    auto [topEnd, pathIt] = std::mismatch(top.begin(), top.end(), path.begin(), path.end());
    return topEnd == top.end() && pathIt != path.end();
}

// The nearest directory from start upward (start included) that holds the
// attribute, without leaving top; nothing when there is none.
std::optional<fs::path> AncestorWith(fs::path start, const fs::path& top, const char* attribute) {
    std::error_code ec;
    for (fs::path dir = std::move(start); IsWithin(dir, top); dir = dir.parent_path()) {
        if (fs::exists(dir / attribute, ec)) return dir;
    }
    return std::nullopt;
}

// What a USB device's directory says about it.
FoundIdentity UsbIdentity(const fs::path& usbDevice) {
    FoundIdentity id;
    id.vendorId = UsbId(AttributeOrEmpty(usbDevice, "idVendor"));
    id.productId = UsbId(AttributeOrEmpty(usbDevice, "idProduct"));
    id.manufacturer = AttributeOrEmpty(usbDevice, "manufacturer");
    id.product = AttributeOrEmpty(usbDevice, "product");
    id.serialNumber = AttributeOrEmpty(usbDevice, "serial");
    return id;
}

// The USB device above a device directory: the nearest ancestor with idVendor and idProduct.
std::optional<fs::path> UsbDeviceAbove(const fs::path& device, const fs::path& top) {
    std::optional<fs::path> dir = AncestorWith(device, top, "idVendor");
    std::error_code ec;
    if (dir && fs::exists(*dir / "idProduct", ec)) return dir;
    return std::nullopt;
}

// The name of the bus a device sits on (the last part of its subsystem link); empty when unknown.
std::string SubsystemOf(const fs::path& device) {
    std::optional<fs::path> subsystem = Resolve(device / "subsystem");
    return subsystem ? subsystem->filename().string() : std::string();
}

// Whether a port without a USB device is real hardware. A serial-core port
// says so in its type (0 is PORT_UNKNOWN: no UART answered at that address);
// other ports count when they are on a known bus other than the platform bus.
bool IsRealBuiltInPort(const fs::path& ttyEntry, const fs::path& device) {
    std::optional<std::string> type = ReadAttribute(ttyEntry, "type");
    if (type) {
        auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
        bool number = !type->empty() && std::all_of(type->begin(), type->end(), digit);
        return number && type->find_first_not_of('0') != std::string::npos;
    }
    std::string bus = SubsystemOf(device);
    return !bus.empty() && bus != "platform";
}

bool NodeExists(const std::string& node) {
    std::error_code ec;
    return fs::exists(node, ec);
}

// One value of a uevent file ("HID_NAME=..."); empty when it is missing.
std::string UeventValue(const std::string& uevent, std::string_view key) {
    std::size_t at = 0;
    while (at < uevent.size()) {
        std::size_t end = uevent.find('\n', at);
        std::string_view line(uevent.data() + at, (end == std::string::npos ? uevent.size() : end) - at);
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
            return std::string(line.substr(key.size() + 1));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return {};
}

// A HID device's identity from its uevent: HID_ID "bus:vendor:product" (8 hex digits each), name, unique id.
FoundIdentity HidUeventIdentity(const fs::path& hidDevice) {
    FoundIdentity id;
    std::string uevent = AttributeOrEmpty(hidDevice, "uevent");
    std::string hidId = UeventValue(uevent, "HID_ID");
    std::size_t first = hidId.find(':'), second = hidId.find(':', first == std::string::npos ? first : first + 1);
    bool wellFormed = first != std::string::npos && second != std::string::npos;
    if (wellFormed && second - first == 9 && hidId.size() - second == 9) {
        id.vendorId = UsbId(std::string_view(hidId).substr(second - 4, 4));
        id.productId = UsbId(std::string_view(hidId).substr(hidId.size() - 4, 4));
    }
    id.product = UeventValue(uevent, "HID_NAME");
    id.serialNumber = UeventValue(uevent, "HID_UNIQ");
    return id;
}

// Whether the USB interface above a HID device is a boot keyboard.
bool IsKeyboard(const fs::path& hidDevice, const fs::path& top) {
    std::optional<fs::path> interface = AncestorWith(hidDevice, top, "bInterfaceProtocol");
    if (!interface) return false;
    return HexAttribute(*interface, "bInterfaceClass") == kHidClass &&
           HexAttribute(*interface, "bInterfaceProtocol") == kKeyboardProtocol;
}

} // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && a[ei] == '0') ++ei;
            while (ej < b.size() && b[ej] == '0') ++ej;
            std::size_t si = ei, sj = ej;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            std::string_view na(a.data() + si, ei - si), nb(b.data() + sj, ej - sj);
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
    return a < b;
}

SysfsScanner::SysfsScanner(std::string root) {
    if (root.empty() || root.back() != '/') root.push_back('/');
    sys_ = root + "sys";
    dev_ = root + "dev";
}

bool SysfsScanner::Readable() const { return Resolve(sys_).has_value(); }

std::vector<FoundSerialPort> SysfsScanner::SerialPorts() const {
    std::vector<FoundSerialPort> ports;
    std::optional<fs::path> top = Resolve(sys_);
    if (!top) return ports;
    const fs::path classDir = fs::path(sys_) / "class" / "tty";
    for (const std::string& name : SortedEntries(classDir)) {
        std::optional<fs::path> device = Resolve(classDir / name / "device");
        if (!device) continue; // a virtual terminal, or gone since the directory was read
        FoundSerialPort port;
        port.devicePath = dev_ + "/" + name;
        std::optional<fs::path> usb = UsbDeviceAbove(*device, *top);
        if (usb) {
            port.onUsb = true;
            port.usb = UsbIdentity(*usb);
        } else if (!IsRealBuiltInPort(classDir / name, *device)) {
            continue;
        }
        if (NodeExists(port.devicePath)) ports.push_back(std::move(port));
    }
    return ports;
}

std::vector<FoundHidInterface> SysfsScanner::HidInterfaces() const {
    std::vector<FoundHidInterface> found;
    std::optional<fs::path> top = Resolve(sys_);
    if (!top) return found;
    const fs::path classDir = fs::path(sys_) / "class" / "hidraw";
    std::vector<std::string> names = SortedEntries(classDir);
    if (names.size() > kMaxHidInterfaces) names.resize(kMaxHidInterfaces);
    for (const std::string& name : names) {
        std::optional<fs::path> hidDevice = Resolve(classDir / name / "device");
        if (!hidDevice || IsKeyboard(*hidDevice, *top)) continue;
        FoundHidInterface hid;
        hid.devicePath = dev_ + "/" + name;
        std::optional<fs::path> usb = UsbDeviceAbove(*hidDevice, *top);
        hid.identity = usb ? UsbIdentity(*usb) : HidUeventIdentity(*hidDevice);
        if (NodeExists(hid.devicePath)) found.push_back(std::move(hid));
    }
    return found;
}

} // namespace rz740
