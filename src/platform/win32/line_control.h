// The device control block of a COM port as plain data, and the pure
// function that builds the block the link writes: compiled without windows.h
// and tested natively; the Win32 unit copies it to and from the real DCB.
// Inline, so that the Win32 units need nothing more of the core's archive.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/serial_api.h"

namespace rz740::win32 {

enum class DtrControl : std::uint8_t { kDisable, kEnable, kHandshake };
enum class RtsControl : std::uint8_t { kDisable, kEnable, kHandshake, kToggle };

// The members of a DCB that the link decides, by their Windows names.
struct LineControl {
    std::uint32_t baudRate = 0;
    bool fBinary = true;
    bool fParity = false;
    bool fOutxCtsFlow = false;
    bool fOutxDsrFlow = false;
    DtrControl fDtrControl = DtrControl::kDisable;
    bool fDsrSensitivity = false;
    bool fTXContinueOnXoff = false;
    bool fOutX = false;
    bool fInX = false;
    bool fErrorChar = false;
    bool fNull = false;
    RtsControl fRtsControl = RtsControl::kDisable;
    bool fAbortOnError = false;
    std::uint16_t xonLim = 0;
    std::uint16_t xoffLim = 0;
    std::uint8_t byteSize = 8;
    Parity parity = Parity::kNone;
    StopBits stopBits = StopBits::kOne;
    char xonChar = 0;
    char xoffChar = 0;
};

constexpr char kXon = 0x11;  // DC1
constexpr char kXoff = 0x13; // DC3

// The block to write for settings, from what the driver holds (none when
// GetCommState failed). Every member a program left behind that would change
// the link is set: no hardware or output handshake, no NUL stripping, no
// error-character replacement, no abort on a line error; input XON/XOFF as
// the settings say, with DC1/DC3 and limits of a quarter of queueSize (the
// input queue's size), so the block is valid whatever the driver held.
inline LineControl BuildLineControl(const std::optional<LineControl>& driver, const SerialSettings& settings,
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
    const auto quarter = static_cast<std::uint16_t>(std::min<std::uint32_t>(queueSize / 4, 0xFFFF));
    line.xonLim = quarter;
    line.xoffLim = quarter;
    return line;
}

} // namespace rz740::win32
