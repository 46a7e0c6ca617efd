// The serial seam over termios, for a real serial device on a POSIX host
// (a USB serial adapter, or the pseudo-terminal of rz740-emulator).
//
// Open takes a device path ("/dev/ttyUSB0") and opens it for exclusive use
// (O_NOCTTY | O_NONBLOCK, then flock(LOCK_EX | LOCK_NB) and TIOCEXCL); when it
// fails, errno tells why (EACCES, ENOENT; EBUSY when another holds the port). Configure sets raw 8N1 (or what the
// settings ask for) at one of the common baud rates, raises DTR and lowers RTS
// where the device has those lines, and discards both queues; a rate outside
// the table is refused. A hang-up (POLLHUP, EIO, or a read that brings 0 bytes
// after the port reported data) makes Waiting and Read fail with -1, so an
// exchange ends with a read failure instead of running into its time-out.
//
// Waiting is one FIONREAD: it does not poll(), because a tty's poll waits for
// the line discipline's pending input work, which costs the exchange a sleep.
// WaitReadable watches for a hang-up instead: it spins on FIONREAD for the
// microseconds its caller gives (a reply on a fast line arrives within them),
// then sleeps in poll() until input, a hang-up or the deadline.
//
// CanonicalName follows an absolute text's chain of links ("/dev/serial/by-id/
// usb-...-if00" to "../../ttyACM0") and answers the last name along it that
// lies in the device directory ("/dev", or a test tree's dev/ whose nodes are
// themselves links to pseudo-terminals); with real nodes that is realpath's
// answer. The whole chain must resolve: a dangling link is no alias.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/serial_api.h"

namespace rz740 {

class PosixSerial : public SerialApi {
public:
    // deviceDirectory: where the port nodes live, for CanonicalName.
    explicit PosixSerial(std::string deviceDirectory = "/dev") : deviceDirectory_(std::move(deviceDirectory)) {}
    DevicePathRule PathRule() const override { return kPosixDevicePaths; }

    SerialPortHandle Open(const char* devicePath, OpenFailure* failure = nullptr) override;
    bool Configure(SerialPortHandle port, const SerialSettings& settings) override;
    void CloseHandleOnly(SerialPortHandle port) override;
    void Purge(SerialPortHandle port, int which) override;
    long Write(SerialPortHandle port, const char* bytes, unsigned long count) override;
    long Waiting(SerialPortHandle port) override;
    long WaitReadable(SerialPortHandle port, std::int64_t deadlineMs, std::uint32_t spinMicroseconds) override;
    long Read(SerialPortHandle port, char* destination, unsigned long count) override;
    void Close(SerialPortHandle port) override;
    bool CanonicalName(const char* text, char* name, std::size_t nameSize) override;
    std::int64_t NowMilliseconds() override;
    std::int64_t NowMicroseconds() override;

    // The file descriptor behind an open handle (tests look at its termios).
    static int FileDescriptor(SerialPortHandle port);
    // The termios speed constant of a baud rate, or nullopt when the table lacks it.
    static std::optional<unsigned> SpeedOf(std::uint32_t baudRate);

private:
    std::string deviceDirectory_;
};

} // namespace rz740
