/*
 * Sends one fixed query to a terminal and waits for the prompt, with the way of waiting chosen by
 * the mode. OpenRaw and RawQuery must be given the same mode, since the first decides whether
 * reads on the descriptor block and the second relies on it. ReadSome does a single wait, and
 * RawQuery repeats it until the prompt, a failure or the time limit.
 */
#include "raw_clients.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace rz740::bench {

namespace {

constexpr char kQuery[] = "TACT1?\r";
constexpr int kGiveUpMs = 3000;

// One wait for input in the client's way; the bytes read, 0 for none yet, -1 on failure.
long ReadSome(int fd, RawMode mode, char* bytes, std::size_t size) {
    if (mode == RawMode::Busy) {
        int queued = 0;
        if (ioctl(fd, FIONREAD, &queued) != 0) return -1;
        // Returning 0 sends the caller round its loop again, so this mode spins on the CPU until
        // bytes arrive.
        if (queued == 0) return 0;
    } else if (mode == RawMode::Poll) {
        pollfd p{fd, POLLIN, 0};
        int n = poll(&p, 1, kGiveUpMs);
        if (n < 0) return -1;
        if (n == 0) return 0;
    }
    // A blocking descriptor does its waiting here; in the other modes input has already been
    // reported.
    ssize_t n = ::read(fd, bytes, size);
    return n > 0 ? static_cast<long>(n) : -1;
}

} // namespace

const char* RawModeName(RawMode mode) {
    switch (mode) {
    case RawMode::Busy: return "raw busy (FIONREAD, read)";
    case RawMode::Poll: return "raw poll() with a time-out";
    case RawMode::Blocking: return "raw blocking read";
    }
    return "?";
}

int OpenRaw(const std::string& path, RawMode mode) {
    int flags = O_RDWR | O_NOCTTY | O_CLOEXEC | (mode == RawMode::Blocking ? 0 : O_NONBLOCK);
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) return -1;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    // One byte is enough to end a blocking read, and with VTIME 0 no timer runs.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
    // Drops bytes left from an earlier client, whose prompt could otherwise pass for this one's
    // answer.
    tcflush(fd, TCIOFLUSH);
    return fd;
}

bool RawQuery(int fd, RawMode mode) {
    // The size less one leaves out the string's terminating zero, so 7 bytes go out.
    if (::write(fd, kQuery, sizeof kQuery - 1) != static_cast<ssize_t>(sizeof kQuery - 1)) return false;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGiveUpMs);
    char bytes[256];
    for (;;) {
        long n = ReadSome(fd, mode, bytes, sizeof bytes);
        if (n < 0) return false;
        // The prompt is a single character, so a reply that comes in pieces needs no joining:
        // "25." is passed over and "3\r>" ends the query.
        if (n > 0 && std::memchr(bytes, '>', static_cast<std::size_t>(n))) return true;
        if (std::chrono::steady_clock::now() > giveUp) return false;
    }
}

} // namespace rz740::bench
