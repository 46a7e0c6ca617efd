#include "transport/transport.h"

#include <cstring>
#include <new>
#include <string_view>

#include "discovery/refresh.h"
#include "transport/serial_link.h"
#include "util/fixed_text.h"

namespace rz740 {

namespace {

bool KindMatches(const DeviceRecord& record, std::int32_t kind) { return kind == kAnyKind || record.kind == kind; }

// Two passes over the DeviceTable: serial numbers first, then ports.
template <typename Extra>
int FindInTwoPasses(std::string_view text, std::int32_t kind, Extra extra) {
    const RecordTable& table = DeviceTable();
    for (auto field : {&DeviceRecord::serialNumber, &DeviceRecord::port}) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            const DeviceRecord& record = table[i];
            if (KindMatches(record, kind) && FieldText(record.*field) == text && extra(record))
                return static_cast<int>(i);
        }
    }
    return -1;
}

bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

// A command text that is present and fits the command buffer with its NUL;
// a longer one is refused rather than cut into another command.
bool ValidCommand(const char* command) {
    return command && std::memchr(command, '\0', kCommandBufferSize) != nullptr;
}

// The shared steps of PortQuery and PortSend once the arguments are checked.
int RunExchange(std::int32_t portHandle, const char* command, char* reply, std::size_t replySize) {
    char buffer[kCommandBufferSize] = {};
    int position = FindById(portHandle);
    if (position < 0) return kNoSuchDevice;
    CopyField(buffer, command); // fits: ValidCommand checked its length
    DeviceRecord& record = DeviceTable()[static_cast<std::size_t>(position)];
    if (record.kind != SerialPort) return kWrongKind;
    if (record.isOpen != 1) return kWrongKind; // a closed port has no handle and no buffers to exchange with
    return Exchange(record, buffer, std::strlen(buffer), reply, replySize);
}

} // namespace

int FindById(std::int32_t portHandle) {
    if (portHandle < 0 || portHandle >= NextDeviceId()) return -2;
    const RecordTable& table = DeviceTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].id == portHandle) return static_cast<int>(i);
    return -1;
}

int FindByName(const char* text, std::int32_t kind) {
    return FindInTwoPasses(CText(text), kind, [](const DeviceRecord&) { return true; });
}

int FindForOpen(const char* text, const char* product, const char* maker, std::int32_t kind) {
    std::string_view productText = CText(product), makerText = CText(maker);
    return FindInTwoPasses(CText(text), kind, [&](const DeviceRecord& record) {
        return FieldText(record.product) == productText && FieldText(record.manufacturer) == makerText;
    });
}

int PortOpen(const char* text, const char* product, const char* maker, std::uint32_t baudRate, int timeoutSeconds) {
    if (IsEmpty(text)) return kNoSuchDevice;
    int position = FindForOpen(text, product, maker, SerialPort);
    if (position < 0) {
        RefreshDevices();
        position = FindForOpen(text, product, maker, SerialPort);
        if (position < 0) return kNoSuchDevice;
    }
    StoreSerialSettings(baudRate);
    DeviceRecord& record = DeviceTable()[static_cast<std::size_t>(position)];
    const std::int32_t previousTimeout = record.timeoutSeconds;
    if (OpenLink(static_cast<std::size_t>(position), timeoutSeconds) < 0) return kOpenFailed;
    record.replyBuffer = new (std::nothrow) char[kLinkBufferSize];
    record.readBuffer = new (std::nothrow) char[kLinkBufferSize];
    if (!record.replyBuffer || !record.readBuffer) {
        // No half-open port: close it again and leave the record as it was.
        ReleaseLink(record);
        record.timeoutSeconds = previousTimeout;
        return kOpenFailed;
    }
    return record.id;
}

int PortIsOpen(const char* text, std::int32_t kind) {
    if (IsEmpty(text)) return kNoSuchDevice;
    int position = FindByName(text, kind);
    if (position < 0) return kNoSuchDevice;
    return DeviceTable()[static_cast<std::size_t>(position)].isOpen == 1 ? kPortIsOpen : 0;
}

int PortQuery(std::int32_t portHandle, const char* command, char* reply, std::size_t replySize) {
    if (!ValidCommand(command) || !reply) return kNullArgument;
    return RunExchange(portHandle, command, reply, replySize);
}

int PortSend(std::int32_t portHandle, const char* command) {
    if (!ValidCommand(command)) return kNullArgument;
    return RunExchange(portHandle, command, nullptr, 0);
}

int PortClose(std::int32_t portHandle) {
    int position = FindById(portHandle);
    if (position < 0) return kOpenFailed;
    DeviceRecord& record = DeviceTable()[static_cast<std::size_t>(position)];
    if (record.isOpen == 0) return kWrongKind;
    int result = record.fileHandle ? 0 : kOpenFailed;
    ReleaseLink(record);
    return result;
}

} // namespace rz740
