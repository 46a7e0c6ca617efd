#include "platform/linux/sysfs_scanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

namespace rz740 {

namespace {

constexpr std::size_t kAttributeLimit = 4096; // sysfs attributes fit one page
constexpr unsigned kHidClass = 0x03;
constexpr unsigned kKeyboardProtocol = 0x01;

// dir/name as one text.
std::string Child(const std::string& dir, std::string_view name) {
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path.append(dir).push_back('/');
    path.append(name);
    return path;
}

// dir/name NUL-terminated in a buffer of the caller's, for one system call
// (no allocation); false when it does not fit.
bool ChildIn(char (&path)[PATH_MAX], const std::string& dir, std::string_view name) {
    if (dir.size() + 1 + name.size() >= sizeof path) return false;
    std::memcpy(path, dir.data(), dir.size());
    path[dir.size()] = '/';
    std::memcpy(path + dir.size() + 1, name.data(), name.size());
    path[dir.size() + 1 + name.size()] = '\0';
    return true;
}

// An attribute's text without its trailing newline; nothing when it cannot be
// opened or read. One read: sysfs hands an attribute over whole (a page at
// most), and so does a regular file of the test trees.
std::optional<std::string> ReadAttribute(const std::string& dir, std::string_view name) {
    char path[PATH_MAX];
    int fd = ChildIn(path, dir, name) ? ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY) : -1;
    if (fd < 0) return std::nullopt;
    char text[kAttributeLimit];
    ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n < 0) return std::nullopt;
    std::string_view value(text, static_cast<std::size_t>(n));
    value = value.substr(0, value.find('\0'));
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ')) value.remove_suffix(1);
    return std::string(value);
}

std::string AttributeOrEmpty(const std::string& dir, std::string_view name) { return ReadAttribute(dir, name).value_or(""); }

// A hexadecimal text such as bInterfaceProtocol ("01"); nothing when it is not one.
std::optional<unsigned> HexValue(const std::optional<std::string>& text) {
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
std::vector<std::string> SortedEntries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

// Where the link dir/name leads: its target joined to dir as text, "." and
// ".." taken out. Sysfs keeps real directories along its device paths and
// makes its links relative, so the text is the path; a target that is gone
// shows when it is read. Nothing when dir/name is no link.
std::optional<std::string> LinkTarget(const std::string& dir, std::string_view name) {
    char link[PATH_MAX], target[PATH_MAX];
    const ssize_t n = ChildIn(link, dir, name) ? ::readlink(link, target, sizeof target) : -1;
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return std::nullopt;
    std::string_view text(target, static_cast<std::size_t>(n));
    std::string path;
    path.reserve(dir.size() + text.size() + 1);
    if (text.front() != '/') path = dir;
    while (!text.empty()) {
        std::size_t slash = text.find('/');
        std::string_view part = text.substr(0, slash);
        if (part == "..") path.resize(std::min(path.size(), path.find_last_of('/')));
        else if (!part.empty() && part != ".") path.append("/").append(part);
        text.remove_prefix(slash == std::string_view::npos ? text.size() : slash + 1);
    }
    return path;
}

// Whether path lies below top (text; both as the scanner built them).
bool IsWithin(const std::string& path, const std::string& top) {
    return path.size() > top.size() + 1 && path.compare(0, top.size(), top) == 0 && path[top.size()] == '/';
}

// The nearest directory from start upward (start included, top left out)
// whose attribute can be read; nothing when there is none. The read is the
// test: one system call a level.
std::optional<std::string> AncestorReading(std::string start, const std::string& top, std::string_view attribute,
                                           std::string& text) {
    for (std::string dir = std::move(start); IsWithin(dir, top); dir.resize(dir.find_last_of('/'))) {
        std::optional<std::string> value = ReadAttribute(dir, attribute);
        if (value) {
            text = std::move(*value);
            return dir;
        }
    }
    return std::nullopt;
}

// The USB device above a device directory: the nearest ancestor with an
// idVendor, which has an idProduct too; with what it says about itself.
std::optional<FoundIdentity> UsbDeviceAbove(const std::string& device, const std::string& top) {
    FoundIdentity id;
    std::string vendor;
    std::optional<std::string> dir = AncestorReading(device, top, "idVendor", vendor);
    if (!dir) return std::nullopt;
    std::optional<std::string> product = ReadAttribute(*dir, "idProduct");
    if (!product) return std::nullopt;
    id.vendorId = UsbId(vendor);
    id.productId = UsbId(*product);
    id.manufacturer = AttributeOrEmpty(*dir, "manufacturer");
    id.product = AttributeOrEmpty(*dir, "product");
    id.serialNumber = AttributeOrEmpty(*dir, "serial");
    return id;
}

// The name of the bus a device sits on (the last part of its subsystem link); empty when unknown.
std::string SubsystemOf(const std::string& device) {
    std::optional<std::string> subsystem = LinkTarget(device, "subsystem");
    return subsystem ? subsystem->substr(subsystem->find_last_of('/') + 1) : std::string();
}

// Whether a port without a USB device is real hardware. A serial-core port
// says so in its type (0 is PORT_UNKNOWN: no UART answered at that address);
// other ports count when they are on a known bus other than the platform bus.
bool IsRealBuiltInPort(const std::string& ttyEntry, const std::string& device) {
    std::optional<std::string> type = ReadAttribute(ttyEntry, "type");
    if (type) {
        auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
        bool number = !type->empty() && std::all_of(type->begin(), type->end(), digit);
        return number && type->find_first_not_of('0') != std::string::npos;
    }
    std::string bus = SubsystemOf(device);
    return !bus.empty() && bus != "platform";
}

// Whether dev/name is there (a link: whether what it leads to is).
bool NodeExists(const std::string& dev, std::string_view name) {
    char path[PATH_MAX];
    struct stat s {};
    return ChildIn(path, dev, name) && ::stat(path, &s) == 0;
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
FoundIdentity HidUeventIdentity(const std::string& hidDevice) {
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
bool IsKeyboard(const std::string& hidDevice, const std::string& top) {
    std::string protocol;
    std::optional<std::string> interface = AncestorReading(hidDevice, top, "bInterfaceProtocol", protocol);
    if (!interface) return false;
    return HexValue(ReadAttribute(*interface, "bInterfaceClass")) == kHidClass &&
           HexValue(protocol) == kKeyboardProtocol;
}

// The device directory behind a class entry: the entry's link (or the entry
// itself, where the kernel makes class entries directories), then its
// `device` link. Nothing for an entry without a device (a virtual terminal).
std::optional<std::string> DeviceOf(const std::string& classDir, const std::string& name, std::string& entry) {
    std::optional<std::string> linked = LinkTarget(classDir, name);
    entry = linked ? *linked : Child(classDir, name);
    return LinkTarget(entry, "device");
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

bool SysfsScanner::Readable() const {
    struct stat s {};
    return ::stat(sys_.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

std::vector<FoundSerialPort> SysfsScanner::SerialPorts() const {
    std::vector<FoundSerialPort> ports;
    const std::string classDir = sys_ + "/class/tty";
    std::string entry;
    for (const std::string& name : SortedEntries(classDir)) {
        std::optional<std::string> device = DeviceOf(classDir, name, entry);
        if (!device) continue; // a virtual terminal, or gone since the directory was read
        FoundSerialPort port;
        std::optional<FoundIdentity> usb = UsbDeviceAbove(*device, sys_);
        if (usb) {
            port.onUsb = true;
            port.usb = std::move(*usb);
        } else if (!IsRealBuiltInPort(entry, *device)) {
            continue;
        }
        if (!NodeExists(dev_, name)) continue;
        port.devicePath = Child(dev_, name);
        ports.push_back(std::move(port));
    }
    return ports;
}

std::vector<FoundHidInterface> SysfsScanner::HidInterfaces() const {
    std::vector<FoundHidInterface> found;
    const std::string classDir = sys_ + "/class/hidraw";
    std::vector<std::string> names = SortedEntries(classDir);
    if (names.size() > kMaxHidInterfaces) names.resize(kMaxHidInterfaces);
    std::string entry;
    for (const std::string& name : names) {
        std::optional<std::string> hidDevice = DeviceOf(classDir, name, entry);
        if (!hidDevice || IsKeyboard(*hidDevice, sys_)) continue;
        FoundHidInterface hid;
        std::optional<FoundIdentity> usb = UsbDeviceAbove(*hidDevice, sys_);
        hid.identity = usb ? std::move(*usb) : HidUeventIdentity(*hidDevice);
        if (!NodeExists(dev_, name)) continue;
        hid.devicePath = Child(dev_, name);
        found.push_back(std::move(hid));
    }
    return found;
}

} // namespace rz740
