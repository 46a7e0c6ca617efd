/*
 * Builds a fake sysfs tree of USB serial controllers, points the library's global platform at it,
 * and runs the real exports against it. The constructor and List both select this object's
 * platform, while the destructor deselects whatever is current. OpenAll lists first, then fills
 * the handles that Query uses.
 */
#include "native_library.h"

#include <cstdio>

#include "RZ740COMMANDLIB_win32.h"
#include "devices/device_table.h"
#include "fake_sysfs.h"
#include "platform/linux/linux_platform.h"

namespace rz740::bench {

std::string BenchSerial(std::size_t i) {
    // Three digits is a minimum width: 7 gives BENCH007, 127 gives BENCH127.
    char serial[16];
    std::snprintf(serial, sizeof serial, "BENCH%03zu", i);
    return serial;
}

NativeLibrary::NativeLibrary(int ports, const std::vector<std::string>& terminals)
    : ports_(ports), tree_(std::make_unique<test::FakeSysfs>()), listing_(static_cast<std::size_t>(ports) * 160 + 256) {
    for (int i = 0; i < ports; ++i) {
        // USB ports count from 1 and ttys from 0, so controller 0 is 1-1 with ttyACM0.
        const std::string device = "pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(i + 1);
        const std::string name = "ttyACM" + std::to_string(i);
        tree_->UsbDevice(device, {{"idVendor", "1a2b"},
                                  {"idProduct", "3c4d"},
                                  {"manufacturer", "Quorvane"},
                                  {"product", "RZ740 Temperature Controller"},
                                  {"serial", BenchSerial(static_cast<std::size_t>(i))}});
        tree_->UsbInterface(device, 0, "02", "01");
        tree_->ClassDevice("tty", name, device + "/1-" + std::to_string(i + 1) + ":1.0");
        if (static_cast<std::size_t>(i) < terminals.size()) tree_->Link("dev/" + name, terminals[static_cast<std::size_t>(i)]);
    }
    platform_ = std::make_unique<LinuxPlatform>(tree_->root());
    ResetDeviceTables();
    UsePlatform(&platform_->platform());
}

NativeLibrary::~NativeLibrary() {
    // Handles close while the platform is still installed; platform_ itself is freed only after
    // this body, once nothing points at it.
    for (int h : handles_)
        if (h >= 0) ::Close(h);
    ResetDeviceTables();
    UsePlatform(nullptr);
}

std::string NativeLibrary::root() const { return tree_->root(); }

// Its own platform first: several libraries (trees) may take turns.
bool NativeLibrary::List() {
    UsePlatform(&platform_->platform());
    return ::List(listing_.data(), static_cast<int>(listing_.size())) == ports_;
}

bool NativeLibrary::OpenAll() {
    if (!List()) return false;
    bool ok = true;
    for (int i = 0; i < ports_; ++i) {
        // A failed open is stored too, so handles_[i] stays controller i; the destructor skips
        // negatives.
        handles_.push_back(::Open(BenchSerial(static_cast<std::size_t>(i)).c_str(), 115200, 3));
        ok = ok && handles_.back() >= 0;
    }
    return ok;
}

bool NativeLibrary::Query(std::size_t i) const {
    float value = 0;
    return ::GetActualTemperature(handles_[i], 1, &value) == 0;
}

} // namespace rz740::bench
