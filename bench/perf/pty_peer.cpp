/*
 * Makes a pseudo-terminal and runs one thread on its master side, which counts the carriage
 * returns that clients send and writes the fixed reply once for each.
 */
#include "pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace rz740::bench {

PtyPeer::PtyPeer(std::string reply) : reply_(std::move(reply)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // A return from here on leaves path_ empty and the thread unstarted; the destructor then
    // closes only what was opened.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name == nullptr) return;
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) return;
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    path_ = name;
    thread_ = std::thread([this] { Serve(); });
}

PtyPeer::~PtyPeer() {
    stop_ = true;
    // The join comes before the closes because Serve still polls and reads master_.
    if (thread_.joinable()) thread_.join();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

void PtyPeer::Answer(int commands) {
    for (int i = 0; i < commands; ++i) {
        int us = delayUs_;
        if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
        ssize_t n = ::write(master_, reply_.data(), reply_.size());
        (void)n; // a client that went away loses its answer
    }
}

void PtyPeer::Serve() {
    char bytes[4096];
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        // The 50 ms time-out lets an idle thread notice stop_, so the destructor does not wait for
        // input.
        if (poll(&p, 1, 50) <= 0 || (p.revents & POLLIN) == 0) continue;
        ssize_t n = ::read(master_, bytes, sizeof bytes);
        // Counting only the returns means a command split over two reads is answered once, when
        // its end arrives.
        if (n > 0) Answer(static_cast<int>(std::count(bytes, bytes + n, '\r')));
    }
}

} // namespace rz740::bench
