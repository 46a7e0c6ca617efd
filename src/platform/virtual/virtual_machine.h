// The virtual machine: a whole platform described by data. It implements
// every seam; the serial ports are a VirtualSerial, and the device
// installation, HID and USB seams grow here as discovery needs them.
#pragma once

#include "platform/platform.h"
#include "platform/stub/stub_platform.h"
#include "platform/virtual/virtual_serial.h"

namespace rz740 {

class VirtualMachine {
public:
    VirtualMachine();
    VirtualMachine(const VirtualMachine&) = delete;
    VirtualMachine& operator=(const VirtualMachine&) = delete;

    // The seams of this machine, to hand to UsePlatform().
    Platform& platform() { return platform_; }

    VirtualSerial serial;

    // Handles of every kind that are open right now.
    std::size_t OpenHandleCount() const { return serial.OpenHandleCount(); }

private:
    StubPortDevices ports_;
    StubHid hid_;
    StubUsb usb_;
    StubText text_;
    Platform platform_;
};

} // namespace rz740
