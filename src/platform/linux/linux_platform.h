// The Linux platform: termios for the serial link, and sysfs below a root for
// discovery. The hub walk, COM-port and HID-interface seams find nothing here:
// the device scan lists the ports and HID interfaces directly.
#pragma once

#include <string>

#include "platform/linux/sysfs_scanner.h"
#include "platform/platform.h"
#include "platform/posix/posix_serial.h"
#include "platform/posix/posix_trace.h"
#include "platform/stub/stub_platform.h"

namespace rz740 {

// The device scan over sysfs; false from both methods when <root>/sys cannot be read.
class SysfsDeviceScan : public DeviceScanApi {
public:
    explicit SysfsDeviceScan(std::string root) : scanner_(std::move(root)) {}
    bool SerialPorts(std::vector<FoundSerialPort>& ports) override;
    bool HidInterfaces(std::vector<FoundHidInterface>& interfaces) override;

private:
    SysfsScanner scanner_;
};

// A whole Linux platform reading sysfs and /dev below root ("/" for the system).
class LinuxPlatform {
public:
    explicit LinuxPlatform(std::string root);
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;
    Platform& platform() { return platform_; }

private:
    PosixSerial serial_;
    StubPortDevices ports_;
    StubHid hid_;
    StubUsb usb_;
    StubText text_;
    SysfsDeviceScan scan_;
    PosixTrace trace_;
    Platform platform_;
};

} // namespace rz740
