#include "transport/serial_link.h"

#include <cstring>
#include <string_view>

#include "platform/platform.h"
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

// ReadChunk: what is waiting, at most `largest` bytes; 0 when nothing waits, kChunkFailed on failure.
long ReadChunk(DeviceRecord& record, char* destination, unsigned long largest) {
    long waiting = Serial().Waiting(record.fileHandle);
    if (waiting < 0) return kChunkFailed;
    if (waiting == 0) return 0;
    unsigned long want = static_cast<unsigned long>(waiting) < largest ? static_cast<unsigned long>(waiting) : largest;
    long got = Serial().Read(record.fileHandle, destination, want);
    return got < 0 ? kChunkFailed : got;
}

} // namespace

SerialSettings& CurrentSerialSettings() {
    static SerialSettings settings;
    return settings;
}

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

void StoreSerialSettings(std::uint32_t baudRate) { CurrentSerialSettings() = LinkSettings(baudRate); }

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

PortResult OpenLink(DeviceRecord& record, int timeoutSeconds) {
    char path[kDevicePathSize];
    if (!BuildDevicePath(record.port, Serial().PathRule(), path)) return PortResult::kOpenFailed;
    SerialPortHandle handle = Serial().Open(path);
    if (!handle) return PortResult::kOpenFailed;
    if (!Serial().Configure(handle, CurrentSerialSettings())) {
        Serial().CloseHandleOnly(handle);
        return PortResult::kOpenFailed;
    }
    record.isOpen = 1;
    record.fileHandle = handle;
    record.timeoutSeconds = timeoutSeconds == 0 ? kDefaultTimeoutSeconds : timeoutSeconds;
    return PortResult::kOk;
}

PortResult Exchange(DeviceRecord& record, const char* command, std::size_t count,
             char* destination, std::size_t destinationSize) {
    SerialApi& serial = Serial();
    serial.Purge(record.fileHandle, kPurgeReceive | kPurgeTransmit);
    std::size_t replyLength = 0; // characters held in replyBuffer; the rest of a longer reply is dropped
    bool overflowed = false;
    record.replyBuffer[0] = '\0';
    serial.Write(record.fileHandle, command, static_cast<unsigned long>(count)); // a lost write shows as a time-out

    MarkerScanner undefinedCommand;
    const std::int64_t start = serial.NowMilliseconds();
    const std::int64_t limit = static_cast<std::int64_t>(record.timeoutSeconds) * 1000;
    for (;;) {
        long got = ReadChunk(record, record.readBuffer, kReadChunk);
        if (got < 0) return PortResult::kReadFailed;
        if (got > 0) {
            // The appended text ends at the first NUL byte of a read.
            const char* chunk = record.readBuffer;
            const void* nul = std::memchr(chunk, '\0', static_cast<std::size_t>(got));
            std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - chunk)
                                : static_cast<std::size_t>(got);
            std::size_t room = kLinkBufferSize - 1 - replyLength;
            std::size_t keep = n < room ? n : room;
            std::memcpy(record.replyBuffer + replyLength, chunk, keep);
            replyLength += keep;
            record.replyBuffer[replyLength] = '\0';
            overflowed = overflowed || keep < n;
            if (undefinedCommand.Feed(chunk, n)) return PortResult::kUndefinedCommand;
            if (HoldsPrompt(chunk, n)) break;
        }
        if (serial.NowMilliseconds() - start > limit) return PortResult::kTimedOut;
    }
    if (destination) {
        if (overflowed || replyLength + 1 > destinationSize) return PortResult::kReplyTooLong;
        std::memcpy(destination, record.replyBuffer, replyLength + 1);
    }
    return PortResult::kOk;
}

} // namespace rz740
