#include "transport/serial_link.h"

#include <algorithm>
#include <cstring>
#include <new>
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

// Position of the first prompt (">" or "<") among n bytes; n when there is none.
std::size_t FirstPrompt(const char* bytes, std::size_t n) {
    const void* gt = std::memchr(bytes, '>', n);
    const void* lt = std::memchr(bytes, '<', gt ? static_cast<std::size_t>(static_cast<const char*>(gt) - bytes) : n);
    const void* first = lt ? lt : gt;
    return first ? static_cast<std::size_t>(static_cast<const char*>(first) - bytes) : n;
}

bool HoldsPrompt(const char* bytes, std::size_t n) { return FirstPrompt(bytes, n) < n; }

constexpr long kChunkFailed = -1;

// ReadChunk: what a look at the port (Waiting, WaitReadable) found waiting,
// at most kReadChunk bytes into the read buffer; 0 when nothing waits,
// kChunkFailed on failure.
long ReadChunk(Link& link, long waiting) {
    if (waiting < 0) return kChunkFailed;
    if (waiting == 0) return 0;
    unsigned long want = static_cast<unsigned long>(waiting) < kReadChunk ? static_cast<unsigned long>(waiting) : kReadChunk;
    long got = Serial().Read(link.handle, link.readBuffer.get(), want);
    return got < 0 ? kChunkFailed : got;
}

// The next look at the port: right away after a read that brought bytes,
// else a wait until bytes come or the deadline. A wait for a reply spins as
// the port's recent waits advise and is recorded; a settling wait sleeps at once.
long Look(Link& link, long lastRead, std::int64_t deadline, WaitHistory* history) {
    SerialApi& serial = Serial();
    if (lastRead > 0) return serial.Waiting(link.handle);
    if (history == nullptr) return serial.WaitReadable(link.handle, deadline, 0);
    const std::int64_t start = serial.NowMicroseconds();
    long waiting = serial.WaitReadable(link.handle, deadline, history->SpinMicroseconds());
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
std::size_t AppendRead(Link& link, long got, Reply& reply) {
    const char* chunk = link.readBuffer.get();
    char* text = link.replyBuffer.get();
    const void* nul = std::memchr(chunk, '\0', static_cast<std::size_t>(got));
    std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - chunk) : static_cast<std::size_t>(got);
    std::size_t room = kLinkBufferSize - 1 - reply.length;
    std::size_t keep = n < room ? n : room;
    std::memcpy(text + reply.length, chunk, keep);
    reply.length += keep;
    text[reply.length] = '\0';
    reply.overflowed = reply.overflowed || keep < n;
    return n;
}

// Before an exchange on a line that cannot be trusted to be quiet, so that
// nothing already on its way is read as the coming command's answer: reads
// until the line has been quiet for a while. After a reply that could not be
// trusted, another reply may follow as long after it as that reply took (the
// reply it was taken for, when commands ran back to back), so the quiet
// awaited is twice that time, and at least kQuietMs. After an exchange that
// ended before its reply did (a time-out, or CMD_NOT_DEFINED before the
// prompt), that reply's prompt is awaited first, then kQuietMs of quiet. At
// most kSettleBoundMs in all; a read failure is left to the exchange.
constexpr std::int64_t kSettleBoundMs = 1000;
constexpr std::int64_t kQuietMs = 20;

void SettleLine(Link& link) {
    SerialApi& serial = Serial();
    const std::int64_t start = serial.NowMilliseconds();
    const std::int64_t bound = start + kSettleBoundMs;
    const std::int64_t quiet = std::max(kQuietMs, 2 * link.unsettledAfterMs);
    std::int64_t quietFrom = start;
    bool awaitingPrompt = link.line == LineState::kReplyDue;
    long waiting = serial.Waiting(link.handle);
    for (;;) {
        long got = ReadChunk(link, waiting);
        if (got < 0) return;
        std::int64_t now = serial.NowMilliseconds();
        if (got > 0) {
            quietFrom = now;
            awaitingPrompt = awaitingPrompt && !HoldsPrompt(link.readBuffer.get(), static_cast<std::size_t>(got));
        }
        std::int64_t until = awaitingPrompt ? bound : std::min(bound, quietFrom + quiet);
        if (now >= until) return;
        waiting = Look(link, got, until, nullptr);
    }
}

// Marks the line as not to be trusted after a complete reply that took `took` ms.
void Unsettle(Link& link, std::int64_t took) {
    link.line = LineState::kUnsettled;
    link.unsettledAfterMs = took;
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

std::shared_ptr<Link> OpenLink(std::string_view port, int timeoutSeconds, const SerialSettings& settings) {
    PortNameText name;
    CopyField(name, port);
    char path[kDevicePathSize];
    if (!BuildDevicePath(name, Serial().PathRule(), path)) {
        TraceOpenFailed(port, "the port name does not fit a device path");
        return nullptr;
    }
    OpenFailure failure;
    SerialPortHandle handle = Serial().Open(path, &failure);
    if (!handle) {
        TraceOpenFailed(port, failure.reason);
        return nullptr;
    }
    if (!Serial().Configure(handle, settings)) {
        TraceOpenFailed(port, "the port refused the line settings");
        Serial().CloseHandleOnly(handle);
        return nullptr;
    }
    std::shared_ptr<Link> link;
    try {
        link = std::make_shared<Link>(handle, timeoutSeconds == 0 ? kDefaultTimeoutSeconds : timeoutSeconds, port);
    } catch (const std::bad_alloc&) {
        Serial().Close(handle);
        return nullptr;
    }
    if (!link->AllocateBuffers()) return nullptr; // the link closes its port as it goes
    return link;
}

PortResult Exchange(Link& link, const char* command, std::size_t count, char* destination,
                    std::size_t destinationSize, ReplyCheck check) {
    SerialApi& serial = Serial();
    if (link.line != LineState::kSettled || serial.Waiting(link.handle) > 0) SettleLine(link);
    link.line = LineState::kSettled;
    link.unsettledAfterMs = 0;
    serial.Purge(link.handle, kPurgeReceive | kPurgeTransmit);
    Reply reply;
    char* text = link.replyBuffer.get();
    text[0] = '\0';
    serial.Write(link.handle, command, static_cast<unsigned long>(count)); // a lost write shows as a time-out

    MarkerScanner undefinedCommand;
    const std::int64_t start = serial.NowMilliseconds();
    const std::int64_t limit = static_cast<std::int64_t>(link.timeoutSeconds) * 1000;
    // The first look waits at once: a reply is seldom there the moment its command is written.
    long waiting = Look(link, 0, start + limit + 1, &link.waits);
    for (;;) {
        long got = ReadChunk(link, waiting);
        if (got < 0) return PortResult::kReadFailed;
        if (got > 0) {
            std::size_t n = AppendRead(link, got, reply);
            std::size_t prompt = FirstPrompt(link.readBuffer.get(), n);
            // Bytes behind the prompt are not this command's, and perhaps the start of another reply.
            if (prompt < n && prompt + 1 < static_cast<std::size_t>(got)) Unsettle(link, serial.NowMilliseconds() - start);
            if (undefinedCommand.Feed(link.readBuffer.get(), n)) {
                if (prompt == n) link.line = LineState::kReplyDue; // the rest of the reply is still on its way
                return PortResult::kUndefinedCommand;
            }
            if (prompt < n) break;
        }
        if (serial.NowMilliseconds() - start > limit) {
            link.line = LineState::kReplyDue;
            return PortResult::kTimedOut;
        }
        waiting = Look(link, got, start + limit + 1, &link.waits);
    }
    if (!destination) return PortResult::kOk;
    if (reply.overflowed || reply.length + 1 > destinationSize) return PortResult::kReplyTooLong;
    if (check && !check(std::string_view(text, reply.length))) {
        Unsettle(link, serial.NowMilliseconds() - start);
        return PortResult::kMalformedReply;
    }
    std::memcpy(destination, text, reply.length + 1);
    return PortResult::kOk;
}

} // namespace rz740
