// A sysfs and /dev tree built from data in a temporary directory, laid out as
// the kernel lays it out: device directories under sys/devices, the class
// entries under sys/class as relative links to them, each class entry's
// `device` link, bus `subsystem` links, and a node per entry under dev/.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace rz740::test {

using Attributes = std::map<std::string, std::string>;

class FakeSysfs {
public:
    FakeSysfs();
    ~FakeSysfs();
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    // The directory that stands for "/".
    std::string root() const { return root_.string(); }

    // A device directory sys/devices/<path> with attribute files (each written
    // with a newline, as the kernel does) and a `subsystem` link to sys/bus/<bus>.
    std::filesystem::path Device(const std::string& path, const std::string& bus, const Attributes& attributes = {});
    // A USB device (bus usb) with idVendor, idProduct and the texts given.
    std::filesystem::path UsbDevice(const std::string& path, const Attributes& attributes);
    // A USB interface <device>:1.<n> with class and protocol (hex texts).
    std::filesystem::path UsbInterface(const std::string& devicePath, int number, const std::string& interfaceClass,
                                       const std::string& protocol = "00");

    // A class device <device>/<cls>/<name> with the class entry, its `device`
    // link and the node dev/<name>. Returns the class device's directory.
    std::filesystem::path ClassDevice(const std::string& cls, const std::string& name, const std::string& devicePath,
                                      const Attributes& attributes = {});
    // A class entry with no device behind it (a virtual terminal).
    void VirtualClassDevice(const std::string& cls, const std::string& name);

    // Writes (or overwrites) one file below the root.
    void Write(const std::string& relative, const std::string& text);
    // Removes a file or a whole directory below the root.
    void Remove(const std::string& relative);
    // Makes a link below the root that leads to target (an absolute path, or
    // one relative to the link's directory).
    void Link(const std::string& relative, const std::filesystem::path& target);

private:
    void RelativeLink(const std::filesystem::path& at, const std::filesystem::path& target);
    std::filesystem::path root_;
};

} // namespace rz740::test
