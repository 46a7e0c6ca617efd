// The serial link's operating-system calls (kernel32 communications functions).
#include <windows.h>

#include <chrono>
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
