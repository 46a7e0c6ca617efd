// The host serial seam of Windows builds of the simulated library: the Win32 serial calls.
#include "platform/win32/win32_platform.h"
#include "sim/host_serial_line.h"

namespace rz740::sim {

SerialApi& HostSerial() {
    static Win32Serial serial;
    return serial;
}

} // namespace rz740::sim
