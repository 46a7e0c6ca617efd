/*
 * Starts from the driver's block, or from the defaults without one, and overwrites what the link
 * decides; fTXContinueOnXoff is the one member that keeps the driver's value.
 */
#include "platform/win32/line_control.h"

#include <algorithm>

namespace rz740::win32 {

LineControl BuildLineControl(const std::optional<LineControl>& driver, const SerialSettings& settings,
                             std::uint32_t queueSize) {
    LineControl line = driver.value_or(LineControl{});
    line.baudRate = settings.baudRate;
    line.byteSize = settings.dataBits;
    line.parity = settings.parity;
    line.stopBits = settings.stopBits;
    line.fBinary = true; // Windows supports binary mode only
    line.fParity = settings.parity != Parity::kNone;
    line.fOutxCtsFlow = false;
    line.fOutxDsrFlow = false;
    line.fDsrSensitivity = false;
    line.fOutX = false;
    line.fInX = settings.xonXoffInput;
    line.fErrorChar = false;
    line.fNull = false;
    line.fAbortOnError = false;
    line.fDtrControl = settings.dtrOn ? DtrControl::kEnable : DtrControl::kDisable;
    line.fRtsControl = settings.rtsOn ? RtsControl::kEnable : RtsControl::kDisable;
    line.xonChar = kXon;
    line.xoffChar = kXoff;
    // The quarter is capped before it is narrowed to 16 bits: a queue of 4096 gives 1024, while
    // one of 262144 would give 65536, which the cast alone would turn into 0.
    const auto quarter = static_cast<std::uint16_t>(std::min<std::uint32_t>(queueSize / 4, 0xFFFF));
    line.xonLim = quarter;
    line.xoffLim = quarter;
    return line;
}

} // namespace rz740::win32
