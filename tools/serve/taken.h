// Whether a stream's client takes what it is sent, as the server itself can tell.
// The kernel's buffers (ours and the client's) absorb megabytes from a client that
// never reads, so a finished write says nothing. A WebSocket ping is answered only
// once the client has read everything sent before it: its pong proves the data taken.
// Pure bookkeeping, times in seconds of a steady clock.
#pragma once

#include <cstdint>
#include <optional>

namespace rz740ctl::serve {

class TakenTracker {
public:
    // `pingGap`: pings at most this often while data waits; `keepAlive`: a ping after this long without one.
    TakenTracker(double pingGap, double keepAlive) : pingGap_(pingGap), keepAlive_(keepAlive) {}

    // Data was written (handed to the connection) at `now`.
    void Sent(double now) {
        if (ping_) {
            if (!sentAfterPing_) sentAfterPing_ = now;
        } else if (!untakenSince_) {
            untakenSince_ = now;
        }
    }

    // Whether a ping should go out now: none is waiting for its answer, and data waits
    // or the line has been quiet for the keep-alive time.
    bool PingDue(double now) const {
        if (ping_) return false;
        if (untakenSince_) return now - lastPing_ >= pingGap_;
        return now - lastPing_ >= keepAlive_;
    }

    // A ping with this id went out; it covers everything sent before it. A ping sent with
    // nothing waiting must be answered in time as well (a client that is gone answers none).
    void PingSent(std::uint64_t id, double now) {
        ping_ = id;
        lastPing_ = now;
        if (!untakenSince_) untakenSince_ = now;
    }

    // A pong came back; one that answers no ping of ours is ignored.
    void Pong(std::uint64_t id) {
        if (!ping_ || *ping_ != id) return;
        ping_.reset();
        untakenSince_ = sentAfterPing_;
        sentAfterPing_.reset();
    }

    // How long the oldest data not known to be taken has waited; 0 when there is none.
    double UntakenFor(double now) const { return untakenSince_ ? now - *untakenSince_ : 0; }

private:
    double pingGap_, keepAlive_;
    double lastPing_ = 0;
    std::optional<std::uint64_t> ping_;   // the ping waiting for its pong
    std::optional<double> untakenSince_;  // the first data (or ping) not known to be taken
    std::optional<double> sentAfterPing_; // the first data sent after the waiting ping
};

} // namespace rz740ctl::serve
