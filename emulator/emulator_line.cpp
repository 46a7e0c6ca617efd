/*
 * Puts a controller session behind a serial line's receive queue. Written bytes go to the session,
 * whose reply pieces enter the queue with their own arrival times; Waiting and Read then serve
 * them from there. Each call takes the line's lock before it looks at the unplugged state, so a
 * fault injected from another thread falls between calls, not inside one.
 */
#include "emulator/emulator_line.h"

#include <climits>

namespace rz740::emu {

EmulatorLine::EmulatorLine(ControllerOptions controller, SessionOptions session)
    : session_(std::move(controller), session) {}

bool EmulatorLine::AcceptOpen() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return !session_.unplugged();
}

long EmulatorLine::Written(const char* bytes, std::size_t count, std::int64_t now) {
    std::lock_guard<std::recursive_mutex> lock(mutex_); // the pieces join the queue before another command is seen
    if (session_.unplugged()) return -1;
    for (Piece& p : session_.Received(std::string_view(bytes, count), now)) Arrive(p.at, std::move(p.bytes));
    return static_cast<long>(count);
}

long EmulatorLine::Waiting(std::int64_t now) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return session_.unplugged() ? -1 : QueuedLine::Waiting(now);
}

long EmulatorLine::Read(char* destination, std::size_t count, std::int64_t now) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return session_.unplugged() ? -1 : QueuedLine::Read(destination, count, now);
}

void EmulatorLine::Closed() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Queue and session are emptied under one lock, so no write can slip in between them.
    ClearQueue();
    session_.Reset();
}

void EmulatorLine::Inject(const Fault& fault) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    session_.Inject(fault);
    // Taken out of the session at once, so the same bytes are not queued again by a later fault.
    std::string stale = session_.TakeStale();
    // Already there before any command, as if it came long ago.
    if (!stale.empty()) Arrive(INT64_MIN, std::move(stale));
}

void EmulatorLine::SetSpeed(double speed) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    session_.controller().SetSpeed(speed);
}

} // namespace rz740::emu
