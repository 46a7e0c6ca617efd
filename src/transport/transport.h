// The transport entry points and the lookups over the DeviceTable.
//
// An Instrument reaches its controller through an OpenedPort: the Device it
// opened and the generation of the link it opened there. Every call checks
// that generation against the device's current link, so a handle can only
// ever use the link it opened itself; once its device was closed, moved or
// removed (and perhaps opened again by someone else), its calls fail as on a
// closed port and its close touches nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "devices/device_table.h"
#include "transport/port_result.h"
#include "transport/serial_link.h"

namespace rz740 {

constexpr std::size_t kCommandBufferSize = 256;

// The lookups return positions in the DeviceTable: call them with a TableLock held.
// Position of the device with this id; none for an id never handed out or removed since.
std::optional<std::size_t> FindById(std::int32_t portHandle);
// Position of the device whose name (first pass) or port (second pass) equals text.
std::optional<std::size_t> FindByName(const char* text, std::int32_t kind);
// As FindByName, also requiring product and manufacturer to match.
std::optional<std::size_t> FindForOpen(const char* text, const char* product, const char* maker, std::int32_t kind);

// The port node that text leads to when it is a link to one (on Linux,
// "/dev/serial/by-id/..." to "/dev/ttyACM0"), from the serial seam, into
// node; false, node untouched, when text has no other name. Takes no lock.
bool PortNodeOf(const char* text, PortNameText& node);

// A controller's port as its Instrument holds it.
struct OpenedPort {
    std::shared_ptr<Device> device;
    std::uint64_t generation = 0; // of the link this holder opened
};

// Each function may be called from any thread; exchanges on one link are
// serialised, and none of them waits for an exchange on another link.
//
// Opens the device named by text (refreshing the tables once on a miss) and
// fills opened: kOk, kUnknownDevice, or kOpenFailed (the port did not open,
// or is open already). Looks the text up as it stands and, when that finds
// nothing, as the port node it leads to (PortNodeOf). When a link of the
// device on the same port is still in an exchange (its handle was closed
// meanwhile), waits for that exchange up to the time-out before it opens.
PortResult OpenPort(const char* text, const char* product, const char* maker, std::uint32_t baudRate,
                    int timeoutSeconds, OpenedPort& opened);
// One exchange on the holder's link; the reply copied, NUL-terminated, into
// reply (replySize bytes) unless check rejects it. kNotOpen when the link is
// not the holder's any more; else as Exchange.
PortResult QueryPort(const OpenedPort& port, const char* command, char* reply, std::size_t replySize,
                     ReplyCheck check = nullptr);
// One exchange whose reply is dropped; results as QueryPort.
PortResult SendPort(const OpenedPort& port, const char* command);
// Lets go of the holder's link: kOk, or kNotOpen (and nothing touched) when
// it is not the holder's any more. Waits for no exchange: one in flight ends
// on its handle, which closes when it does.
PortResult ClosePort(const OpenedPort& port);
// Whether the holder's link is still its device's current one.
bool PortIsLive(const OpenedPort& port);

// The entry points by port handle (a device's id). They return the numbers
// of ResultCode (transport/port_result.h).
// Opens the device named by text as OpenPort does; its id, or -1 / -2.
int PortOpen(const char* text, const char* product, const char* maker, std::uint32_t baudRate, int timeoutSeconds);
// 1 open, 0 known and closed, -2 null, empty or unknown.
int PortIsOpen(const char* text, std::int32_t kind);
// One exchange on the device's current link, reply as QueryPort:
// 0, 234-238, -2 unknown id, -3 not an open serial port.
int PortQuery(std::int32_t portHandle, const char* command, char* reply, std::size_t replySize);
// One exchange whose reply is dropped; results as PortQuery.
int PortSend(std::int32_t portHandle, const char* command);
// Closes the device's current link: 0, -1 no such device, -3 not open.
int PortClose(std::int32_t portHandle);

} // namespace rz740
