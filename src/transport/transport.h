// The transport entry points and the lookups over the DeviceTable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "devices/device_table.h"

namespace rz740 {

constexpr std::size_t kCommandBufferSize = 256;

// The lookups return positions in the DeviceTable: call them with a TableLock held.
// Position of the record with this id; none for an id never handed out or removed since.
std::optional<std::size_t> FindById(std::int32_t portHandle);
// Position of the record whose serialNumber (first pass) or port (second pass) equals text.
std::optional<std::size_t> FindByName(const char* text, std::int32_t kind);
// As FindByName, also requiring product and manufacturer to match.
std::optional<std::size_t> FindForOpen(const char* text, const char* product, const char* maker, std::int32_t kind);

// A port name as long as a record's port field holds, with its NUL.
using PortNameText = char[sizeof(DeviceRecord::port)];
// The port node that text leads to when it is a link to one (on Linux,
// "/dev/serial/by-id/..." to "/dev/ttyACM0"), from the serial seam, into
// node; false, node untouched, when text has no other name. Takes no lock.
bool PortNodeOf(const char* text, PortNameText& node);

// The entry points return the numbers of ResultCode (transport/port_result.h).
// Each may be called from any thread; calls on one record are serialised.
// PortOpen and PortIsOpen look a text up as it stands and, when that finds
// nothing, as the port node it leads to (PortNodeOf).
// Opens the device named by text, refreshing the tables once on a miss; its id, or -1 / -2.
int PortOpen(const char* text, const char* product, const char* maker, std::uint32_t baudRate, int timeoutSeconds);
// 1 open, 0 known and closed, -2 null, empty or unknown.
int PortIsOpen(const char* text, std::int32_t kind);
// Whether the record with this id is in the table and open.
bool PortIsLive(std::int32_t portHandle);
// One exchange whose reply is copied, NUL-terminated, into reply (replySize bytes):
// 0, 234-238, -2 unknown id, -3 not an open serial port.
int PortQuery(std::int32_t portHandle, const char* command, char* reply, std::size_t replySize);
// One exchange whose reply is dropped; results as PortQuery.
int PortSend(std::int32_t portHandle, const char* command);
// Closes the port: 0, -1 no such record (or no handle), -3 not open.
int PortClose(std::int32_t portHandle);

} // namespace rz740
