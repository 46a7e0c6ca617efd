// The serial link's operating-system calls (kernel32 communications functions).
#include <windows.h>

#include <climits>

#include "platform/win32/win32_common.h"
#include "platform/win32/win32_platform.h"

namespace rz740 {

namespace {

constexpr DWORD kQueueSize = 4096;
constexpr DWORD kWriteTotalTimeoutMs = 5000;

HANDLE Port(SerialPortHandle port) { return win32::Native(port); }

// A read returns at once with what is queued; a write gives up after 5 seconds.
void SetLinkTimeouts(HANDLE port) {
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWriteTotalTimeoutMs;
    SetCommTimeouts(port, &timeouts);
}

BYTE ParityCode(Parity parity) {
    switch (parity) {
    case Parity::kNone: return NOPARITY;
    case Parity::kOdd: return ODDPARITY;
    case Parity::kEven: return EVENPARITY;
    case Parity::kMark: return MARKPARITY;
    case Parity::kSpace: return SPACEPARITY;
    }
    return NOPARITY;
}

BYTE StopBitsCode(StopBits stopBits) {
    switch (stopBits) {
    case StopBits::kOne: return ONESTOPBIT;
    case StopBits::kOneAndAHalf: return ONE5STOPBITS;
    case StopBits::kTwo: return TWOSTOPBITS;
    }
    return ONESTOPBIT;
}

// Only the line settings change; every other member keeps the driver's value.
void ApplySettings(DCB& dcb, const SerialSettings& settings) {
    dcb.BaudRate = settings.baudRate;
    dcb.ByteSize = settings.dataBits;
    dcb.Parity = ParityCode(settings.parity);
    dcb.StopBits = StopBitsCode(settings.stopBits);
    dcb.fInX = settings.xonXoffInput ? TRUE : FALSE;
    dcb.fDtrControl = settings.dtrOn ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = settings.rtsOn ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
}

} // namespace

SerialPortHandle Win32Serial::Open(const char* devicePath) {
    HANDLE port = CreateFileA(devicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return win32::HandleOrNull<SerialPortHandle>(port);
}

// Only SetCommState's result counts; the other steps' results are not looked at.
bool Win32Serial::Configure(SerialPortHandle handle, const SerialSettings& settings) {
    HANDLE port = Port(handle);
    SetLinkTimeouts(port);
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    GetCommState(port, &dcb);
    ApplySettings(dcb, settings);
    SetCommMask(port, EV_RXCHAR);
    SetupComm(port, kQueueSize, kQueueSize);
    PurgeComm(port, PURGE_TXCLEAR | PURGE_RXCLEAR);
    return SetCommState(port, &dcb) != FALSE;
}

void Win32Serial::CloseHandleOnly(SerialPortHandle port) { CloseHandle(Port(port)); }

void Win32Serial::Purge(SerialPortHandle port, int which) {
    DWORD flags = 0;
    if (which & kPurgeReceive) flags |= PURGE_RXCLEAR;
    if (which & kPurgeTransmit) flags |= PURGE_TXCLEAR;
    PurgeComm(Port(port), flags);
}

long Win32Serial::Write(SerialPortHandle port, const char* bytes, unsigned long count) {
    DWORD written = 0;
    if (!WriteFile(Port(port), bytes, count, &written, nullptr)) return -1;
    return written > LONG_MAX ? LONG_MAX : static_cast<long>(written);
}

// A failed status query means the port went away (a USB adapter unplugged):
// it counts as a failed read, so the exchange ends at once instead of
// polling an empty queue until its time-out.
long Win32Serial::Waiting(SerialPortHandle port) {
    DWORD errors = 0;
    COMSTAT status = {};
    if (!ClearCommError(Port(port), &errors, &status)) return -1;
    return status.cbInQue > LONG_MAX ? LONG_MAX : static_cast<long>(status.cbInQue);
}

long Win32Serial::Read(SerialPortHandle port, char* destination, unsigned long count) {
    DWORD got = 0;
    if (!ReadFile(Port(port), destination, count, &got, nullptr)) return -1;
    return got > LONG_MAX ? LONG_MAX : static_cast<long>(got);
}

// Break off, no events, flush, abort and discard input, close; no result is looked at.
void Win32Serial::Close(SerialPortHandle handle) {
    HANDLE port = Port(handle);
    ClearCommBreak(port);
    SetCommMask(port, 0);
    FlushFileBuffers(port);
    PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR);
    CloseHandle(port);
}

std::int64_t Win32Serial::NowMilliseconds() { return SteadyMilliseconds(); }

} // namespace rz740
