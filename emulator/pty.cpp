/*
 * Creates a pseudo-terminal pair, moves bytes through its master side and manages a symbolic link
 * to a terminal's path. Open must succeed before Read or Write, which use the master descriptor it
 * stores. Close sets both descriptors to -1, so it can be repeated, and Open starts with it to
 * drop an earlier pair.
 */
#include "emulator/pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace rz740::emu {

namespace {
std::string Failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}
} // namespace

bool PseudoTerminal::Open(std::string* error) {
    Close();
    auto fail = [&](const char* step) {
        // The message is built before Close, whose system calls may change errno.
        if (error) *error = Failure(step);
        Close();
        return false;
    };
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) return fail("posix_openpt");
    if (grantpt(master_) != 0) return fail("grantpt");
    if (unlockpt(master_) != 0) return fail("unlockpt");
    const char* name = ptsname(master_);
    if (!name) return fail("ptsname");
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) return fail("opening the slave");
    if (!MakeRaw(slave_) || !MakeRaw(master_)) return fail("setting raw mode");
    int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) return fail("fcntl");
    return true;
}

void PseudoTerminal::Close() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    // slavePath_ keeps the old path until a later Open gets a new name.
    slave_ = master_ = -1;
}

long PseudoTerminal::Read(char* destination, std::size_t count) {
    ssize_t n = ::read(master_, destination, count);
    if (n >= 0) return static_cast<long>(n);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

long PseudoTerminal::Write(const char* bytes, std::size_t count) {
    ssize_t n = ::write(master_, bytes, count);
    if (n >= 0) return static_cast<long>(n);
    // A full queue or an interrupted call counts as nothing written, so the caller can keep the
    // bytes and try again.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

bool MakeLink(const std::string& link, const std::string& target, std::string* error) {
    if (::symlink(target.c_str(), link.c_str()) == 0) return true;
    if (error) *error = errno == EEXIST ? link + " already exists; choose another path or remove it first"
                                        : Failure(("linking " + link).c_str());
    return false;
}

void RemoveOwnLink(const std::string& link, const std::string& target) {
    char points[4096];
    ssize_t n = ::readlink(link.c_str(), points, sizeof points);
    // readlink adds no terminator and cuts a long path silently, so a result that fills the buffer
    // may be incomplete and the link is left alone.
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof points && target == std::string(points, static_cast<std::size_t>(n)))
        ::unlink(link.c_str());
}

} // namespace rz740::emu
