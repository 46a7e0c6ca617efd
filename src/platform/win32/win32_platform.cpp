/*
 * The seam objects and the Platform pointing to them are built once, on the first call, and then
 * shared.
 */
#include "platform/win32/win32_platform.h"

namespace rz740 {

Platform& Win32Platform() {
    static Win32Serial serial;
    static Win32PortDevices ports;
    static Win32Hid hid;
    static Win32Usb usb;
    static Win32Text text;
    static Win32Trace trace;
    static Platform platform{&serial, &ports, &hid, &usb, &text, nullptr, &trace};
    return platform;
}

} // namespace rz740
