// The table of seams through which the library reaches the operating system.
// The logic above the seams never calls the operating system itself; each
// build links exactly one platform unit that defines SystemPlatform().
#pragma once

#include "device_scan_api.h"
#include "hid_api.h"
#include "port_device_api.h"
#include "serial_api.h"
#include "text_api.h"
#include "trace_api.h"
#include "usb_api.h"

namespace rz740 {

struct Platform {
    SerialApi* serial;      // COM ports: open, configure, exchange bytes, close
    PortDeviceApi* ports;   // present COM-port device nodes and their IDs
    HidApi* hid;            // present HID interfaces and their strings
    UsbApi* usb;            // host controllers, hubs and descriptors
    TextApi* text;          // UTF-16 to ANSI
    // Serial ports and HID interfaces listed directly; when set, discovery
    // uses it in place of usb, ports and hid (nullptr on Windows).
    DeviceScanApi* scan = nullptr;
    TraceApi* trace = nullptr; // RZ740_TRACE and where the trace goes; null: no trace
};

// The platform that this build was linked with (defined by the platform unit).
Platform& SystemPlatform();

// The platform in use: SystemPlatform() unless a test installed another.
Platform& CurrentPlatform();

// Installs a platform (tests and the simulated library); nullptr restores SystemPlatform().
void UsePlatform(Platform* platform);

} // namespace rz740
