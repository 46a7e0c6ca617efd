// The serial link: line settings, opening and configuring a port, one
// command exchange, and the shutdown. OS calls go through SerialApi.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/serial_api.h"
#include "devices/device.h"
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

// Opens the port by the platform's path rule and configures it with
// settings: a Link with its time-out (0 meaning kDefaultTimeoutSeconds) and
// both buffers, or null, with the port closed again, when the port did not
// open (the trace says why) or memory ran out.
std::shared_ptr<Link> OpenLink(std::string_view port, int timeoutSeconds, const SerialSettings& settings);

// Whether a complete reply (prompt included) can be the query's answer, as
// the layer above reads it; one that cannot fails with kMalformedReply, and
// the next exchange first lets the line fall quiet. A plain function, so an
// exchange allocates nothing.
using ReplyCheck = bool (*)(std::string_view reply);

// Writes the command and collects the reply until a prompt, CMD_NOT_DEFINED,
// a read failure or the time-out, on a link whose mutex the caller holds.
// First, when the last reply could not be trusted or bytes are waiting that
// no command asked for, reads until the line has been quiet for 20 ms, or
// twice as long as that reply took (at most 1 s). With a destination, copies the reply and its NUL into it when
// they fit destinationSize bytes and check (when given) does not reject it.
// kOk, kUndefinedCommand, kTimedOut, kReadFailed, kReplyTooLong or kMalformedReply.
PortResult Exchange(Link& link, const char* command, std::size_t count, char* destination,
                    std::size_t destinationSize, ReplyCheck check = nullptr);

} // namespace rz740
