/*
 * Words the reason why a named node is no usable controller, from the given facts alone.
 * NotAControllerMessage narrows down from the node's type to its subsystem, then to whether a USB
 * device is above it, and last to that device's names. Each return relies on the earlier cases
 * being ruled out, so their order matters.
 */
#include "device_node.h"

#include <algorithm>
#include <cctype>

#include "rz740/client/text.h"

namespace rz740ctl {

namespace {

using rz740::client::Printable;

bool NamesTheController(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.find("rz740") != std::string::npos;
}

// Joins maker and product with a space only when both are there, and drops the brackets when
// neither is.
std::string UsbIdentity(const NodeFacts& f) {
    std::string texts = f.manufacturer.empty() ? f.product
                        : f.product.empty()    ? f.manufacturer
                                               : f.manufacturer + " " + f.product;
    return "USB device " + Printable(f.vendorId + ":" + f.productId) + (texts.empty() ? "" : " (" + Printable(texts) + ")");
}

} // namespace

std::string NotAControllerMessage(const std::string& wanted, const NodeFacts& f) {
    std::string node = Printable(wanted);
    switch (f.type) {
    case NodeFacts::Type::Missing:
        return "there is no " + node + ": nothing is attached there (rz740ctl list shows the controllers that are)";
    case NodeFacts::Type::File: return node + " is a file, not a device";
    case NodeFacts::Type::Directory: return node + " is a directory, not a device";
    case NodeFacts::Type::BlockDevice: return node + " is a block device (a disk), not a serial port";
    case NodeFacts::Type::Other: return node + " is not a device";
    // Only a character device can be a serial port, so only this type goes on to the checks below.
    case NodeFacts::Type::CharacterDevice: break;
    }
    if (f.subsystem != "tty")
        return node + " is " + (f.subsystem.empty() ? "a device" : "a " + Printable(f.subsystem) + " device") +
               ", not a serial port";
    // Must come before the test of usb, which is false here merely because the host could not
    // tell.
    if (!f.usbKnown)
        return node + " is a serial port" + (f.kernelName.empty() ? "" : " (" + Printable(f.kernelName) + ")") +
               " where the library lists no controller";
    if (!f.usb)
        return node + " is a serial port without a USB device" +
               (f.kernelName.empty() ? "" : " (" + Printable(f.kernelName) + ")") + ", not an RZ740 controller";
    if (NamesTheController(f.product) || NamesTheController(f.manufacturer))
        return node + " is the serial port of " + UsbIdentity(f) +
               ", but the library lists no controller there (rz740ctl --trace list shows what it found)";
    return node + " is the serial port of " + UsbIdentity(f) + ", not an RZ740 controller";
}

} // namespace rz740ctl
