// What a device node that the user named is, when it is no controller the
// library lists: missing, a file, some other device, or a serial port that
// is not a controller. The host unit gathers the facts (DeviceNodeFacts in
// host.h); the words are here.
#pragma once

#include <string>

namespace rz740ctl {

struct NodeFacts {
    enum class Type { Missing, File, Directory, CharacterDevice, BlockDevice, Other };
    Type type = Type::Missing;
    std::string kernelName; // the device's name in the kernel (ttyACM0), when known
    std::string subsystem;  // of a character device: "tty", "mem", "hidraw"; "" when unknown
    bool usbKnown = true;   // whether the host can tell that a USB device is above it
    bool usb = false;       // a USB device is above it; then:
    std::string vendorId, productId, manufacturer, product;
};

// Why `wanted` (a node's path) names no controller, as one line.
std::string NotAControllerMessage(const std::string& wanted, const NodeFacts& facts);

} // namespace rz740ctl
