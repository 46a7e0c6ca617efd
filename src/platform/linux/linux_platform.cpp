/*
 * Checks that sysfs is readable before each scan and joins the seams into one Platform.
 */
#include "platform/linux/linux_platform.h"

namespace rz740 {

bool SysfsDeviceScan::SerialPorts(std::vector<FoundSerialPort>& ports) {
    if (!scanner_.Readable()) return false;
    ports = scanner_.SerialPorts();
    return true;
}

bool SysfsDeviceScan::HidInterfaces(std::vector<FoundHidInterface>& interfaces) {
    if (!scanner_.Readable()) return false;
    interfaces = scanner_.HidInterfaces();
    return true;
}

// serial_ is declared before scan_, so it reads root before the move.
LinuxPlatform::LinuxPlatform(std::string root)
    : serial_(root + "/dev"), scan_(std::move(root)), platform_{&serial_, &ports_, &hid_, &usb_, &text_, &scan_, &trace_} {}

} // namespace rz740
