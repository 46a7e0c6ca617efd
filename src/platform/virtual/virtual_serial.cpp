/*
 * Simulates serial ports in memory: a table maps port names to lines and open handles to the line
 * each was opened on. A call on a handle takes the line and the time from the table under its
 * lock, then works on the line after letting go of it. Written bytes make a scripted line schedule
 * its next reply as timed arrivals, which Waiting and Read see once the clock has reached them. On
 * the manual clock time moves only with status queries and waits, so a test runs without sleeping.
 */
#include "platform/virtual/virtual_serial.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <string_view>

namespace rz740 {

// ---- QueuedLine -------------------------------------------------------------

long QueuedLine::Waiting(std::int64_t now) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    long total = 0;
    // The queue is in time order, so the first arrival still to come ends the sum.
    for (const Arrival& a : queue_) {
        if (a.at > now) break;
        total += static_cast<long>(a.bytes.size());
    }
    return total;
}

// Takes bytes across arrivals and leaves the rest of a partly read one at the front with its old
// time. With "abc" and "de" both due and a count of 4, it copies "abcd", returns 4 and keeps "e".
long QueuedLine::Read(char* destination, std::size_t count, std::int64_t now) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    std::size_t taken = 0;
    while (taken < count && !queue_.empty() && queue_.front().at <= now) {
        std::string& bytes = queue_.front().bytes;
        std::size_t n = std::min(count - taken, bytes.size());
        std::memcpy(destination + taken, bytes.data(), n);
        taken += n;
        if (n == bytes.size()) queue_.pop_front();
        else bytes.erase(0, n);
    }
    return static_cast<long>(taken);
}

void QueuedLine::DiscardReceived(std::int64_t now) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    while (!queue_.empty() && queue_.front().at <= now) queue_.pop_front();
}

std::int64_t QueuedLine::NextArrival(std::int64_t now) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (queue_.empty()) return INT64_MAX;
    // An overdue arrival counts as now, so stale bytes queued at INT64_MIN do not give a time in
    // the past.
    return queue_.front().at < now ? now : queue_.front().at;
}

void QueuedLine::Arrive(std::int64_t at, std::string bytes) {
    // An empty arrival would let NextArrival promise a time at which there is nothing to read.
    if (bytes.empty()) return;
    std::lock_guard<std::mutex> lock(queueMutex_);
    // Keep the queue ordered by arrival time.
    auto later = std::upper_bound(queue_.begin(), queue_.end(), at,
                                  [](std::int64_t t, const Arrival& a) { return t < a.at; });
    // The place found lies behind entries of the same time, so pieces due at one moment are read
    // in the order they were scheduled.
    queue_.insert(later, Arrival{at, std::move(bytes)});
}

void QueuedLine::ClearQueue() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.clear();
}

// ---- ScriptedLine -----------------------------------------------------------

void ScriptedLine::Reply(std::vector<Chunk> pieces) {
    std::lock_guard<std::mutex> lock(scriptMutex_);
    replies_.push_back(std::move(pieces));
}

bool ScriptedLine::AcceptSettings(const SerialSettings& s) {
    std::lock_guard<std::mutex> lock(scriptMutex_);
    settings.push_back(s);
    return !failConfigure;
}

// The write is recorded and its reply used up before writeMode is applied, so a failed or short
// write also consumes one reply. The script lock is held while Arrive takes the queue lock; taking
// them in the opposite order elsewhere could deadlock.
long ScriptedLine::Written(const char* bytes, std::size_t count, std::int64_t now) {
    std::lock_guard<std::mutex> lock(scriptMutex_);
    writes.emplace_back(bytes, count);
    if (!replies_.empty()) {
        std::int64_t at = now;
        for (Chunk& piece : replies_.front()) {
            // Delays add up: pieces with delays 5 and 10 after a write at 100 arrive at 105 and
            // 115.
            at += piece.delayMs;
            Arrive(at, std::move(piece.bytes));
        }
        replies_.pop_front();
    }
    switch (writeMode) {
    case WriteMode::Fail: return -1;
    // One byte less than asked, so 8 gives 7; an empty write gives 0, not the -1 of a failure.
    case WriteMode::Short: return count > 0 ? static_cast<long>(count) - 1 : 0;
    case WriteMode::Normal: break;
    }
    return static_cast<long>(count);
}

long ScriptedLine::Waiting(std::int64_t now) { return failReads ? -1 : QueuedLine::Waiting(now); }

long ScriptedLine::Read(char* destination, std::size_t count, std::int64_t now) {
    return failReads ? -1 : QueuedLine::Read(destination, count, now);
}

// ---- VirtualSerial ----------------------------------------------------------

namespace {
std::string PortNameOf(std::string_view path) {
    constexpr std::string_view kPrefix = "\\\\.\\";
    // The device path \\.\COM3 and the plain name COM3 thus lead to the same table entry.
    if (path.substr(0, kPrefix.size()) == kPrefix) path.remove_prefix(kPrefix.size());
    return std::string(path);
}
} // namespace

void VirtualSerial::Attach(const std::string& portName, std::shared_ptr<VirtualLine> line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces the line for later opens; a handle already open keeps the line it was opened on.
    lines_[portName] = std::move(line);
}

void VirtualSerial::Detach(const std::string& portName) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.erase(portName);
    // The entry stays in open_ without its line: calls on the handle fail, but the name remains
    // taken until the handle is released, even if a new line is attached meanwhile.
    for (auto& [handle, port] : open_)
        if (port.name == portName) port.line.reset();
}

std::shared_ptr<VirtualLine> VirtualSerial::LineOf(const std::string& portName) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = lines_.find(portName);
    return it == lines_.end() ? nullptr : it->second;
}

// The returned shared_ptr keeps the line alive after the lock is dropped, even if another thread
// detaches or closes the port. The time is set also when no line is found.
std::shared_ptr<VirtualLine> VirtualSerial::LineAndTime(SerialPortHandle port, std::int64_t& now, bool tick) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ticking on status queries lets a loop that polls Waiting reach its deadline on a clock that
    // otherwise stands still.
    if (tick && clock == Clock::Manual)
        manualNow_.store(manualNow_.load(std::memory_order_relaxed) + tickMs, std::memory_order_release);
    now = Now();
    auto it = open_.find(reinterpret_cast<std::uintptr_t>(port));
    return it == open_.end() ? nullptr : it->second.line;
}

void VirtualSerial::ForgetOpenedPaths() {
    std::lock_guard<std::mutex> lock(mutex_);
    openedPaths.clear();
}

std::size_t VirtualSerial::OpenHandleCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_.size();
}

// The reasons as Windows gives them, since the machine is shaped as Windows.
SerialPortHandle VirtualSerial::Open(const char* devicePath, OpenFailure* failure) {
    std::lock_guard<std::mutex> lock(mutex_); // held across the check and the entry: one opener wins
    // Recorded before any check, so failed opens are listed too, a null path as an empty string.
    openedPaths.emplace_back(devicePath ? devicePath : "");
    std::string name = PortNameOf(openedPaths.back());
    auto found = lines_.find(name);
    if (found == lines_.end() || !found->second) {
        SetOpenFailure(failure, "ERROR_FILE_NOT_FOUND (2)");
        return nullptr;
    }
    for (const auto& [handle, port] : open_) {
        if (port.name != name) continue;
        SetOpenFailure(failure, "ERROR_ACCESS_DENIED (5)"); // exclusive access
        return nullptr;
    }
    // Runs under the table's lock, which is not recursive, so a line must not call back into this
    // class from AcceptOpen; the same holds for Closed in Release.
    if (!found->second->AcceptOpen()) {
        SetOpenFailure(failure, "ERROR_GEN_FAILURE (31)");
        return nullptr;
    }
    // Numbers count up from 1 and are not handed out again, so nullptr is no open handle and a
    // stale handle does not reach a later open.
    std::uintptr_t handle = nextHandle_++;
    open_[handle] = OpenPort{name, found->second};
    return reinterpret_cast<SerialPortHandle>(handle);
}

bool VirtualSerial::Configure(SerialPortHandle port, const SerialSettings& settings) {
    std::int64_t now = 0;
    std::shared_ptr<VirtualLine> line = LineAndTime(port, now);
    return line && line->AcceptSettings(settings);
}

void VirtualSerial::Release(SerialPortHandle port) {
    std::lock_guard<std::mutex> lock(mutex_); // held, so that no new open of the port sees the old one's close
    auto it = open_.find(reinterpret_cast<std::uintptr_t>(port));
    if (it == open_.end()) return;
    // An unplugged line is already gone from the entry and gets no Closed call.
    if (it->second.line) it->second.line->Closed();
    open_.erase(it);
}

void VirtualSerial::CloseHandleOnly(SerialPortHandle port) { Release(port); }

void VirtualSerial::Close(SerialPortHandle port) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted even for an unknown handle. The lock ends with this block because Release takes
        // the same mutex.
        ++closeSequences;
    }
    Release(port);
}

void VirtualSerial::Purge(SerialPortHandle port, int which) {
    std::int64_t now = 0;
    if (std::shared_ptr<VirtualLine> line = LineAndTime(port, now)) line->Purge(which, now);
}

long VirtualSerial::Write(SerialPortHandle port, const char* bytes, unsigned long count) {
    std::int64_t now = 0;
    std::shared_ptr<VirtualLine> line = LineAndTime(port, now);
    return line ? line->Written(bytes, count, now) : -1;
}

long VirtualSerial::Waiting(SerialPortHandle port) {
    std::int64_t now = 0;
    std::shared_ptr<VirtualLine> line = LineAndTime(port, now, true);
    return line ? line->Waiting(now) : -1;
}

// May return 0 before the deadline, so the caller has to ask again until bytes come or time is up.
// On the steady clock at 1000, with a deadline of 1050 and an arrival at 1020, it sleeps until
// 1001 and looks once.
long VirtualSerial::WaitReadable(SerialPortHandle port, std::int64_t deadlineMs, std::uint32_t spinMicroseconds) {
    if (clock == Clock::Manual) return WaitOnManualClock(port, deadlineMs);
    std::int64_t now = 0;
    std::shared_ptr<VirtualLine> line = LineAndTime(port, now); // held: the port may be closed meanwhile
    if (!line) return -1;
    long own = line->WaitReadable(deadlineMs, spinMicroseconds);
    if (own != VirtualLine::kNoWaitOfItsOwn) return own;
    std::int64_t until = std::min({deadlineMs, line->NextArrival(now), now + kLongestSleepMs});
    if (until > now) std::this_thread::sleep_for(std::chrono::milliseconds(until - now));
    // Looks the handle up afresh, so a port closed or unplugged during the sleep gives -1.
    return Waiting(port);
}

// Nothing sleeps: in one look under the lock the clock moves on to the
// line's next arrival (or the deadline) and ticks, as the look that ends the
// wait does; then that look.
long VirtualSerial::WaitOnManualClock(SerialPortHandle port, std::int64_t deadlineMs) {
    std::shared_ptr<VirtualLine> line;
    std::int64_t now = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = open_.find(reinterpret_cast<std::uintptr_t>(port));
        if (it == open_.end() || !it->second.line) return -1;
        line = it->second.line;
        const std::int64_t before = manualNow_.load(std::memory_order_relaxed);
        // From 100 with a deadline of 150, a tick of 1 and an arrival at 120, the clock goes to
        // 121; with no arrival it goes to 151. The max keeps a deadline already past from turning
        // the clock back.
        now = std::max(before, std::min(deadlineMs, line->NextArrival(before))) + tickMs;
        manualNow_.store(now, std::memory_order_release);
    }
    return line->Waiting(now);
}

long VirtualSerial::Read(SerialPortHandle port, char* destination, unsigned long count) {
    std::int64_t now = 0;
    std::shared_ptr<VirtualLine> line = LineAndTime(port, now);
    return line ? line->Read(destination, count, now) : -1;
}

void VirtualSerial::Alias(const std::string& text, const std::string& portName) {
    std::lock_guard<std::mutex> lock(mutex_);
    aliases_[text] = portName;
}

bool VirtualSerial::CanonicalName(const char* text, char* name, std::size_t nameSize) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++canonicalNameCalls;
    auto found = text ? aliases_.find(text) : aliases_.end();
    // The name needs room for its NUL: four characters require a nameSize of at least 5. On
    // failure the caller's buffer is untouched.
    if (found == aliases_.end() || found->second.size() >= nameSize) return false;
    std::memcpy(name, found->second.c_str(), found->second.size() + 1);
    return true;
}

std::int64_t VirtualSerial::NowMilliseconds() { return Now(); }

std::int64_t VirtualSerial::NowMicroseconds() {
    return clock == Clock::Manual ? manualNow_.load(std::memory_order_acquire) * 1000 : SteadyMicroseconds();
}

// Needs no lock, so it can be called with mutex_ held, as LineAndTime does, or without it.
std::int64_t VirtualSerial::Now() const {
    return clock == Clock::Manual ? manualNow_.load(std::memory_order_acquire) : SteadyMilliseconds();
}

} // namespace rz740
