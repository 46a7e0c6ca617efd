// The host serial seam of POSIX builds of the simulated library: termios.
#include "platform/posix/posix_serial.h"
#include "sim/host_serial_line.h"

namespace rz740::sim {

SerialApi& HostSerial() {
    static PosixSerial serial;
    return serial;
}

} // namespace rz740::sim
