// The serial-port seam: every operating-system call of the serial link.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rz740 {

// An open serial port of a SerialApi; nullptr names none. Only the
// implementation that returned it knows what it points to.
struct SerialPortObject;
using SerialPortHandle = SerialPortObject*;

enum class Parity : std::uint8_t { kNone, kOdd, kEven, kMark, kSpace };
enum class StopBits : std::uint8_t { kOne, kOneAndAHalf, kTwo };

// Line settings that the next configuration writes into a port.
struct SerialSettings {
    std::uint32_t baudRate = 0;   // bits per second
    std::uint8_t dataBits = 0;    // 5 to 8
    Parity parity = Parity::kNone;
    StopBits stopBits = StopBits::kOne;
    bool xonXoffInput = false;    // XON/XOFF flow control of the input
    bool dtrOn = false;           // DTR raised while the port is open
    bool rtsOn = false;           // RTS raised while the port is open
};

// How a platform turns a port name into the device path that Open takes.
struct DevicePathRule {
    const char* longNamePrefix; // put before a name longer than bareNameLimit
    std::size_t bareNameLimit;  // names of up to this many characters are opened as they stand
    std::size_t pathSize;       // a path and its NUL must fit this many bytes; a longer one is refused
};

// Windows: COM1 to COM9 by their bare names, longer names through the device
// namespace ("\\.\COM10"), in a 16-byte path buffer.
constexpr DevicePathRule kWin32DevicePaths{"\\\\.\\", 4, 16};
// POSIX: a port is named by its device node ("/dev/ttyACM0") and opened as it
// stands; every name that a device record's 255-byte port field holds fits.
constexpr DevicePathRule kPosixDevicePaths{"", 255, 255};

// Why an Open failed, in the system's own terms: its name for the error and
// its number, e.g. "EBUSY (16)" or "ERROR_ACCESS_DENIED (5)"; NUL-terminated.
struct OpenFailure {
    char reason[64] = {};
};

// Queue selection for Purge.
enum PurgeWhich : int { kPurgeReceive = 1, kPurgeTransmit = 2 };

// Every method but Open, CanonicalName and the clocks takes a port that Open returned
// and that has not been closed since; none of them throws. Nothing blocks
// beyond what its line says.
class SerialApi {
public:
    virtual ~SerialApi() = default;
    // How this platform's port names become the paths that Open takes. Pure data; does not block.
    virtual DevicePathRule PathRule() const = 0;
    // Opens the device path for exclusive read/write. The caller owns the
    // port and releases it with CloseHandleOnly (never configured) or Close.
    // Returns nullptr when the path names no port, the port is in use, or
    // the system refuses; then, given a failure, writes the system's reason
    // into it (bounded). Does not block. Overrides repeat the default.
    virtual SerialPortHandle Open(const char* devicePath, OpenFailure* failure = nullptr) = 0;
    // Writes the settings into the port (reads return at once, writes give up
    // after 5 s), discards both queues. False when the port refuses the
    // settings (an unsupported rate); the port stays open either way.
    virtual bool Configure(SerialPortHandle port, const SerialSettings& settings) = 0;
    // Releases a port without the close sequence; the handle is dead afterwards.
    virtual void CloseHandleOnly(SerialPortHandle port) = 0;
    // Discards the queues named by `which` (PurgeWhich bits); failures are ignored.
    virtual void Purge(SerialPortHandle port, int which) = 0;
    // Writes count bytes, blocking up to the write time-out; the number
    // written (possibly short), or -1 when the write failed.
    virtual long Write(SerialPortHandle port, const char* bytes, unsigned long count) = 0;
    // Clears line errors; the received bytes waiting (>= 0), or -1 when the
    // status query failed or the line hung up. Does not block.
    virtual long Waiting(SerialPortHandle port) = 0;
    // Waits until received bytes are waiting, the line fails or hangs up, or
    // NowMilliseconds() reaches deadlineMs (at once when bytes already wait or
    // the deadline has passed), and answers as Waiting would then: the bytes
    // waiting, 0 when none came in time, -1 on a failure or a hang-up. It
    // first looks at the port for up to spinMicroseconds without sleeping
    // (the caller's choice, from WaitHistory), then sleeps in the OS until
    // bytes come or the deadline. Blocks at most until the deadline (the OS
    // may end a sleep up to one timer tick late).
    virtual long WaitReadable(SerialPortHandle port, std::int64_t deadlineMs, std::uint32_t spinMicroseconds) = 0;
    // Reads up to count bytes that are waiting, without waiting for more; the
    // number read (0 when none), or -1 on failure or hang-up.
    virtual long Read(SerialPortHandle port, char* destination, unsigned long count) = 0;
    // The close sequence (break off, no events, flush output, discard input)
    // and the release; the handle is dead afterwards. Failures are ignored.
    // May block while output drains.
    virtual void Close(SerialPortHandle port) = 0;
    // The device node that a port text leads to when the text is a link to
    // it (POSIX: "/dev/serial/by-id/..." to "/dev/ttyACM0"), written with its
    // NUL into name (nameSize bytes, owned by the caller). text is a
    // NUL-terminated string or null. False ("no other name"), with name
    // untouched, when the text is null, not an absolute path, does not
    // resolve (a dangling link), leads outside the platform's device
    // directory, leads to itself, or the node and its NUL do not fit
    // nameSize; never a shortened name. Platforms whose port names have no
    // links always answer false. Reads the file system, opens nothing; does
    // not block beyond that.
    virtual bool CanonicalName(const char* text, char* name, std::size_t nameSize) = 0;
    // Milliseconds of a monotonic clock, for exchange time-outs.
    virtual std::int64_t NowMilliseconds() = 0;
    // Microseconds of the same clock, to time waits: divided by 1000 it is
    // what NowMilliseconds would answer at that moment (an exchange reads
    // this clock once for both its time-out and its first wait). Ports on a
    // clock of whole milliseconds keep this default.
    virtual std::int64_t NowMicroseconds() { return NowMilliseconds() * 1000; }
};

// A monotonic millisecond clock (std::chrono::steady_clock) for implementations that use real time.
std::int64_t SteadyMilliseconds();
// The same clock in microseconds.
std::int64_t SteadyMicroseconds();

// Writes reason into failure (when there is one), cut to fit with its NUL.
void SetOpenFailure(OpenFailure* failure, const char* reason);

} // namespace rz740
