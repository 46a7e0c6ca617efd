// Finds serial ports and HID interfaces on Linux by reading sysfs and /dev.
//
// The scanner reads below a root given at construction: the product passes
// "/", the tests a tree that they build from data in a temporary directory.
// It opens no device; it only reads directory entries, symbolic links and
// attribute files, so a scan needs no permission on the device nodes. It
// makes few system calls: a link's target is joined to the link's directory
// as text (sysfs keeps real directories along its device paths and makes its
// links relative), an ancestor is found by opening the attribute it must
// have, and an attribute takes one open, one read and one close (about 20
// calls a USB port).
//
// - Serial ports: every entry of <root>/sys/class/tty with a `device` link.
//   When one of the device's ancestors is a USB device (a directory
//   with idVendor and idProduct), the port carries that device's vendor id,
//   product id, manufacturer, product and serial texts: for a CDC-ACM tty the
//   interface's parent, for a converter's ttyUSB the interface's parent above
//   the usb-serial port. A port without a USB ancestor (ttyS*, ttyAMA*) is
//   reported only when it is a real port: a serial-core port whose `type` is
//   not 0 (PORT_UNKNOWN), or, without a `type`, a device that is not on the
//   platform bus (the placeholder 8250 ports sit there).
// - HID interfaces: every entry of <root>/sys/class/hidraw, at most
//   kMaxHidInterfaces, except keyboards (a USB interface whose
//   bInterfaceProtocol is 1). Ids and texts come from the USB device above
//   the interface, or from the HID device's uevent (HID_ID, HID_NAME,
//   HID_UNIQ) when there is no USB device.
//
// Both lists are in natural name order (ttyACM2 before ttyACM10). The device
// node is <root>/dev/<name>; an entry whose node is missing is left out. A
// missing attribute reads as an empty text; a device that vanishes while it
// is being read is left out or keeps what was read before it went. Nothing
// throws except std::bad_alloc.
#pragma once

#include <string>
#include <vector>

#include "platform/device_scan_api.h"

namespace rz740 {

class SysfsScanner {
public:
    // root: the directory that holds sys/ and dev/ ("/" on a real system).
    explicit SysfsScanner(std::string root);

    // The ports and interfaces; empty when <root>/sys cannot be read.
    std::vector<FoundSerialPort> SerialPorts() const;
    std::vector<FoundHidInterface> HidInterfaces() const;
    // Whether <root>/sys is there to be read.
    bool Readable() const;

private:
    std::string sys_;
    std::string dev_;
};

// Whether a precedes b with runs of digits compared as numbers (ttyS2 < ttyS10).
bool NaturalLess(const std::string& a, const std::string& b);

} // namespace rz740
