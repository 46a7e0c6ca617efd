#include "transport/serial_link.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/platform.h"
#include "trace/trace.h"
#include "util/fixed_text.h"

namespace rz740 {

namespace {

constexpr std::string_view kUndefinedMarker = "CMD_NOT_DEFINED";

SerialApi& Serial() { return *CurrentPlatform().serial; }

// Finds the undefined-command marker in what arrived, including a marker split
// across reads: `carry` holds the last bytes of the previous reads.
class MarkerScanner {
public:
    bool Feed(const char* bytes, std::size_t n) {
        // The join of carry and the head of this chunk covers a split marker.
        char join[2 * kKeep];
        std::size_t head = n < kKeep ? n : kKeep;
        std::memcpy(join, carry_, carryLength_);
        std::memcpy(join + carryLength_, bytes, head);
        bool found = std::string_view(join, carryLength_ + head).find(kUndefinedMarker) != std::string_view::npos ||
                     std::string_view(bytes, n).find(kUndefinedMarker) != std::string_view::npos;
        // Keep the last kKeep bytes of everything seen so far.
        std::size_t total = carryLength_ + head;
        if (n > kKeep) {
            std::memcpy(carry_, bytes + n - kKeep, kKeep);
            carryLength_ = kKeep;
        } else {
            std::size_t keep = total < kKeep ? total : kKeep;
            std::memmove(carry_, join + total - keep, keep);
            carryLength_ = keep;
        }
        return found;
    }

private:
    static constexpr std::size_t kKeep = kUndefinedMarker.size() - 1;
    char carry_[kKeep] = {};
    std::size_t carryLength_ = 0;
};

bool HoldsPrompt(const char* bytes, std::size_t n) {
    return std::memchr(bytes, '>', n) != nullptr || std::memchr(bytes, '<', n) != nullptr;
}

constexpr long kChunkFailed = -1;

// ReadChunk: what a look at the port (Waiting, WaitReadable) found waiting,
// at most `largest` bytes; 0 when nothing waits, kChunkFailed on failure.
long ReadChunk(DeviceRecord& record, long waiting, char* destination, unsigned long largest) {
    if (waiting < 0) return kChunkFailed;
    if (waiting == 0) return 0;
    unsigned long want = static_cast<unsigned long>(waiting) < largest ? static_cast<unsigned long>(waiting) : largest;
    long got = Serial().Read(record.fileHandle, destination, want);
    return got < 0 ? kChunkFailed : got;
}

// The next look at the port: right away after a read that brought bytes,
// else a wait until bytes come or the deadline. A wait for a reply spins as
// the port's recent waits advise and is recorded; a drain's wait sleeps at once.
long Look(DeviceRecord& record, long lastRead, std::int64_t deadline, WaitHistory* history) {
    SerialApi& serial = Serial();
    if (lastRead > 0) return serial.Waiting(record.fileHandle);
    if (history == nullptr) return serial.WaitReadable(record.fileHandle, deadline, 0);
    const std::int64_t start = serial.NowMicroseconds();
    long waiting = serial.WaitReadable(record.fileHandle, deadline, history->SpinMicroseconds());
    if (waiting > 0) history->Record(serial.NowMicroseconds() - start);
    if (waiting == 0) history->RecordNothing();
    return waiting;
}

// The reply collected so far in replyBuffer.
struct Reply {
    std::size_t length = 0; // characters held; the rest of a longer reply is dropped
    bool overflowed = false;
};

// Appends what a read brought to the reply; its text ends at the first NUL
// byte of the read. The number of bytes that count, up to that NUL.
std::size_t AppendRead(DeviceRecord& record, long got, Reply& reply) {
    const char* chunk = record.readBuffer;
    const void* nul = std::memchr(chunk, '\0', static_cast<std::size_t>(got));
    std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - chunk) : static_cast<std::size_t>(got);
    std::size_t room = kLinkBufferSize - 1 - reply.length;
    std::size_t keep = n < room ? n : room;
    std::memcpy(record.replyBuffer + reply.length, chunk, keep);
    reply.length += keep;
    record.replyBuffer[reply.length] = '\0';
    reply.overflowed = reply.overflowed || keep < n;
    return n;
}

// After an exchange that ended before its reply (a time-out, or
// CMD_NOT_DEFINED before the prompt), that reply may still be on its way and
// would be read as the next command's answer. The next exchange first reads it
// away: until its prompt comes, the line is quiet for kLateReplyQuietMs after
// bytes, or kLateReplyBoundMs pass. A read failure is left to the exchange.
constexpr std::int64_t kLateReplyBoundMs = 1000;
constexpr std::int64_t kLateReplyQuietMs = 20;

void DrainLateReply(DeviceRecord& record) {
    SerialApi& serial = Serial();
    const std::int64_t start = serial.NowMilliseconds();
    std::int64_t lastBytes = -1; // when bytes last came, -1 before any
    long waiting = serial.Waiting(record.fileHandle);
    for (;;) {
        long got = ReadChunk(record, waiting, record.readBuffer, kReadChunk);
        if (got < 0) return;
        std::int64_t now = serial.NowMilliseconds();
        if (got > 0 && HoldsPrompt(record.readBuffer, static_cast<std::size_t>(got))) return;
        if (got > 0) lastBytes = now;
        std::int64_t until = lastBytes < 0 ? start + kLateReplyBoundMs
                                           : std::min(start + kLateReplyBoundMs, lastBytes + kLateReplyQuietMs);
        if (now >= until) return;
        waiting = Look(record, got, until, nullptr);
    }
}

} // namespace

SerialSettings LinkSettings(std::uint32_t baudRate) {
    SerialSettings s;
    s.baudRate = baudRate;
    s.dataBits = 8;
    s.stopBits = StopBits::kOne;
    s.parity = Parity::kNone;
    s.xonXoffInput = false;
    s.dtrOn = true;
    s.rtsOn = false;
    return s;
}

bool BuildDevicePath(const char* port, const DevicePathRule& rule, char (&path)[kDevicePathSize]) {
    std::string_view name = CText(port);
    bool prefixed = name.size() > rule.bareNameLimit;
    std::string_view prefix = CText(rule.longNamePrefix).substr(0, prefixed ? std::string_view::npos : 0);
    std::size_t limit = rule.pathSize < kDevicePathSize ? rule.pathSize : kDevicePathSize;
    if (prefix.size() + name.size() >= limit) return false;
    std::memcpy(path, prefix.data(), prefix.size());
    std::memcpy(path + prefix.size(), name.data(), name.size());
    path[prefix.size() + name.size()] = '\0';
    return true;
}

PortResult OpenLink(DeviceRecord& record, int timeoutSeconds, const SerialSettings& settings) {
    char path[kDevicePathSize];
    if (!BuildDevicePath(record.port, Serial().PathRule(), path)) {
        TraceOpenFailed(FieldText(record.port), "the port name does not fit a device path");
        return PortResult::kOpenFailed;
    }
    OpenFailure failure;
    SerialPortHandle handle = Serial().Open(path, &failure);
    if (!handle) {
        TraceOpenFailed(FieldText(record.port), failure.reason);
        return PortResult::kOpenFailed;
    }
    if (!Serial().Configure(handle, settings)) {
        TraceOpenFailed(FieldText(record.port), "the port refused the line settings");
        Serial().CloseHandleOnly(handle);
        return PortResult::kOpenFailed;
    }
    record.isOpen = 1;
    record.fileHandle = handle;
    record.timeoutSeconds = timeoutSeconds == 0 ? kDefaultTimeoutSeconds : timeoutSeconds;
    record.lateReplyPending = false;
    record.waits = WaitHistory{};
    return PortResult::kOk;
}

PortResult Exchange(DeviceRecord& record, const char* command, std::size_t count,
             char* destination, std::size_t destinationSize) {
    SerialApi& serial = Serial();
    if (record.lateReplyPending) DrainLateReply(record);
    record.lateReplyPending = false;
    serial.Purge(record.fileHandle, kPurgeReceive | kPurgeTransmit);
    Reply reply;
    record.replyBuffer[0] = '\0';
    serial.Write(record.fileHandle, command, static_cast<unsigned long>(count)); // a lost write shows as a time-out

    MarkerScanner undefinedCommand;
    const std::int64_t start = serial.NowMilliseconds();
    const std::int64_t limit = static_cast<std::int64_t>(record.timeoutSeconds) * 1000;
    long waiting = serial.Waiting(record.fileHandle);
    for (;;) {
        long got = ReadChunk(record, waiting, record.readBuffer, kReadChunk);
        if (got < 0) return PortResult::kReadFailed;
        if (got > 0) {
            std::size_t n = AppendRead(record, got, reply);
            bool prompt = HoldsPrompt(record.readBuffer, n);
            if (undefinedCommand.Feed(record.readBuffer, n)) {
                record.lateReplyPending = !prompt; // the rest of the reply is still on its way
                return PortResult::kUndefinedCommand;
            }
            if (prompt) break;
        }
        if (serial.NowMilliseconds() - start > limit) {
            record.lateReplyPending = true;
            return PortResult::kTimedOut;
        }
        waiting = Look(record, got, start + limit + 1, &record.waits);
    }
    if (destination) {
        if (reply.overflowed || reply.length + 1 > destinationSize) return PortResult::kReplyTooLong;
        std::memcpy(destination, record.replyBuffer, reply.length + 1);
    }
    return PortResult::kOk;
}

} // namespace rz740
