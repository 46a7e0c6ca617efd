// The serial link: line settings, opening and configuring a port, one
// command exchange, and the shutdown. OS calls go through SerialApi.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/serial_api.h"
#include "devices/device_table.h"
#include "transport/port_result.h"

namespace rz740 {

constexpr int kDefaultTimeoutSeconds = 3;
constexpr std::size_t kDevicePathSize = 260; // the longest path of any platform's rule
constexpr unsigned long kReadChunk = 20480;

// The line settings of a link at the baud rate: 8N1, DTR raised, RTS low, no XON/XOFF.
SerialSettings LinkSettings(std::uint32_t baudRate);

// Builds the device path for a port name into path by the platform's rule
// (on Windows: names of up to 4 characters as they are, longer ones behind
// "\\.\", at most 15 characters). False, with nothing written, when the
// path would not fit the rule's size.
bool BuildDevicePath(const char* port, const DevicePathRule& rule, char (&path)[kDevicePathSize]);

// Opens the record's port, configures it with settings and marks the record
// open with its time-out (0 meaning kDefaultTimeoutSeconds); kOk or
// kOpenFailed, the record untouched on failure.
PortResult OpenLink(DeviceRecord& record, int timeoutSeconds, const SerialSettings& settings);

// Writes the command and collects the reply until a prompt, CMD_NOT_DEFINED,
// a read failure or the time-out. With a destination, copies the reply and its
// NUL into it when they fit destinationSize bytes. kOk, kUndefinedCommand,
// kTimedOut, kReadFailed or kReplyTooLong.
PortResult Exchange(DeviceRecord& record, const char* command, std::size_t count,
             char* destination, std::size_t destinationSize);

} // namespace rz740
