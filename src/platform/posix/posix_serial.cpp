#include "platform/posix/posix_serial.h"

#include <cerrno>
#include <cstdio>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace rz740 {

namespace {

// The errno of a failed open by its name, e.g. "EBUSY (16)".
void DescribeErrno(int error, OpenFailure* failure) {
    struct Name {
        int code;
        const char* text;
    };
    static const Name kNames[] = {{EACCES, "EACCES"}, {EBUSY, "EBUSY"},   {ENOENT, "ENOENT"}, {ENODEV, "ENODEV"},
                                  {ENXIO, "ENXIO"},   {EPERM, "EPERM"},   {EIO, "EIO"},       {ENOTTY, "ENOTTY"},
                                  {EMFILE, "EMFILE"}, {ENFILE, "ENFILE"}, {EAGAIN, "EAGAIN"}};
    const char* name = "errno";
    for (const Name& n : kNames)
        if (n.code == error) name = n.text;
    char text[sizeof failure->reason];
    std::snprintf(text, sizeof text, "%s (%d)", name, error);
    SetOpenFailure(failure, text);
}

// An open port: its descriptor, a byte that WaitReadable took to tell data
// from a hang-up, and whether it saw the other end hang up.
struct PosixPort {
    int fd = -1;
    bool hasHeld = false;
    char held = 0;
    bool hungUp = false;
};

PosixPort* PortOf(SerialPortHandle port) { return reinterpret_cast<PosixPort*>(port); }
SerialPortHandle HandleOf(PosixPort* port) { return reinterpret_cast<SerialPortHandle>(port); }

struct SpeedRow {
    std::uint32_t baud;
    speed_t speed;
};

constexpr SpeedRow kSpeeds[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
    {921600, B921600},
};

tcflag_t CharacterSize(std::uint8_t dataBits) {
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

// Raw mode with the frame, parity and flow control of the settings.
void ApplyFrame(termios& t, const SerialSettings& s) {
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CharacterSize(s.dataBits) | CREAD | CLOCAL;
    if (s.parity == Parity::kOdd) t.c_cflag |= PARENB | PARODD;
    if (s.parity == Parity::kEven) t.c_cflag |= PARENB;
    if (s.stopBits == StopBits::kTwo) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (s.xonXoffInput) t.c_iflag |= IXOFF;
    // With O_NONBLOCK and VMIN 1 an empty queue reads as EAGAIN, so a read of 0 bytes means a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

// DTR and RTS as asked; devices without modem lines (a pseudo-terminal) refuse, which is fine.
void SetModemLines(int fd, const SerialSettings& s) {
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    ioctl(fd, s.dtrOn ? TIOCMBIS : TIOCMBIC, &dtr);
    ioctl(fd, s.rtsOn ? TIOCMBIS : TIOCMBIC, &rts);
}

bool HungUp(short revents) { return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0; }

// Waits up to timeoutMs for the port to accept output; false on a hang-up or time-out.
bool WaitWritable(int fd, int timeoutMs) {
    pollfd p{fd, POLLOUT, 0};
    int n = poll(&p, 1, timeoutMs);
    return n > 0 && !HungUp(p.revents) && (p.revents & POLLOUT);
}

constexpr int kWriteStallMs = 2000; // a synchronous write gives up when the port takes nothing this long
constexpr int kMaxPollMs = 1000;     // one poll() at most; longer waits take several

// Polls FIONREAD for up to `us` microseconds: the bytes queued as soon as
// some are, -1 as soon as the query fails, 0 when the time ran out first.
long SpinForInput(int fd, std::uint32_t us) {
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    do {
        int queued = 0;
        if (ioctl(fd, FIONREAD, &queued) != 0) return -1;
        if (queued > 0) return queued;
    } while (std::chrono::steady_clock::now() < until);
    return 0;
}

// poll() reported input with nothing queued: read one byte to tell late data
// from a hang-up (a read of 0 bytes, or EIO). The byte is held for Read.
void TellDataFromHangUp(PosixPort& port) {
    int queued = 0;
    if (ioctl(port.fd, FIONREAD, &queued) == 0 && queued > 0) return;
    ssize_t n = ::read(port.fd, &port.held, 1);
    if (n == 1) port.hasHeld = true;
    else if (n == 0 || (errno != EAGAIN && errno != EINTR)) port.hungUp = true;
}

// Sleeps in poll() until input, a hang-up (noted in the port) or the deadline.
void SleepForInput(PosixPort& port, std::int64_t deadlineMs) {
    for (;;) {
        std::int64_t left = deadlineMs - SteadyMilliseconds();
        if (left <= 0) return;
        pollfd p{port.fd, POLLIN, 0};
        int n = poll(&p, 1, left > kMaxPollMs ? kMaxPollMs : static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) continue; // the deadline is checked again above
        if (n < 0 || HungUp(p.revents)) port.hungUp = true;
        else TellDataFromHangUp(port);
        return;
    }
}

// What realpath makes of path; empty when it does not resolve (a dangling
// link, a loop, a part that is gone).
std::string Resolved(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string text = resolved;
    std::free(resolved);
    return text;
}

// path with its directory resolved and its last part as written, so that a
// link in the chain keeps its own name: "/dev/serial/by-id/../../ttyACM0" is
// "/dev/ttyACM0". Empty when the directory does not resolve.
std::string WithResolvedDirectory(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string last = path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return Resolved(path); // a directory, not a link's name
    const std::string directory = Resolved(slash == 0 ? "/" : path.substr(0, slash));
    if (directory.empty()) return {};
    return (directory == "/" ? "" : directory) + "/" + last;
}

// Where the link at path leads, as an absolute path; empty when path is no link.
std::string LinkTarget(const std::string& path) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return {};
    std::string text(target, static_cast<std::size_t>(n));
    return text[0] == '/' ? text : path.substr(0, path.find_last_of('/') + 1) + text;
}

bool Inside(const std::string& path, const std::string& directory) {
    return path.size() > directory.size() + 1 && path.compare(0, directory.size(), directory) == 0 &&
           path[directory.size()] == '/';
}

constexpr int kMostLinks = 40; // as the kernel follows at most

// The last name along text's chain of links that lies in devices (resolved);
// empty when none does or the chain does not end.
std::string LastNameInside(const std::string& text, const std::string& devices) {
    std::string node;
    std::string step = WithResolvedDirectory(text);
    for (int hop = 0; hop <= kMostLinks && !step.empty(); ++hop) {
        if (Inside(step, devices)) node = step;
        const std::string target = LinkTarget(step);
        if (target.empty()) return node;
        step = WithResolvedDirectory(target);
    }
    return {};
}

} // namespace

std::optional<unsigned> PosixSerial::SpeedOf(std::uint32_t baudRate) {
    for (const SpeedRow& row : kSpeeds)
        if (row.baud == baudRate) return static_cast<unsigned>(row.speed);
    return std::nullopt;
}

int PosixSerial::FileDescriptor(SerialPortHandle port) { return port ? PortOf(port)->fd : -1; }

SerialPortHandle PosixSerial::Open(const char* devicePath, OpenFailure* failure) {
    if (devicePath == nullptr) return nullptr;
    int fd = ::open(devicePath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int reason = errno;
        DescribeErrno(reason, failure);
        errno = reason; // as the caller may read it
        return nullptr;
    }
    // The lock holds back every other opener that locks too, root included
    // (TIOCEXCL does not stop root); it is taken before TIOCEXCL so that a
    // port held elsewhere is left as its holder set it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        int reason = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        DescribeErrno(reason, failure);
        errno = reason;
        return nullptr;
    }
    auto* port = new PosixPort;
    port->fd = fd;
    return HandleOf(port);
}

// A frame termios cannot express (mark or space parity, 1.5 stop bits) is refused.
bool PosixSerial::Configure(SerialPortHandle handle, const SerialSettings& settings) {
    PosixPort* port = PortOf(handle);
    std::optional<unsigned> speed = SpeedOf(settings.baudRate);
    bool expressible = settings.parity != Parity::kMark && settings.parity != Parity::kSpace &&
                       settings.stopBits != StopBits::kOneAndAHalf;
    termios t{};
    if (port == nullptr || !speed || !expressible || tcgetattr(port->fd, &t) != 0) return false;
    ApplyFrame(t, settings);
    if (cfsetispeed(&t, *speed) != 0 || cfsetospeed(&t, *speed) != 0) return false;
    if (tcsetattr(port->fd, TCSANOW, &t) != 0) return false;
    SetModemLines(port->fd, settings);
    tcflush(port->fd, TCIOFLUSH);
    port->hasHeld = false;
    return true;
}

void PosixSerial::CloseHandleOnly(SerialPortHandle handle) {
    PosixPort* port = PortOf(handle);
    if (port == nullptr) return;
    ::close(port->fd);
    delete port;
}

void PosixSerial::Purge(SerialPortHandle handle, int which) {
    PosixPort* port = PortOf(handle);
    if (port == nullptr) return;
    bool in = (which & kPurgeReceive) != 0, out = (which & kPurgeTransmit) != 0;
    if (in) port->hasHeld = false;
    if (in || out) tcflush(port->fd, in && out ? TCIOFLUSH : (in ? TCIFLUSH : TCOFLUSH));
}

long PosixSerial::Write(SerialPortHandle handle, const char* bytes, unsigned long count) {
    PosixPort* port = PortOf(handle);
    if (port == nullptr) return -1;
    unsigned long done = 0;
    while (done < count) {
        ssize_t n = ::write(port->fd, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<unsigned long>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!WaitWritable(port->fd, kWriteStallMs)) return done > 0 ? static_cast<long>(done) : -1;
        } else {
            return done > 0 ? static_cast<long>(done) : -1;
        }
    }
    return static_cast<long>(done);
}

long PosixSerial::Waiting(SerialPortHandle handle) {
    PosixPort* port = PortOf(handle);
    if (port == nullptr) return -1;
    int queued = 0;
    if (ioctl(port->fd, FIONREAD, &queued) != 0) return -1;
    long held = port->hasHeld ? 1 : 0;
    if (queued > 0 || held > 0) return queued + held;
    return port->hungUp ? -1 : 0;
}

// Without a spin, poll() itself is the first look. A spin that finds bytes
// answers with its own look's count (nothing is held then, and the line has
// not hung up), not with another FIONREAD.
long PosixSerial::WaitReadable(SerialPortHandle handle, std::int64_t deadlineMs, std::uint32_t spinMicroseconds) {
    PosixPort* port = PortOf(handle);
    if (port == nullptr) return -1;
    if (!port->hasHeld && !port->hungUp) {
        long spun = spinMicroseconds > 0 ? SpinForInput(port->fd, spinMicroseconds) : 0;
        if (spun != 0) return spun;
        SleepForInput(*port, deadlineMs);
    }
    return Waiting(handle);
}

long PosixSerial::Read(SerialPortHandle handle, char* destination, unsigned long count) {
    PosixPort* port = PortOf(handle);
    if (port == nullptr) return -1;
    if (count == 0) return 0;
    unsigned long taken = 0;
    if (port->hasHeld) {
        destination[taken++] = port->held;
        port->hasHeld = false;
    }
    if (taken == count) return static_cast<long>(taken);
    ssize_t n = ::read(port->fd, destination + taken, count - taken);
    if (n > 0) return static_cast<long>(taken + static_cast<unsigned long>(n));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return static_cast<long>(taken);
    // A read of 0 bytes, or EIO: the other end hung up.
    return taken > 0 ? static_cast<long>(taken) : -1;
}

void PosixSerial::Close(SerialPortHandle handle) {
    PosixPort* port = PortOf(handle);
    if (port == nullptr) return;
    tcflush(port->fd, TCIOFLUSH);
    ioctl(port->fd, TIOCNXCL);
    CloseHandleOnly(handle);
}

// Only absolute texts are looked at: a relative one would depend on the
// process's working directory.
bool PosixSerial::CanonicalName(const char* text, char* name, std::size_t nameSize) {
    if (text == nullptr || text[0] != '/') return false;
    try {
        const std::string devices = Resolved(deviceDirectory_);
        if (devices.empty() || Resolved(text).empty()) return false;
        const std::string node = LastNameInside(text, devices);
        if (node.empty() || node == text || node.size() >= nameSize) return false;
        std::memcpy(name, node.c_str(), node.size() + 1);
        return true;
    } catch (...) { // out of memory: no other name
        return false;
    }
}

std::int64_t PosixSerial::NowMilliseconds() { return SteadyMilliseconds(); }

std::int64_t PosixSerial::NowMicroseconds() { return SteadyMicroseconds(); }

} // namespace rz740
