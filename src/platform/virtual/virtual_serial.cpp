#include "platform/virtual/virtual_serial.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace rz740 {

// ---- QueuedLine -------------------------------------------------------------

long QueuedLine::Waiting(std::int64_t now) {
    long total = 0;
    for (const Arrival& a : queue_) {
        if (a.at > now) break;
        total += static_cast<long>(a.bytes.size());
    }
    return total;
}

long QueuedLine::Read(char* destination, std::size_t count, std::int64_t now) {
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
    while (!queue_.empty() && queue_.front().at <= now) queue_.pop_front();
}

void QueuedLine::Arrive(std::int64_t at, std::string bytes) {
    if (bytes.empty()) return;
    // Keep the queue ordered by arrival time.
    auto later = std::upper_bound(queue_.begin(), queue_.end(), at,
                                  [](std::int64_t t, const Arrival& a) { return t < a.at; });
    queue_.insert(later, Arrival{at, std::move(bytes)});
}

// ---- ScriptedLine -----------------------------------------------------------

bool ScriptedLine::AcceptSettings(const SerialSettings& s) {
    settings.push_back(s);
    return !failConfigure;
}

long ScriptedLine::Written(const char* bytes, std::size_t count, std::int64_t now) {
    writes.emplace_back(bytes, count);
    if (!replies_.empty()) {
        std::int64_t at = now;
        for (Chunk& piece : replies_.front()) {
            at += piece.delayMs;
            Arrive(at, std::move(piece.bytes));
        }
        replies_.pop_front();
    }
    switch (writeMode) {
    case WriteMode::Fail: return -1;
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
    if (path.substr(0, kPrefix.size()) == kPrefix) path.remove_prefix(kPrefix.size());
    return std::string(path);
}
} // namespace

void VirtualSerial::Attach(const std::string& portName, std::shared_ptr<VirtualLine> line) {
    lines_[portName] = std::move(line);
}

void VirtualSerial::Detach(const std::string& portName) {
    lines_.erase(portName);
    for (auto& [handle, port] : open_)
        if (port.name == portName) port.line.reset();
}

std::shared_ptr<VirtualLine> VirtualSerial::LineOf(const std::string& portName) const {
    auto it = lines_.find(portName);
    return it == lines_.end() ? nullptr : it->second;
}

VirtualSerial::OpenPort* VirtualSerial::Find(SerialPortHandle port) {
    auto it = open_.find(reinterpret_cast<std::uintptr_t>(port));
    return it == open_.end() ? nullptr : &it->second;
}

SerialPortHandle VirtualSerial::Open(const char* devicePath) {
    openedPaths.emplace_back(devicePath ? devicePath : "");
    std::string name = PortNameOf(openedPaths.back());
    auto line = LineOf(name);
    if (!line) return nullptr;
    for (const auto& [handle, port] : open_)
        if (port.name == name) return nullptr; // exclusive access
    if (!line->AcceptOpen()) return nullptr;
    std::uintptr_t handle = nextHandle_++;
    open_[handle] = OpenPort{name, line};
    return reinterpret_cast<SerialPortHandle>(handle);
}

bool VirtualSerial::Configure(SerialPortHandle port, const SerialSettings& settings) {
    OpenPort* p = Find(port);
    return p && p->line && p->line->AcceptSettings(settings);
}

void VirtualSerial::Release(SerialPortHandle port) {
    auto it = open_.find(reinterpret_cast<std::uintptr_t>(port));
    if (it == open_.end()) return;
    if (it->second.line) it->second.line->Closed();
    open_.erase(it);
}

void VirtualSerial::CloseHandleOnly(SerialPortHandle port) { Release(port); }

void VirtualSerial::Close(SerialPortHandle port) {
    ++closeSequences;
    Release(port);
}

void VirtualSerial::Purge(SerialPortHandle port, int which) {
    OpenPort* p = Find(port);
    if (p && p->line) p->line->Purge(which, NowMilliseconds());
}

long VirtualSerial::Write(SerialPortHandle port, const char* bytes, unsigned long count) {
    OpenPort* p = Find(port);
    if (!p || !p->line) return -1;
    return p->line->Written(bytes, count, NowMilliseconds());
}

long VirtualSerial::Waiting(SerialPortHandle port) {
    if (clock == Clock::Manual) manualNow_ += tickMs;
    OpenPort* p = Find(port);
    if (!p || !p->line) return -1;
    return p->line->Waiting(NowMilliseconds());
}

long VirtualSerial::Read(SerialPortHandle port, char* destination, unsigned long count) {
    OpenPort* p = Find(port);
    if (!p || !p->line) return -1;
    return p->line->Read(destination, count, NowMilliseconds());
}

std::int64_t VirtualSerial::NowMilliseconds() {
    return clock == Clock::Manual ? manualNow_ : SteadyMilliseconds();
}

} // namespace rz740
