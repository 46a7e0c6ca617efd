// Pure text operations of discovery: device IDs, friendly names and device
// paths in, ids and names out. Nothing here reads past the end of a text: a
// marker with fewer than four characters behind it yields no id.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rz740 {

// Every "," and "&" of a device text turned into "-", so that no device text
// can break the separators of the device listing.
std::string SanitizeField(std::string_view text);

// A copy with A to Z turned into a to z; every other byte unchanged.
std::string LowerAscii(std::string_view text);

// Whether the texts are equal when ASCII letters are folded to one case
// (Windows shows the serial part of an instance ID upper-cased).
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// The four characters behind the first marker; nothing when the marker is
// missing or fewer than four characters follow it.
std::optional<std::string_view> FourAfter(std::string_view text, std::string_view marker);

// Where the port name sits in a friendly name such as "USB Serial Port (COM5)".
struct PortNameSpan {
    bool found = false;
    std::size_t start = 0;
    std::size_t length = 0;
};

// The first "(COM" gives a name of "COM" and the character behind it, plus up
// to two more decimal digits (at most 6 characters). Nothing is found when the
// text ends before that fourth character.
PortNameSpan ParseComPortName(std::string_view friendlyName);

// Whether the last part of an instance ID is the USB device's own serial
// number (it holds no "&", which the system puts into the parts it makes up).
// False for FTDIBUS ports, whose parent carries the serial number, and for IDs
// without the "vid_"/"pid_" markers or without a part behind the product id.
bool HasOwnSerialNumber(std::string_view instanceId);

// Whether two instance IDs carry the same vendor and product ids (any letter
// case). False unless both carry both markers with four characters behind each.
bool SameUsbIds(std::string_view instanceId, std::string_view parentId);

// What an instance ID says about its USB device: lower-case ids and the
// serial part, whose first "&" is turned into "-".
struct InstanceKey {
    std::string vendorId;
    std::string productId;
    std::string serialNumber;
};

// The ids behind lower-case "vid_"/"pid_" (taken as they stand) or, failing
// that, behind upper-case "VID_"/"PID_" (turned to lower case); the serial
// part is the text after the first "\" behind the product id, up to the next
// "\". Nothing when neither pair of markers is present with four characters.
std::optional<InstanceKey> ParseInstanceKey(std::string_view instanceId);

// Vendor and product id of a HID device path, lower-cased.
struct HidIds {
    std::string vendorId;
    std::string productId;
};

// The ids behind "vid_" and "pid_" in any letter case; nothing when either
// marker is missing or has fewer than four characters behind it.
std::optional<HidIds> ParseHidIdText(std::string_view devicePath);

} // namespace rz740
