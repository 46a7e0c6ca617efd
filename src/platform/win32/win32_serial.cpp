// The serial link's operating-system calls (kernel32 communications functions).
#include <windows.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <new>
#include <optional>

#include "platform/win32/line_control.h"
#include "platform/win32/win32_common.h"
#include "platform/win32/win32_platform.h"

namespace rz740 {

namespace {

constexpr DWORD kQueueSize = 4096;
constexpr DWORD kWriteTotalTimeoutMs = 5000;
constexpr DWORD kReturnAtOnce = 0; // a read bound of 0: reads return at once with what is queued

// An open port: the handle, the read time-outs in force, what the last look
// found waiting and a byte that a first-byte read took for the next Read.
struct Win32Port {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool firstByteReads = true; // sleeps in first-byte reads (false: timed sleeps)
    DWORD readBoundMs = kReturnAtOnce;
    DWORD queued = 0;           // found waiting by the last look and not read since
    bool hasHeld = false;
    char held = 0;
    HANDLE timer = nullptr;     // the timed sleeps' timer, made on first use
};

Win32Port* PortOf(SerialPortHandle port) { return reinterpret_cast<Win32Port*>(port); }

// The read time-outs: with a bound, a read waits for its first byte up to
// boundMs and returns as soon as one is there; without, it returns at once
// with what is queued. A write gives up after 5 seconds. False when the
// driver refuses them.
bool SetLinkTimeouts(HANDLE port, DWORD boundMs) {
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = boundMs == kReturnAtOnce ? 0 : MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = boundMs;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWriteTotalTimeoutMs;
    return SetCommTimeouts(port, &timeouts) != FALSE;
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

// A failed CreateFileA's last error by its name, e.g. "ERROR_ACCESS_DENIED (5)".
void DescribeLastError(DWORD error, OpenFailure* failure) {
    struct Name {
        DWORD code;
        const char* text;
    };
    static const Name kNames[] = {{ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND"},
                                  {ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND"},
                                  {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED"},
                                  {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION"},
                                  {ERROR_GEN_FAILURE, "ERROR_GEN_FAILURE"},
                                  {ERROR_SEM_TIMEOUT, "ERROR_SEM_TIMEOUT"},
                                  {ERROR_INVALID_NAME, "ERROR_INVALID_NAME"}};
    const char* name = "Win32 error";
    for (const Name& n : kNames)
        if (n.code == error) name = n.text;
    char text[sizeof failure->reason];
    std::snprintf(text, sizeof text, "%s (%lu)", name, static_cast<unsigned long>(error));
    SetOpenFailure(failure, text);
}

DWORD DtrCode(win32::DtrControl control) {
    switch (control) {
    case win32::DtrControl::kDisable: return DTR_CONTROL_DISABLE;
    case win32::DtrControl::kEnable: return DTR_CONTROL_ENABLE;
    case win32::DtrControl::kHandshake: return DTR_CONTROL_HANDSHAKE;
    }
    return DTR_CONTROL_DISABLE;
}

DWORD RtsCode(win32::RtsControl control) {
    switch (control) {
    case win32::RtsControl::kDisable: return RTS_CONTROL_DISABLE;
    case win32::RtsControl::kEnable: return RTS_CONTROL_ENABLE;
    case win32::RtsControl::kHandshake: return RTS_CONTROL_HANDSHAKE;
    case win32::RtsControl::kToggle: return RTS_CONTROL_TOGGLE;
    }
    return RTS_CONTROL_DISABLE;
}

// The members that BuildLineControl keeps from the driver; the line settings
// it always sets, so they are not read back.
win32::LineControl FromDcb(const DCB& dcb) {
    win32::LineControl line;
    line.fTXContinueOnXoff = dcb.fTXContinueOnXoff != 0;
    return line;
}

// Writes the block into dcb; its other members (EofChar, EvtChar, ErrorChar) stay.
void ToDcb(const win32::LineControl& line, DCB& dcb) {
    dcb.BaudRate = line.baudRate;
    dcb.fBinary = line.fBinary;
    dcb.fParity = line.fParity;
    dcb.fOutxCtsFlow = line.fOutxCtsFlow;
    dcb.fOutxDsrFlow = line.fOutxDsrFlow;
    dcb.fDtrControl = DtrCode(line.fDtrControl);
    dcb.fDsrSensitivity = line.fDsrSensitivity;
    dcb.fTXContinueOnXoff = line.fTXContinueOnXoff;
    dcb.fOutX = line.fOutX;
    dcb.fInX = line.fInX;
    dcb.fErrorChar = line.fErrorChar;
    dcb.fNull = line.fNull;
    dcb.fRtsControl = RtsCode(line.fRtsControl);
    dcb.fAbortOnError = line.fAbortOnError;
    dcb.XonLim = line.xonLim;
    dcb.XoffLim = line.xoffLim;
    dcb.ByteSize = line.byteSize;
    dcb.Parity = ParityCode(line.parity);
    dcb.StopBits = StopBitsCode(line.stopBits);
    dcb.XonChar = line.xonChar;
    dcb.XoffChar = line.xoffChar;
}

// The received bytes waiting, or -1 when the status query failed.
long Queued(HANDLE port) {
    DWORD errors = 0;
    COMSTAT status = {};
    if (!ClearCommError(port, &errors, &status)) return -1;
    return status.cbInQue > LONG_MAX ? LONG_MAX : static_cast<long>(status.cbInQue);
}

// A look at the port: what waits, the held byte included; -1 when the status query failed.
long Look(Win32Port& port) {
    long queued = Queued(port.handle);
    if (queued < 0) return -1;
    port.queued = static_cast<DWORD>(queued);
    return port.hasHeld && queued < LONG_MAX ? queued + 1 : queued;
}

// Looks at the port for up to `us` microseconds; what it found (0: nothing).
long LookWithin(Win32Port& port, std::uint32_t us) {
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    long waiting = 0;
    do {
        waiting = Look(port);
    } while (waiting == 0 && std::chrono::steady_clock::now() < until);
    return waiting;
}

// A first-byte read that came back empty before half its time-out: the
// driver does not wait as these time-outs ask (a bound of a few milliseconds
// is too short to tell).
bool ReturnedEarly(DWORD boundMs, std::int64_t elapsedUs) {
    return boundMs >= 4 && elapsedUs < static_cast<std::int64_t>(boundMs) * 1000 / 2;
}

// Sleeps in a one-byte read until a byte comes (held for Read) or the
// deadline; what waits then, 0 for nothing, -1 when the read failed. A port
// whose driver does not honour the time-outs falls back to timed sleeps.
long FirstByteRead(Win32Port& port, std::int64_t deadlineMs) {
    const std::int64_t left = deadlineMs - SteadyMilliseconds();
    if (left <= 0) return 0;
    const DWORD bound = left < static_cast<std::int64_t>(Win32Serial::kFirstByteBoundMs) ? static_cast<DWORD>(left)
                                                                                          : Win32Serial::kFirstByteBoundMs;
    if (bound != port.readBoundMs) {
        if (!SetLinkTimeouts(port.handle, bound)) {
            port.firstByteReads = false;
            return 0;
        }
        port.readBoundMs = bound;
    }
    DWORD got = 0;
    const std::int64_t start = SteadyMicroseconds();
    if (!ReadFile(port.handle, &port.held, 1, &got, nullptr)) return -1;
    if (got == 1) {
        port.hasHeld = true;
        return Look(port);
    }
    if (ReturnedEarly(bound, SteadyMicroseconds() - start)) {
        port.firstByteReads = false;
        if (SetLinkTimeouts(port.handle, kReturnAtOnce)) port.readBoundMs = kReturnAtOnce;
    }
    return 0;
}

// One sleep of about `us` microseconds on the port's timer (made on first
// use), then a look. Sleep's granularity is the system timer's (up to 15.6
// ms) where Windows has no timer of high resolution.
long SleepThenLook(Win32Port& port, int us) {
    constexpr DWORD kHighResolution = 0x00000002; // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION (Windows 10 1803)
    if (port.timer == nullptr) port.timer = CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS);
    LARGE_INTEGER due;
    due.QuadPart = -10LL * us; // relative, in 100-ns units
    bool slept = port.timer && SetWaitableTimer(port.timer, &due, 0, nullptr, nullptr, FALSE) &&
                 WaitForSingleObject(port.timer, INFINITE) == WAIT_OBJECT_0;
    if (!slept) ::Sleep(1);
    return Look(port);
}

} // namespace

SerialPortHandle Win32Serial::Open(const char* devicePath, OpenFailure* failure) {
    HANDLE handle = CreateFileA(devicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        DescribeLastError(GetLastError(), failure);
        return nullptr;
    }
    auto* port = new (std::nothrow) Win32Port;
    if (port == nullptr) {
        CloseHandle(handle);
        SetOpenFailure(failure, "out of memory");
        return nullptr;
    }
    port->handle = handle;
    return reinterpret_cast<SerialPortHandle>(port);
}

// Only SetCommState's result counts; the other steps' results are not looked at.
// A failed GetCommState leaves a zeroed block, which BuildLineControl makes valid.
bool Win32Serial::Configure(SerialPortHandle handle, const SerialSettings& settings) {
    Win32Port* port = PortOf(handle);
    if (port == nullptr) return false;
    port->firstByteReads = mode_ == SleepMode::kFirstByteRead;
    port->readBoundMs = port->firstByteReads ? kFirstByteBoundMs : kReturnAtOnce;
    if (!SetLinkTimeouts(port->handle, port->readBoundMs) && port->firstByteReads) {
        port->firstByteReads = false;
        port->readBoundMs = kReturnAtOnce;
        SetLinkTimeouts(port->handle, kReturnAtOnce);
    }
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    std::optional<win32::LineControl> driver;
    if (GetCommState(port->handle, &dcb)) {
        driver = FromDcb(dcb);
    } else { // a defined block: BuildLineControl sets every member that counts
        dcb = {};
        dcb.DCBlength = sizeof dcb;
    }
    ToDcb(win32::BuildLineControl(driver, settings, kQueueSize), dcb);
    SetCommMask(port->handle, EV_RXCHAR);
    SetupComm(port->handle, kQueueSize, kQueueSize);
    PurgeComm(port->handle, PURGE_TXCLEAR | PURGE_RXCLEAR);
    port->queued = 0;
    port->hasHeld = false;
    return SetCommState(port->handle, &dcb) != FALSE;
}

void Win32Serial::CloseHandleOnly(SerialPortHandle handle) {
    Win32Port* port = PortOf(handle);
    if (port == nullptr) return;
    if (port->timer) CloseHandle(port->timer);
    CloseHandle(port->handle);
    delete port;
}

void Win32Serial::Purge(SerialPortHandle handle, int which) {
    Win32Port* port = PortOf(handle);
    if (port == nullptr) return;
    DWORD flags = 0;
    if (which & kPurgeReceive) {
        flags |= PURGE_RXCLEAR;
        port->hasHeld = false;
        port->queued = 0;
    }
    if (which & kPurgeTransmit) flags |= PURGE_TXCLEAR;
    PurgeComm(port->handle, flags);
}

long Win32Serial::Write(SerialPortHandle handle, const char* bytes, unsigned long count) {
    DWORD written = 0;
    if (handle == nullptr || !WriteFile(PortOf(handle)->handle, bytes, count, &written, nullptr)) return -1;
    return written > LONG_MAX ? LONG_MAX : static_cast<long>(written);
}

// A failed status query means the port went away (a USB adapter unplugged):
// it counts as a failed read, so the exchange ends at once instead of
// polling an empty queue until its time-out.
long Win32Serial::Waiting(SerialPortHandle handle) { return handle ? Look(*PortOf(handle)) : -1; }

long Win32Serial::WaitReadable(SerialPortHandle handle, std::int64_t deadlineMs, std::uint32_t spinMicroseconds) {
    if (handle == nullptr) return -1;
    Win32Port& port = *PortOf(handle);
    if (port.hasHeld) return Look(port);
    if (spinMicroseconds > 0) {
        long waiting = LookWithin(port, spinMicroseconds);
        if (waiting != 0) return waiting;
    }
    for (int us = kFirstSleepMicroseconds; NowMilliseconds() < deadlineMs;
         us = us * 2 < kLongestSleepMicroseconds ? us * 2 : kLongestSleepMicroseconds) {
        long waiting = port.firstByteReads ? FirstByteRead(port, deadlineMs) : SleepThenLook(port, us);
        if (waiting != 0) return waiting;
    }
    return Look(port);
}

// The held byte first, then at most what a look found waiting: under the
// first-byte time-outs a read of more would wait for the rest.
long Win32Serial::Read(SerialPortHandle handle, char* destination, unsigned long count) {
    if (handle == nullptr) return -1;
    Win32Port& port = *PortOf(handle);
    if (count == 0) return 0;
    unsigned long taken = 0;
    if (port.hasHeld) {
        destination[taken++] = port.held;
        port.hasHeld = false;
    }
    if (taken == 0 && port.queued == 0 && Look(port) < 0) return -1;
    const DWORD want = count - taken < port.queued ? static_cast<DWORD>(count - taken) : port.queued;
    if (want == 0) return static_cast<long>(taken);
    DWORD got = 0;
    if (!ReadFile(port.handle, destination + taken, want, &got, nullptr)) return taken > 0 ? static_cast<long>(taken) : -1;
    port.queued -= got < port.queued ? got : port.queued;
    return taken + got > LONG_MAX ? LONG_MAX : static_cast<long>(taken + got);
}

// Break off, no events, flush, abort and discard input, close; no result is looked at.
void Win32Serial::Close(SerialPortHandle handle) {
    Win32Port* port = PortOf(handle);
    if (port == nullptr) return;
    ClearCommBreak(port->handle);
    SetCommMask(port->handle, 0);
    FlushFileBuffers(port->handle);
    PurgeComm(port->handle, PURGE_RXABORT | PURGE_RXCLEAR);
    CloseHandleOnly(handle);
}

std::int64_t Win32Serial::NowMilliseconds() { return SteadyMilliseconds(); }

std::int64_t Win32Serial::NowMicroseconds() { return SteadyMicroseconds(); }

void* Win32Serial::NativeHandle(SerialPortHandle port) { return port ? PortOf(port)->handle : nullptr; }

bool Win32Serial::SleepsInFirstByteReads(SerialPortHandle port) { return port && PortOf(port)->firstByteReads; }

} // namespace rz740
