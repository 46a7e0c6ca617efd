/*
 * Turns raw reply buffers into integers, text and USB structures. The multi-byte loads and the
 * text loop check each position against the size they are given, so the decoders above them pass
 * offsets on and rely on those checks. Bytes are combined one by one, so a value may lie at an odd
 * offset, as in the packed connection reply.
 */
#include "platform/win32/reply_decode.h"

#include <cstring>

namespace rz740::win32 {

std::uint16_t LoadU16(const std::uint8_t* bytes, std::size_t size, std::size_t at) {
    // The first test keeps size - at from wrapping around when at lies beyond the end.
    if (at > size || size - at < 2) return 0;
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t LoadU32(const std::uint8_t* bytes, std::size_t size, std::size_t at) {
    if (at > size || size - at < 4) return 0;
    return static_cast<std::uint32_t>(LoadU16(bytes, size, at)) |
           (static_cast<std::uint32_t>(LoadU16(bytes, size, at + 2)) << 16);
}

std::u16string Utf16Units(const std::uint8_t* bytes, std::size_t size) {
    std::u16string text;
    // An odd last byte is dropped: 5 bytes yield at most two units.
    for (std::size_t at = 0; at + 1 < size; at += 2) {
        char16_t unit = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

bool NameFollows(std::uint32_t actualLength, std::size_t fixedSize) { return actualLength > fixedSize; }

std::u16string NameInReply(const std::uint8_t* bytes, std::size_t size, std::size_t lengthAt, std::size_t textAt) {
    // The claimed length is only tested for zero; the text is bounded by size.
    if (LoadU32(bytes, size, lengthAt) == 0 || size <= textAt) return {};
    return Utf16Units(bytes + textAt, size - textAt);
}

// Reads 18 bytes unchecked, so the caller must have them; ConnectionFromReply's 35-byte minimum
// covers offsets 4 to 21.
UsbDeviceDescriptor DeviceDescriptorAt(const std::uint8_t* b) {
    constexpr std::size_t n = kDeviceDescriptorSize;
    UsbDeviceDescriptor d{};
    d.bLength = b[0];
    d.bDescriptorType = b[1];
    d.bcdUSB = LoadU16(b, n, 2);
    d.bDeviceClass = b[4];
    d.bDeviceSubClass = b[5];
    d.bDeviceProtocol = b[6];
    d.bMaxPacketSize0 = b[7];
    d.idVendor = LoadU16(b, n, 8);
    d.idProduct = LoadU16(b, n, 10);
    d.bcdDevice = LoadU16(b, n, 12);
    d.iManufacturer = b[14];
    d.iProduct = b[15];
    d.iSerialNumber = b[16];
    d.bNumConfigurations = b[17];
    return d;
}

std::optional<UsbConnection> ConnectionFromReply(const std::uint8_t* bytes, std::size_t size) {
    if (size < kConnectionFixedSize) return std::nullopt;
    UsbConnection info{};
    info.deviceDescriptor = DeviceDescriptorAt(bytes + kConnectionDescriptorAt);
    info.deviceIsHub = bytes[kConnectionIsHubAt] != 0;
    info.connectionStatus = LoadU32(bytes, size, kConnectionStatusAt);
    return info;
}

UsbDescriptorAnswer DescriptorAnswerFromReply(const std::uint8_t* bytes, std::size_t size, std::uint32_t returned) {
    UsbDescriptorAnswer answer{};
    // A returned count of 30 gives length 18; one below 12 gives 0 instead of wrapping around.
    answer.length = returned >= kDescriptorRequestSize ? returned - kDescriptorRequestSize : 0;
    if (size > kDescriptorRequestSize) {
        std::size_t behind = size - kDescriptorRequestSize;
        std::size_t n = behind < sizeof answer.data ? behind : sizeof answer.data;
        std::memcpy(answer.data, bytes + kDescriptorRequestSize, n);
    }
    return answer;
}

std::u16string DetailPathFromReply(const std::uint8_t* bytes, std::size_t size) {
    if (size <= kInterfaceDetailPathAt) return {};
    return Utf16Units(bytes + kInterfaceDetailPathAt, size - kInterfaceDetailPathAt);
}

} // namespace rz740::win32
