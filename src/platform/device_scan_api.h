// The device-scan seam: a platform that can list its serial ports and HID
// interfaces directly, each with the USB device behind it, supplies this in
// place of the hub walk and the COM-port and HID interface enumeration.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace rz740 {

// What a device says about itself. Texts are in the system's encoding, as the
// platform read them (not yet sanitized); ids are 4 lower-case hex digits or empty.
struct FoundIdentity {
    std::string vendorId;
    std::string productId;
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
};

// One serial port: the name under which it is opened and, when it sits on a
// USB device, that device.
struct FoundSerialPort {
    std::string devicePath; // "/dev/ttyACM0"
    bool onUsb = false;
    FoundIdentity usb;      // empty unless onUsb
};

// One HID interface that is not a keyboard: its device path and the device's identity.
struct FoundHidInterface {
    std::string devicePath; // "/dev/hidraw0"
    FoundIdentity identity;
};

constexpr std::size_t kMaxHidInterfaces = 64;

// Both methods only read what the system publishes: they open no device,
// block on nothing, and throw nothing but std::bad_alloc.
class DeviceScanApi {
public:
    virtual ~DeviceScanApi() = default;
    // The present serial ports, in the platform's order; false, with ports
    // unchanged, when the platform cannot list them at all.
    virtual bool SerialPorts(std::vector<FoundSerialPort>& ports) = 0;
    // The present HID interfaces other than keyboards, at most
    // kMaxHidInterfaces of the first that the platform lists; false, with
    // interfaces unchanged, when it cannot list them at all.
    virtual bool HidInterfaces(std::vector<FoundHidInterface>& interfaces) = 0;
};

} // namespace rz740
