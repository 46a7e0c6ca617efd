// Decoding of the buffers that the Win32 calls fill: pure functions over
// bytes, with the offsets of the published layouts, so that they compile and
// are tested without windows.h. The Win32 units check these offsets against
// the real structures with static_asserts. Every decoder reads only inside
// the bytes it is given, whatever lengths the buffer claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/usb_api.h"

namespace rz740::win32 {

// USB_ROOT_HUB_NAME: ULONG ActualLength, WCHAR RootHubName[1]; 6 bytes.
constexpr std::size_t kRootHubNameSize = 6;
constexpr std::size_t kRootHubNameLengthAt = 0;
constexpr std::size_t kRootHubNameTextAt = 4;
// USB_NODE_CONNECTION_NAME: ULONG ConnectionIndex, ULONG ActualLength, WCHAR NodeName[1]; 10 bytes.
constexpr std::size_t kConnectionNameSize = 10;
constexpr std::size_t kConnectionNameLengthAt = 4;
constexpr std::size_t kConnectionNameTextAt = 8;
// USB_NODE_CONNECTION_INFORMATION(_EX), packed: ConnectionIndex, the 18-byte
// device descriptor, configuration, speed, DeviceIsHub, address, open pipes,
// ConnectionStatus, then the pipe list; 35 bytes before the pipes.
constexpr std::size_t kConnectionDescriptorAt = 4;
constexpr std::size_t kConnectionIsHubAt = 24;
constexpr std::size_t kConnectionStatusAt = 31;
constexpr std::size_t kConnectionFixedSize = 35;
constexpr std::size_t kDeviceDescriptorSize = 18;
// USB_DESCRIPTOR_REQUEST: the 12 bytes in front of a descriptor answer.
constexpr std::size_t kDescriptorRequestSize = 12;
// SP_DEVICE_INTERFACE_DETAIL_DATA_W: DWORD cbSize, WCHAR DevicePath[1].
constexpr std::size_t kInterfaceDetailPathAt = 4;

// Little-endian loads; 0 when the value does not lie inside size bytes.
std::uint16_t LoadU16(const std::uint8_t* bytes, std::size_t size, std::size_t at);
std::uint32_t LoadU32(const std::uint8_t* bytes, std::size_t size, std::size_t at);

// UTF-16LE text in size bytes: whole units only, up to the first NUL unit.
std::u16string Utf16Units(const std::uint8_t* bytes, std::size_t size);

// Whether a name structure whose first answer gave actualLength (fixedSize
// bytes of fixed members and a one-character name) holds a name worth a
// second request: only a length beyond the fixed structure does.
bool NameFollows(std::uint32_t actualLength, std::size_t fixedSize);

// The name in the full answer to a name request (size bytes): empty when its
// ActualLength (at lengthAt) is 0, otherwise the text from textAt up to its
// NUL or the end of the buffer.
std::u16string NameInReply(const std::uint8_t* bytes, std::size_t size, std::size_t lengthAt, std::size_t textAt);

// The packed 18-byte device descriptor at bytes.
UsbDeviceDescriptor DeviceDescriptorAt(const std::uint8_t* bytes);

// The port's connection from a connection-information answer; nothing when
// the answer is shorter than the fixed members.
std::optional<UsbConnection> ConnectionFromReply(const std::uint8_t* bytes, std::size_t size);

// The descriptor answer from a descriptor-request buffer of size bytes of
// which the driver reported `returned` (the request included): the length
// behind the request and at most 255 bytes of it.
UsbDescriptorAnswer DescriptorAnswerFromReply(const std::uint8_t* bytes, std::size_t size, std::uint32_t returned);

// The device path of an interface-detail answer of size bytes.
std::u16string DetailPathFromReply(const std::uint8_t* bytes, std::size_t size);

} // namespace rz740::win32
