// The decoders of the Win32 answers (names with ActualLength, connection
// information, descriptor answers, interface details, UTF-16 buffers) over
// arbitrary buffers: the first four input bytes are the count the driver
// reports, the rest the buffer. Property: nothing read outside the buffer
// (the sanitizers watch a copy of exactly its size), and each result as a
// plain restatement: text of whole units before the first NUL unit, at most
// the units the buffer holds; a descriptor length of the count less the
// 12-byte request; a connection only from a buffer that holds the fixed part.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win32/reply_decode.h"
#include "reference.h"

using namespace rz740;
using namespace rz740::win32;

namespace {

// Whole UTF-16LE units before the first NUL unit, as a plain scan.
std::u16string Units(const std::uint8_t* b, std::size_t size) {
    std::u16string out;
    for (std::size_t i = 0; i + 2 <= size; i += 2) {
        char16_t unit = static_cast<char16_t>(b[i] | (b[i + 1] << 8));
        if (unit == 0) break;
        out += unit;
    }
    return out;
}

std::uint32_t Le32(const std::uint8_t* b) { return b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t{b[3]} << 24); }

void CheckName(const std::vector<std::uint8_t>& buffer, std::size_t lengthAt, std::size_t textAt) {
    const std::uint8_t* b = buffer.data();
    std::size_t size = buffer.size();
    std::u16string name = NameInReply(b, size, lengthAt, textAt);
    bool hasLength = size >= lengthAt + 4 && Le32(b + lengthAt) != 0;
    std::u16string expected = hasLength && size > textAt ? Units(b + textAt, size - textAt) : u"";
    fuzzref::Check(name == expected, "NameInReply differs from the plain scan");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::uint32_t returned = Le32(data);
    std::vector<std::uint8_t> buffer(data + 4, data + size); // exactly the buffer: any overread is caught
    const std::uint8_t* b = buffer.data();
    std::size_t n = buffer.size();

    fuzzref::Check(Utf16Units(b, n) == Units(b, n), "Utf16Units differs from the plain scan");
    CheckName(buffer, kRootHubNameLengthAt, kRootHubNameTextAt);
    CheckName(buffer, kConnectionNameLengthAt, kConnectionNameTextAt);
    std::u16string path = DetailPathFromReply(b, n);
    fuzzref::Check(path == (n > kInterfaceDetailPathAt ? Units(b + 4, n - 4) : u""), "detail path differs");

    std::optional<UsbConnection> info = ConnectionFromReply(b, n);
    fuzzref::Check(info.has_value() == (n >= kConnectionFixedSize), "connection from a short answer");
    if (info) {
        fuzzref::Check(info->deviceDescriptor.idVendor == (b[12] | (b[13] << 8)), "idVendor");
        fuzzref::Check(info->deviceIsHub == (b[kConnectionIsHubAt] != 0), "DeviceIsHub");
        fuzzref::Check(info->connectionStatus == Le32(b + kConnectionStatusAt), "ConnectionStatus");
    }

    UsbDescriptorAnswer answer = DescriptorAnswerFromReply(b, n, returned);
    fuzzref::Check(answer.length == (returned >= 12 ? returned - 12 : 0), "descriptor length");
    std::size_t copied = n > 12 ? (n - 12 < 255 ? n - 12 : 255) : 0;
    fuzzref::Check(copied == 0 || std::memcmp(answer.data, b + 12, copied) == 0, "descriptor bytes");
    for (std::size_t i = copied; i < sizeof answer.data; ++i) fuzzref::Check(answer.data[i] == 0, "zero behind the copy");
    return 0;
}
