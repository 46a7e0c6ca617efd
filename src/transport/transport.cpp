#include "transport/transport.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

#include "discovery/refresh.h"
#include "platform/platform.h"
#include "transport/port_result.h"
#include "transport/serial_link.h"
#include "trace/trace.h"
#include "util/fixed_text.h"

namespace rz740 {

namespace {

bool KindMatches(const DeviceRecord& record, std::int32_t kind) { return kind == kAnyKind || record.kind == kind; }

// Two passes over the DeviceTable: serial numbers first, then ports.
template <typename Extra>
std::optional<std::size_t> FindInTwoPasses(std::string_view text, std::int32_t kind, Extra extra) {
    const RecordTable& table = DeviceTable();
    for (auto field : {&DeviceRecord::serialNumber, &DeviceRecord::port}) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            const DeviceRecord& record = table[i];
            if (KindMatches(record, kind) && FieldText(record.*field) == text && extra(record)) return i;
        }
    }
    return std::nullopt;
}

bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

// lookup(text), or, when that finds nothing, lookup of the port node that text
// leads to. The seam is asked only on a miss and with no table lock held:
// each lookup takes its own.
template <typename Lookup>
auto ByTextOrLink(const char* text, Lookup lookup) -> decltype(lookup(text)) {
    auto found = lookup(text);
    if (found) return found;
    PortNameText node;
    if (!PortNodeOf(text, node)) return found;
    return lookup(node);
}

// Whether the record that text names is open; none when no record matches.
std::optional<bool> OpenStateOf(const char* text, std::int32_t kind) {
    TableLock lock;
    std::optional<std::size_t> position = FindByName(text, kind);
    if (!position) return std::nullopt;
    return DeviceTable()[*position].isOpen == 1;
}

// A command text that is present and fits the command buffer with its NUL;
// a longer one is refused rather than cut into another command.
bool ValidCommand(const char* command) {
    return command && std::memchr(command, '\0', kCommandBufferSize) != nullptr;
}

// The record with this id as it stands, its link mutex with it; none when
// no record has the id. Takes the table lock.
std::optional<DeviceRecord> RecordById(std::int32_t portHandle) {
    TableLock lock;
    std::optional<std::size_t> position = FindById(portHandle);
    if (!position) return std::nullopt;
    DeviceRecord& record = DeviceTable()[*position];
    LinkMutexOf(record);
    return record;
}

// What an exchange checks before it waits for the port: the record's kind,
// whether it is open, and its link mutex.
struct LinkCheck {
    std::int32_t kind;
    std::int32_t isOpen;
    std::shared_ptr<std::mutex> linkMutex;
};

std::optional<LinkCheck> LinkById(std::int32_t portHandle) {
    TableLock lock;
    std::optional<std::size_t> position = FindById(portHandle);
    if (!position) return std::nullopt;
    DeviceRecord& record = DeviceTable()[*position];
    return LinkCheck{record.kind, record.isOpen, LinkMutexOf(record)};
}

// Whether the record of this id still is the one whose link mutex is held.
bool SameRecord(const std::optional<DeviceRecord>& now, const std::shared_ptr<std::mutex>& held) {
    return now && now->linkMutex == held;
}

// One exchange on the record, and its trace line when the trace is on.
PortResult TracedExchange(DeviceRecord& record, const char* command, char* reply, std::size_t replySize) {
    if (!TraceOn()) return Exchange(record, command, std::strlen(command), reply, replySize);
    const std::int64_t start = TraceNow();
    PortResult result = Exchange(record, command, std::strlen(command), reply, replySize);
    TraceExchange(FieldText(record.port), command, CText(record.replyBuffer), ResultCode(result), TraceNow() - start);
    return result;
}

// Writes back into the table what an exchange changed in its copy of the
// record: whether a late reply is still on its way to be read away, and the
// port's recent waits. Called with the record's link mutex held.
void StoreLinkState(const DeviceRecord& after) {
    TableLock lock;
    std::optional<std::size_t> position = FindById(after.id);
    if (position && DeviceTable()[*position].linkMutex == after.linkMutex) {
        DeviceTable()[*position].lateReplyPending = after.lateReplyPending;
        DeviceTable()[*position].waits = after.waits;
    }
}

// The shared steps of PortQuery and PortSend once the arguments are checked.
// The exchange runs on a copy of the record taken under its link mutex: the
// table may move its records meanwhile, but no one closes the port while the
// mutex is held, and the table lock is free for other controllers.
PortResult RunExchange(std::int32_t portHandle, const char* command, char* reply, std::size_t replySize) {
    char buffer[kCommandBufferSize] = {};
    std::optional<LinkCheck> found = LinkById(portHandle);
    if (!found) return PortResult::kUnknownDevice;
    CopyField(buffer, command); // fits: ValidCommand checked its length
    if (found->kind != SerialPort) return PortResult::kNotSerialPort;
    if (found->isOpen != 1) return PortResult::kNotOpen; // a closed port has no handle and no buffers
    std::lock_guard<std::mutex> hold(*found->linkMutex);
    std::optional<DeviceRecord> record = RecordById(portHandle); // closed or removed while we waited?
    if (!SameRecord(record, found->linkMutex)) return PortResult::kUnknownDevice;
    if (record->isOpen != 1) return PortResult::kNotOpen;
    PortResult result = TracedExchange(*record, buffer, reply, replySize);
    StoreLinkState(*record);
    return result;
}

// Opens the record's link and its two buffers; on failure the record is as it was.
PortResult OpenRecord(DeviceRecord& record, int timeoutSeconds, const SerialSettings& settings) {
    const std::int32_t previousTimeout = record.timeoutSeconds;
    if (OpenLink(record, timeoutSeconds, settings) != PortResult::kOk) return PortResult::kOpenFailed;
    record.replyBuffer = new (std::nothrow) char[kLinkBufferSize];
    record.readBuffer = new (std::nothrow) char[kLinkBufferSize];
    if (record.replyBuffer && record.readBuffer) return PortResult::kOk;
    // No half-open port: close it again and leave the record as it was.
    CloseLinkNow(record);
    record.timeoutSeconds = previousTimeout;
    return PortResult::kOpenFailed;
}

// The id and link mutex of the record that FindForOpen finds; none on a miss.
std::optional<DeviceRecord> RecordForOpen(const char* text, const char* product, const char* maker) {
    TableLock lock;
    std::optional<std::size_t> position = FindForOpen(text, product, maker, SerialPort);
    if (!position) return std::nullopt;
    DeviceRecord& record = DeviceTable()[*position];
    LinkMutexOf(record);
    return record;
}

// Opens the port of a copy of the record under its link mutex, with no table
// lock across the OS calls, then writes the link into the table. A record
// that went or opened meanwhile keeps its state, and the new link is closed.
PortResult OpenUnderLinkMutex(const DeviceRecord& found, int timeoutSeconds, const SerialSettings& settings) {
    std::lock_guard<std::mutex> hold(*found.linkMutex);
    std::optional<DeviceRecord> record = RecordById(found.id);
    if (!SameRecord(record, found.linkMutex) || record->isOpen == 1) return PortResult::kOpenFailed;
    if (OpenRecord(*record, timeoutSeconds, settings) != PortResult::kOk) return PortResult::kOpenFailed;
    TableLock lock;
    std::optional<std::size_t> position = FindById(found.id);
    if (!position || DeviceTable()[*position].linkMutex != found.linkMutex) {
        CloseLinkNow(*record);
        return PortResult::kOpenFailed;
    }
    DeviceRecord& entry = DeviceTable()[*position];
    entry.fileHandle = record->fileHandle;
    entry.readBuffer = record->readBuffer;
    entry.replyBuffer = record->replyBuffer;
    entry.timeoutSeconds = record->timeoutSeconds;
    entry.isOpen = record->isOpen;
    entry.lateReplyPending = record->lateReplyPending;
    entry.waits = record->waits;
    return PortResult::kOk;
}

} // namespace

std::optional<std::size_t> FindById(std::int32_t portHandle) {
    if (portHandle < 0 || portHandle >= NextDeviceId()) return std::nullopt;
    const RecordTable& table = DeviceTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].id == portHandle) return i;
    return std::nullopt;
}

std::optional<std::size_t> FindByName(const char* text, std::int32_t kind) {
    return FindInTwoPasses(CText(text), kind, [](const DeviceRecord&) { return true; });
}

std::optional<std::size_t> FindForOpen(const char* text, const char* product, const char* maker, std::int32_t kind) {
    std::string_view productText = CText(product), makerText = CText(maker);
    return FindInTwoPasses(CText(text), kind, [&](const DeviceRecord& record) {
        return FieldText(record.product) == productText && FieldText(record.manufacturer) == makerText;
    });
}

bool PortNodeOf(const char* text, PortNameText& node) {
    return CurrentPlatform().serial->CanonicalName(text, node, sizeof node);
}

int PortOpen(const char* text, const char* product, const char* maker, std::uint32_t baudRate, int timeoutSeconds) {
    if (IsEmpty(text)) return ResultCode(PortResult::kUnknownDevice);
    auto lookup = [&](const char* name) { return RecordForOpen(name, product, maker); };
    std::optional<DeviceRecord> found = ByTextOrLink(text, lookup);
    if (!found) {
        RefreshDevices();
        found = ByTextOrLink(text, lookup);
        if (!found) return ResultCode(PortResult::kUnknownDevice);
    }
    PortResult opened = OpenUnderLinkMutex(*found, timeoutSeconds, LinkSettings(baudRate));
    return opened == PortResult::kOk ? found->id : ResultCode(opened);
}

int PortIsOpen(const char* text, std::int32_t kind) {
    if (IsEmpty(text)) return ResultCode(PortResult::kUnknownDevice);
    std::optional<bool> open = ByTextOrLink(text, [&](const char* name) { return OpenStateOf(name, kind); });
    if (!open) return ResultCode(PortResult::kUnknownDevice);
    return ResultCode(*open ? PortResult::kIsOpen : PortResult::kClosed);
}

bool PortIsLive(std::int32_t portHandle) {
    TableLock lock;
    std::optional<std::size_t> position = FindById(portHandle);
    return position && DeviceTable()[*position].isOpen == 1;
}

int PortQuery(std::int32_t portHandle, const char* command, char* reply, std::size_t replySize) {
    if (!ValidCommand(command) || !reply) return ResultCode(PortResult::kBadArgument);
    return ResultCode(RunExchange(portHandle, command, reply, replySize));
}

int PortSend(std::int32_t portHandle, const char* command) {
    if (!ValidCommand(command)) return ResultCode(PortResult::kBadArgument);
    return ResultCode(RunExchange(portHandle, command, nullptr, 0));
}

int PortClose(std::int32_t portHandle) {
    TableLock lock; // the port closes when the lock ends, once a running exchange is done
    std::optional<std::size_t> position = FindById(portHandle);
    if (!position) return ResultCode(PortResult::kNothingToClose);
    DeviceRecord& record = DeviceTable()[*position];
    if (record.isOpen == 0) return ResultCode(PortResult::kNotOpen);
    PortResult result = record.fileHandle ? PortResult::kOk : PortResult::kNothingToClose;
    ReleaseLink(record);
    return ResultCode(result);
}

} // namespace rz740
