// The serial port enumeration: every present COM port, its name taken from
// its friendly name, tied to the UsbDevice record of the device behind it.
#pragma once

#include <cstdint>
#include <string_view>

namespace rz740 {

// Result of EnumerateSerialPorts when the set of present ports cannot be obtained.
constexpr int kNoPortSet = -3;

// Turns each claimed UsbDevice record of the FreshTable into a SerialPort
// record with the port's name and appends a bare SerialPort record for every
// other port. Returns the number of ports that had a port name, or kNoPortSet.
int EnumerateSerialPorts();

// The position of the UsbDevice record of the FreshTable that an instance ID
// belongs to: same ids, and a serial number that is empty or equals the ID's
// serial part; -1 when none qualifies or the ID names no ids.
int FindUsbRecord(std::string_view instanceId);

} // namespace rz740
