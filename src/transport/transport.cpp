#include "transport/transport.h"

#include <cstring>
#include <new>
#include <string_view>

#include "discovery/refresh.h"
#include "transport/port_result.h"
#include "transport/serial_link.h"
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

// A command text that is present and fits the command buffer with its NUL;
// a longer one is refused rather than cut into another command.
bool ValidCommand(const char* command) {
    return command && std::memchr(command, '\0', kCommandBufferSize) != nullptr;
}

// The shared steps of PortQuery and PortSend once the arguments are checked.
PortResult RunExchange(std::int32_t portHandle, const char* command, char* reply, std::size_t replySize) {
    char buffer[kCommandBufferSize] = {};
    std::optional<std::size_t> position = FindById(portHandle);
    if (!position) return PortResult::kUnknownDevice;
    CopyField(buffer, command); // fits: ValidCommand checked its length
    DeviceRecord& record = DeviceTable()[*position];
    if (record.kind != SerialPort) return PortResult::kNotSerialPort;
    if (record.isOpen != 1) return PortResult::kNotOpen; // a closed port has no handle and no buffers
    return Exchange(record, buffer, std::strlen(buffer), reply, replySize);
}

// Opens the record's link and its two buffers; on failure the record is as it was.
PortResult OpenRecord(DeviceRecord& record, int timeoutSeconds) {
    const std::int32_t previousTimeout = record.timeoutSeconds;
    if (OpenLink(record, timeoutSeconds) != PortResult::kOk) return PortResult::kOpenFailed;
    record.replyBuffer = new (std::nothrow) char[kLinkBufferSize];
    record.readBuffer = new (std::nothrow) char[kLinkBufferSize];
    if (record.replyBuffer && record.readBuffer) return PortResult::kOk;
    // No half-open port: close it again and leave the record as it was.
    ReleaseLink(record);
    record.timeoutSeconds = previousTimeout;
    return PortResult::kOpenFailed;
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

int PortOpen(const char* text, const char* product, const char* maker, std::uint32_t baudRate, int timeoutSeconds) {
    if (IsEmpty(text)) return ResultCode(PortResult::kUnknownDevice);
    std::optional<std::size_t> position = FindForOpen(text, product, maker, SerialPort);
    if (!position) {
        RefreshDevices();
        position = FindForOpen(text, product, maker, SerialPort);
        if (!position) return ResultCode(PortResult::kUnknownDevice);
    }
    StoreSerialSettings(baudRate);
    DeviceRecord& record = DeviceTable()[*position];
    PortResult opened = OpenRecord(record, timeoutSeconds);
    return opened == PortResult::kOk ? record.id : ResultCode(opened);
}

int PortIsOpen(const char* text, std::int32_t kind) {
    if (IsEmpty(text)) return ResultCode(PortResult::kUnknownDevice);
    std::optional<std::size_t> position = FindByName(text, kind);
    if (!position) return ResultCode(PortResult::kUnknownDevice);
    return ResultCode(DeviceTable()[*position].isOpen == 1 ? PortResult::kIsOpen : PortResult::kClosed);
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
    std::optional<std::size_t> position = FindById(portHandle);
    if (!position) return ResultCode(PortResult::kNothingToClose);
    DeviceRecord& record = DeviceTable()[*position];
    if (record.isOpen == 0) return ResultCode(PortResult::kNotOpen);
    PortResult result = record.fileHandle ? PortResult::kOk : PortResult::kNothingToClose;
    ReleaseLink(record);
    return ResultCode(result);
}

} // namespace rz740
