// Discovery on a platform that lists its devices directly (DeviceScanApi):
// each found serial port and HID interface becomes a FreshTable record, with
// the same fields, sanitizing and limits as the enumeration stages give.
#pragma once

namespace rz740 {

// Appends a SerialPort record per found port: the USB device's ids and texts
// (empty for a port without one) and the device path as `port`. A path that
// does not fit `port`, or holds "," or "&", is passed over: a cut or
// sanitized path would name another device.
// Returns the number appended, or -1 when the platform could not list ports.
int AddFoundSerialPorts();

// Appends a HidDevice record per found interface, at most 64, with its
// device path as `port` (passed over when it does not fit). Returns the
// number appended, or 0 when the platform could not list interfaces.
int AddFoundHidDevices();

} // namespace rz740
