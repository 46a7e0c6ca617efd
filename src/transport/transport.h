// The transport entry points and the lookups over the DeviceTable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/device_table.h"

namespace rz740 {

// Transport status codes besides 0 and the exchange's 234, 235, 236, 238.
enum TransportStatus : int {
    kPortIsOpen = 1,
    kNullArgument = 237, // command text null or of 256 characters or more; PortQuery: reply buffer null
    kOpenFailed = -1,    // PortOpen: open or configure failed; PortClose: no such record or no handle
    kNoSuchDevice = -2,  // unknown port handle or identifying text
    kWrongKind = -3,     // PortQuery/PortSend: not a SerialPort, or its port not open; PortClose: not open
};

constexpr std::size_t kCommandBufferSize = 256;

// Position of the record with this id; -2 for an id never handed out, -1 when it was removed.
int FindById(std::int32_t portHandle);
// Position of the record whose serialNumber (first pass) or port (second pass) equals text; -1 when none.
int FindByName(const char* text, std::int32_t kind);
// As FindByName, also requiring product and manufacturer to match.
int FindForOpen(const char* text, const char* product, const char* maker, std::int32_t kind);

// Opens the device named by text; its id, or -1 / -2.
int PortOpen(const char* text, const char* product, const char* maker, std::uint32_t baudRate, int timeoutSeconds);
// 1 open, 0 known and closed, -2 null, empty or unknown.
int PortIsOpen(const char* text, std::int32_t kind);
// One exchange whose reply is copied, NUL-terminated, into reply (replySize bytes).
int PortQuery(std::int32_t portHandle, const char* command, char* reply, std::size_t replySize);
// One exchange whose reply is dropped.
int PortSend(std::int32_t portHandle, const char* command);
// Closes the port: 0, -1 or -3.
int PortClose(std::int32_t portHandle);

} // namespace rz740
