// The serial-port seam: every operating-system call of the serial link.
#pragma once

#include <cstdint>

namespace rz740 {

// An operating-system handle; nullptr names no open object.
using OsHandle = void*;

// Line settings that the next configuration writes into a port.
struct SerialSettings {
    std::uint32_t baudRate = 0;
    std::uint32_t dtrControl : 2;   // 1: DTR raised while open
    std::uint32_t rtsControl : 2;   // 0: RTS low
    std::uint32_t xonXoffInput : 1; // 0: no XON/XOFF on input
    std::uint8_t byteSize = 0;
    std::uint8_t parity = 0;   // 0: none
    std::uint8_t stopBits = 0; // 0: one stop bit
    SerialSettings() : dtrControl(0), rtsControl(0), xonXoffInput(0) {}
};

// Queue selection for Purge.
enum PurgeWhich : int { kPurgeReceive = 1, kPurgeTransmit = 2 };

class SerialApi {
public:
    virtual ~SerialApi() = default;
    // Opens the device path for exclusive synchronous read/write; nullptr on failure.
    virtual OsHandle Open(const char* devicePath) = 0;
    // Runs the configure sequence (time-outs, state, event mask, queue sizes, purge, set state); true when the port accepted its settings.
    virtual bool Configure(OsHandle port, const SerialSettings& settings) = 0;
    // Closes a handle that was opened but never configured.
    virtual void CloseHandleOnly(OsHandle port) = 0;
    // Discards the queues named by `which` (PurgeWhich bits).
    virtual void Purge(OsHandle port, int which) = 0;
    // Writes count bytes synchronously; the number written, or -1 when the write failed.
    virtual long Write(OsHandle port, const char* bytes, unsigned long count) = 0;
    // Clears line errors and reports the received bytes waiting; -1 when the status query failed.
    virtual long Waiting(OsHandle port) = 0;
    // Reads up to count waiting bytes without waiting; the number read, or -1 on failure.
    virtual long Read(OsHandle port, char* destination, unsigned long count) = 0;
    // Runs the close sequence (break off, no events, flush, abort and discard input, close).
    virtual void Close(OsHandle port) = 0;
    // Milliseconds of a monotonic clock, for exchange time-outs.
    virtual std::int64_t NowMilliseconds() = 0;
};

// A monotonic millisecond clock (std::chrono::steady_clock) for implementations that use real time.
std::int64_t SteadyMilliseconds();

} // namespace rz740
