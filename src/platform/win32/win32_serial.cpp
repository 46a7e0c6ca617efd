// The serial link's operating-system calls (kernel32 communications functions).
#include <windows.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <optional>

#include "platform/win32/line_control.h"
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

// Looks at the port for up to `us` microseconds; what it found (0: nothing).
long QueuedWithin(HANDLE port, int us) {
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    long queued = 0;
    do {
        queued = Queued(port);
    } while (queued == 0 && std::chrono::steady_clock::now() < until);
    return queued;
}

// One sleep of about `us` microseconds: Sleep's granularity is the system
// timer's (up to 15.6 ms) unless a timer of high resolution is at hand.
class SleepStep {
public:
    SleepStep() : timer_(CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS)) {}
    ~SleepStep() {
        if (timer_) CloseHandle(timer_);
    }
    SleepStep(const SleepStep&) = delete;
    SleepStep& operator=(const SleepStep&) = delete;
    void Sleep(int us) {
        LARGE_INTEGER due;
        due.QuadPart = -10LL * us; // relative, in 100-ns units
        if (timer_ && SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) &&
            WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0)
            return;
        ::Sleep(1);
    }

private:
    static constexpr DWORD kHighResolution = 0x00000002; // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION (Windows 10 1803)
    HANDLE timer_;
};

} // namespace

SerialPortHandle Win32Serial::Open(const char* devicePath, OpenFailure* failure) {
    HANDLE port = CreateFileA(devicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE || port == nullptr) DescribeLastError(GetLastError(), failure);
    return win32::HandleOrNull<SerialPortHandle>(port);
}

// Only SetCommState's result counts; the other steps' results are not looked at.
// A failed GetCommState leaves a zeroed block, which BuildLineControl makes valid.
bool Win32Serial::Configure(SerialPortHandle handle, const SerialSettings& settings) {
    HANDLE port = Port(handle);
    SetLinkTimeouts(port);
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    std::optional<win32::LineControl> driver;
    if (GetCommState(port, &dcb)) {
        driver = FromDcb(dcb);
    } else { // a defined block: BuildLineControl sets every member that counts
        dcb = {};
        dcb.DCBlength = sizeof dcb;
    }
    ToDcb(win32::BuildLineControl(driver, settings, kQueueSize), dcb);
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
long Win32Serial::Waiting(SerialPortHandle port) { return Queued(Port(port)); }

long Win32Serial::WaitReadable(SerialPortHandle handle, std::int64_t deadlineMs) {
    HANDLE port = Port(handle);
    long queued = QueuedWithin(port, kSpinMicroseconds);
    if (queued != 0) return queued;
    SleepStep step;
    for (int us = kFirstSleepMicroseconds; queued == 0 && NowMilliseconds() < deadlineMs;
         us = us * 2 < kLongestSleepMicroseconds ? us * 2 : kLongestSleepMicroseconds) {
        step.Sleep(us);
        queued = Queued(port);
    }
    return queued;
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
