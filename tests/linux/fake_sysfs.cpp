/*
 * Builds a throw-away directory tree of directories, small text files and symbolic links. The
 * constructor makes one root, names given by callers are joined to it, and the destructor deletes
 * it with its contents. Device lays down a directory, its bus link and its attribute files, and
 * the USB methods are calls to it with the bus fixed. ClassDevice and VirtualClassDevice add the
 * class directory, the class entry and an empty file under dev. Missing parent directories are
 * created on the way, so a half-made tree can be built as well.
 */
#include "fake_sysfs.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace rz740::test {

namespace fs = std::filesystem;

FakeSysfs::FakeSysfs() {
    std::string pattern = (fs::temp_directory_path() / "rz740-sysfs-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so pattern holds the real directory name
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directories(root_ / "sys" / "devices");
    fs::create_directories(root_ / "sys" / "class");
    fs::create_directories(root_ / "dev");
}

FakeSysfs::~FakeSysfs() {
    // With an error_code remove_all reports failure without throwing, which matters in a
    // destructor. It deletes links, not what they lead to.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void FakeSysfs::Write(const std::string& relative, const std::string& text) {
    fs::path file = root_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

void FakeSysfs::Remove(const std::string& relative) { fs::remove_all(root_ / relative); }

void FakeSysfs::Link(const std::string& relative, const fs::path& target) {
    fs::path at = root_ / relative;
    fs::create_directories(at.parent_path());
    // create_symlink fails if the name exists, so an earlier file or link goes first. This lets
    // Link replace the plain file that ClassDevice put under dev.
    fs::remove(at);
    fs::create_symlink(target, at);
}

void FakeSysfs::RelativeLink(const fs::path& at, const fs::path& target) {
    fs::create_directories(at.parent_path());
    fs::remove(at);
    // The link text counts from the link's own directory: sys/class/tty/ttyACM0 gets
    // ../../devices/ and the rest of the path.
    fs::create_symlink(fs::relative(target, at.parent_path()), at);
}

fs::path FakeSysfs::Device(const std::string& path, const std::string& bus, const Attributes& attributes) {
    fs::path dir = root_ / "sys" / "devices" / path;
    fs::create_directories(dir);
    fs::create_directories(root_ / "sys" / "bus" / bus);
    RelativeLink(dir / "subsystem", root_ / "sys" / "bus" / bus);
    for (const auto& [name, value] : attributes) std::ofstream(dir / name, std::ios::binary) << value << '\n';
    return dir;
}

fs::path FakeSysfs::UsbDevice(const std::string& path, const Attributes& attributes) {
    return Device(path, "usb", attributes);
}

fs::path FakeSysfs::UsbInterface(const std::string& devicePath, int number, const std::string& interfaceClass,
                                 const std::string& protocol) {
    // Device path .../1-2 with number 0 gives the directory 1-2:1.0 inside it, and
    // bInterfaceNumber reads 00. The added zero gives two digits only for numbers 0 to 9.
    std::string name = fs::path(devicePath).filename().string() + ":1." + std::to_string(number);
    return Device(devicePath + "/" + name, "usb",
                  {{"bInterfaceNumber", "0" + std::to_string(number)},
                   {"bInterfaceClass", interfaceClass},
                   {"bInterfaceProtocol", protocol}});
}

fs::path FakeSysfs::ClassDevice(const std::string& cls, const std::string& name, const std::string& devicePath,
                                const Attributes& attributes) {
    fs::path device = root_ / "sys" / "devices" / devicePath;
    fs::path dir = device / cls / name;
    fs::create_directories(dir);
    for (const auto& [attribute, value] : attributes) std::ofstream(dir / attribute, std::ios::binary) << value << '\n';
    RelativeLink(dir / "device", device);
    RelativeLink(root_ / "sys" / "class" / cls / name, dir);
    std::ofstream(root_ / "dev" / name) << "";
    return dir;
}

void FakeSysfs::VirtualClassDevice(const std::string& cls, const std::string& name) {
    // Neither a device link nor a subsystem link is made here, which is what sets such an entry
    // apart from one made by ClassDevice.
    fs::path dir = root_ / "sys" / "devices" / "virtual" / cls / name;
    fs::create_directories(dir);
    RelativeLink(root_ / "sys" / "class" / cls / name, dir);
    std::ofstream(root_ / "dev" / name) << "";
}

} // namespace rz740::test
