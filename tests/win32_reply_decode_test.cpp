// The decoders of the Win32 answers, fed byte layouts as the Windows calls
// return them: whole, short, oversized, odd-length, lying about their length.
// Runs natively and, in the Windows build, beside the real structures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discovery/usb_walk.h"
#include "platform/win32/reply_decode.h"

namespace rz740::win32::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first whatever the host's byte order, as Windows lays out a ULONG:
// 0x12345678 becomes 78 56 34 12. The casts drop the higher bits.
Bytes U32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// UTF-16LE bytes of ASCII text.
Bytes Wide(const std::string& text) {
    // No terminator is added, so a case that wants one appends kNul, and a case without one tests
    // text that runs to the end of the buffer.
    Bytes out;
    for (char c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        // The high byte of the unit, which is zero only for ASCII; other characters have to be
        // given as raw bytes.
        out.push_back(0);
    }
    return out;
}

// Puts the parts together without padding, so the offset of a member is the sum of the sizes
// before it.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

const Bytes kNul = {0, 0};

// ---- Name structures with ActualLength ------------------------------------------

TEST(Win32NameFollows, OnlyALengthBeyondTheFixedStructure) {
    // The fixed root hub structure is a 4-byte length and one 2-byte character, 6 bytes in all;
    // the port variant has a 4-byte index in front, which makes 10. A reported length has to
    // exceed that before there is a name worth a second call.
    EXPECT_FALSE(NameFollows(0, kRootHubNameSize));
    EXPECT_FALSE(NameFollows(6, kRootHubNameSize)) << "the structure itself: a one-character, empty name";
    EXPECT_TRUE(NameFollows(7, kRootHubNameSize));
    EXPECT_FALSE(NameFollows(10, kConnectionNameSize));
    EXPECT_TRUE(NameFollows(12, kConnectionNameSize));
}

struct NameCase {
    const char* name;
    // Byte offsets from the start of the reply. They let one decoder serve both structures, which
    // differ only in the index ahead of the length.
    std::size_t lengthAt, textAt;
    Bytes reply;
    std::u16string expected;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class Win32NameReply : public ::testing::TestWithParam<NameCase> {};

TEST_P(Win32NameReply, GivesTheTextInsideTheBuffer) {
    const NameCase& c = GetParam();
    // Two limits apply, the length written in the reply and the size of the buffer, and the
    // smaller one has to win.
    EXPECT_EQ(NameInReply(c.reply.data(), c.reply.size(), c.lengthAt, c.textAt), c.expected);
}

constexpr std::size_t kRoot = kRootHubNameLengthAt, kRootText = kRootHubNameTextAt;
constexpr std::size_t kNode = kConnectionNameLengthAt, kNodeText = kConnectionNameTextAt;

// ActualLength counts from the start of the structure. The whole root hub name is 4 + 24 + 2 = 30
// bytes: length member, twelve characters, NUL. A length of 9 leaves 5 bytes of text, so two units
// and an odd byte that is dropped. A length of 4000 is cut to the 8 bytes present. In the last
// case 14 - 8 = 6 bytes hold E9 00 and the surrogate pair D83D DE00, which must come through as
// unchanged units.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Win32NameReply,
    ::testing::Values(
        NameCase{"RootHubWhole", kRoot, kRootText, Join({U32(4 + 24 + 2), Wide("USB#ROOT_HUB"), kNul}),
                 u"USB#ROOT_HUB"},
        NameCase{"RootHubZeroActualLength", kRoot, kRootText, Join({U32(0), Wide("STALE"), kNul}), u""},
        NameCase{"RootHubWithoutNulFillsTheBuffer", kRoot, kRootText, Join({U32(14), Wide("HUB12")}), u"HUB12"},
        NameCase{"RootHubOddLengthKeepsWholeUnits", kRoot, kRootText, Join({U32(9), Wide("AB"), Bytes{'C'}}), u"AB"},
        NameCase{"RootHubLengthBeyondTheBuffer", kRoot, kRootText, Join({U32(4000), Wide("AB")}), u"AB"},
        NameCase{"RootHubStopsAtTheFirstNul", kRoot, kRootText, Join({U32(14), Wide("AB"), kNul, Wide("CD")}), u"AB"},
        NameCase{"RootHubOnlyTheFixedMembers", kRoot, kRootText, Join({U32(6), kNul}), u""},
        NameCase{"RootHubShorterThanItsLength", kRoot, kRootText, Bytes{9, 0, 0}, u""},
        NameCase{"HubOnPortWhole", kNode, kNodeText, Join({U32(3), U32(8 + 8 + 2), Wide("HUB3"), kNul}), u"HUB3"},
        NameCase{"HubOnPortZeroActualLength", kNode, kNodeText, Join({U32(3), U32(0), Wide("HUB3"), kNul}), u""},
        NameCase{"HubOnPortOddLength", kNode, kNodeText, Join({U32(3), U32(11), Wide("H"), Bytes{'U'}}), u"H"},
        NameCase{"HubOnPortCutInsideTheLength", kNode, kNodeText, Join({U32(3), Bytes{20, 0}}), u""},
        NameCase{"HubOnPortNonAsciiUnits", kNode, kNodeText,
                 Join({U32(1), U32(14), Bytes{0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE}}), u"\u00E9\U0001F600"}),
    ::testing::PrintToStringParamName());

// ---- Connection information -------------------------------------------------------

// A connection-information answer: index, descriptor, configuration, speed,
// DeviceIsHub, address, open pipes, status, then pipeBytes of pipe entries.
Bytes ConnectionReply(std::uint8_t isHub, std::uint32_t status, std::size_t pipeBytes = 0) {
    // The 18 bytes of a USB device descriptor, with its 16-bit members low byte first: 0x03, 0x04
    // reads as vendor 0x0403.
    Bytes descriptor = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x03, 0x04, 0x01, 0x60, 0x00, 0x06, 1, 2, 3, 1};
    // The members are packed: 4 + 18 + 5 + 4 + 4 = 35 bytes before the pipes. The status therefore
    // starts at the odd offset 31 and has to be read byte by byte or copied, not through an
    // aligned pointer. The 0xAA filler makes a read that strays into the pipes visible.
    return Join({U32(2), descriptor, Bytes{1, 2, isHub, 5, 0}, U32(0), U32(status), Bytes(pipeBytes, 0xAA)});
}

TEST(Win32ConnectionReply, ReadsTheDescriptorHubFlagAndStatus) {
    Bytes reply = ConnectionReply(0, 1, 330);
    // 35 fixed bytes and 330 of pipe entries.
    ASSERT_EQ(reply.size(), 365u) << "the buffer the hub walk hands the driver";
    std::optional<UsbConnection> info = ConnectionFromReply(reply.data(), reply.size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->deviceDescriptor.idVendor, 0x0403);
    EXPECT_EQ(info->deviceDescriptor.idProduct, 0x6001);
    EXPECT_EQ(info->deviceDescriptor.bcdUSB, 0x0200);
    EXPECT_EQ(info->deviceDescriptor.bcdDevice, 0x0600);
    EXPECT_EQ(info->deviceDescriptor.iManufacturer, 1);
    EXPECT_EQ(info->deviceDescriptor.iProduct, 2);
    EXPECT_EQ(info->deviceDescriptor.iSerialNumber, 3);
    EXPECT_EQ(info->deviceDescriptor.bNumConfigurations, 1);
    EXPECT_FALSE(info->deviceIsHub);
    EXPECT_EQ(info->connectionStatus, kDeviceConnected);
}

TEST(Win32ConnectionReply, AnyNonZeroHubByteIsAHubAndTheStatusIsKeptAsItIs) {
    // The flag is a whole byte, so comparing it with 1 would miss 0xFF. Status 2 is not
    // kDeviceConnected, yet the decoder still returns the answer and leaves the judgement to its
    // caller.
    Bytes reply = ConnectionReply(0xFF, 2);
    std::optional<UsbConnection> info = ConnectionFromReply(reply.data(), reply.size());
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->deviceIsHub);
    EXPECT_EQ(info->connectionStatus, 2u);
}

TEST(Win32ConnectionReply, AnAnswerShorterThanTheFixedMembersGivesNothing) {
    Bytes reply = ConnectionReply(0, 1);
    ASSERT_EQ(reply.size(), kConnectionFixedSize);
    EXPECT_TRUE(ConnectionFromReply(reply.data(), reply.size()));
    // One byte less cuts into the status, the last fixed member. Pipe entries may be absent, as
    // the accepted 35-byte reply shows.
    EXPECT_FALSE(ConnectionFromReply(reply.data(), reply.size() - 1));
    EXPECT_FALSE(ConnectionFromReply(reply.data(), 0));
}

// ---- String descriptors -----------------------------------------------------------

struct DescriptorCase {
    const char* name;
    Bytes descriptor;       // the bytes behind the 12-byte request
    std::uint32_t returned; // as the driver counts, the request included
    std::uint32_t length;   // the seam's count of descriptor bytes
    bool whole;             // whether the walk takes it
};
void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.name; }

class Win32DescriptorReply : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(Win32DescriptorReply, CountsOnlyTheDescriptorAndIsTakenOnlyWhenWhole) {
    const DescriptorCase& c = GetParam();
    // The 0x5A bytes stand in for the request, so a decoder that starts copying too early fails
    // the comparison below.
    Bytes buffer = Join({Bytes(12, 0x5A), c.descriptor});
    // Room for the request and the longest descriptor a one-byte length can describe. The buffer
    // has this size in each case; only the returned count varies.
    buffer.resize(12 + 255, 0);
    UsbDescriptorAnswer answer = DescriptorAnswerFromReply(buffer.data(), buffer.size(), c.returned);
    EXPECT_EQ(answer.length, c.length);
    // Compares all bytes of the case, even where the returned count covers fewer: the copy depends
    // on the buffer, the length on the driver's count.
    EXPECT_TRUE(std::equal(c.descriptor.begin(), c.descriptor.end(), answer.data)) << "the bytes behind the request";
    EXPECT_EQ(IsValidStringDescriptor(answer), c.whole);
}

// The length is the returned count less the 12-byte request: 18 gives 6. A count of 3 has to give
// 0 and not wrap around. An excessive count is passed on as it is, so IsValidStringDescriptor must
// refuse it before anyone uses it as a size. Also refused are an odd length, which would split a
// UTF-16 unit, and a length byte of 8 with only 6 bytes returned. 254 is the largest even length
// that fits in the length byte.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Win32DescriptorReply,
    ::testing::Values(DescriptorCase{"Whole", Join({Bytes{6, 3}, Wide("AB")}), 18, 6, true},
                      DescriptorCase{"LanguageList", Bytes{4, 3, 0x09, 0x04}, 16, 4, true},
                      DescriptorCase{"EmptyText", Bytes{2, 3}, 14, 2, true},
                      DescriptorCase{"OnlyTheRequest", Bytes{}, 12, 0, false},
                      DescriptorCase{"OneByteBehindTheRequest", Bytes{1}, 13, 1, false},
                      DescriptorCase{"FewerBytesThanTheRequest", Bytes{2, 3}, 3, 0, false},
                      DescriptorCase{"NothingReturned", Bytes{2, 3}, 0, 0, false},
                      DescriptorCase{"OddLength", Join({Bytes{5, 3}, Wide("A"), Bytes{'B'}}), 17, 5, false},
                      DescriptorCase{"ShortAnswerLongLengthByte", Join({Bytes{8, 3}, Wide("AB")}), 18, 6, false},
                      DescriptorCase{"CountFarPastTheBuffer", Bytes{6, 3, 'A', 0, 'B', 0}, 0xFFFFFFFFu,
                                     0xFFFFFFFFu - 12, false},
                      DescriptorCase{"LongestDescriptor", Join({Bytes{254, 3}, Bytes(252, 'x')}), 12 + 254, 254, true}),
    ::testing::PrintToStringParamName());

TEST(Win32DescriptorReplyBuffer, CopiesAtMost255BytesAndNothingFromAShortBuffer) {
    Bytes oversized(400, 0x11);
    // 267 - 12 = 255, so index 254 is the last byte that may be filled, although the buffer holds
    // 388 bytes behind the request.
    UsbDescriptorAnswer answer = DescriptorAnswerFromReply(oversized.data(), oversized.size(), 267);
    EXPECT_EQ(answer.length, 255u);
    EXPECT_EQ(answer.data[254], 0x11);
    // Shorter than the 12-byte request, so there is no descriptor to point at and the data must
    // stay zero.
    Bytes shortBuffer(8, 0x22);
    answer = DescriptorAnswerFromReply(shortBuffer.data(), shortBuffer.size(), 8);
    EXPECT_EQ(answer.length, 0u);
    EXPECT_EQ(answer.data[0], 0) << "nothing lies behind a request that did not fit";
}

// ---- Interface details -------------------------------------------------------------

struct DetailCase {
    const char* name;
    Bytes reply;      // the buffer of the size the first call asked for
    std::string path; // ASCII
};
void PrintTo(const DetailCase& c, std::ostream* os) { *os << c.name; }

class Win32DetailReply : public ::testing::TestWithParam<DetailCase> {};

TEST_P(Win32DetailReply, GivesThePathInsideTheBuffer) {
    const std::string& path = GetParam().path;
    // Widening character by character equals UTF-16 for ASCII alone, which is why the expected
    // paths are limited to it.
    EXPECT_EQ(DetailPathFromReply(GetParam().reply.data(), GetParam().reply.size()),
              std::u16string(path.begin(), path.end()));
}

// Serves both as the input, through Wide, and as the expected result.
const char kHidPath[] = "\\\\?\\hid#vid_0403&pid_6001#7&1a2b&0&0000#{4d1e55b2}";

// The size member holds the size of the fixed structure, not of the reply: 6 in a 32-bit process,
// 8 in a 64-bit one because of alignment. The path starts at byte 4 in both, so the decoder must
// not take the member as an offset or a text length. The end comes from the first NUL or the
// buffer size.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Win32DetailReply,
    ::testing::Values(DetailCase{"SizeFieldOfA32BitProcess", Join({U32(6), Wide(kHidPath), kNul}), kHidPath},
                      DetailCase{"SizeFieldOfA64BitProcess", Join({U32(8), Wide(kHidPath), kNul, kNul}), kHidPath},
                      DetailCase{"WithoutNul", Join({U32(6), Wide("AB")}), "AB"},
                      DetailCase{"OddSize", Join({U32(6), Wide("AB"), Bytes{'C'}}), "AB"},
                      DetailCase{"OnlyTheSizeField", U32(6), ""},
                      DetailCase{"ShorterThanTheSizeField", Bytes{6, 0}, ""}),
    ::testing::PrintToStringParamName());

// ---- Text buffers and loads ---------------------------------------------------------

TEST(Win32Utf16Units, WholeUnitsUpToTheFirstNul) {
    // Text behind the terminator has to be ignored, since a buffer may be larger than the string
    // in it.
    Bytes friendly = Join({Wide("USB Serial Port (COM5)"), kNul, Wide("junk")});
    EXPECT_EQ(Utf16Units(friendly.data(), friendly.size()), u"USB Serial Port (COM5)");
    Bytes odd = Join({Wide("AB"), Bytes{'C'}});
    EXPECT_EQ(Utf16Units(odd.data(), odd.size()), u"AB");
    // The size alone decides: with 0 nothing may be read, even though the pointer is valid.
    EXPECT_EQ(Utf16Units(odd.data(), 0), u"");
}

TEST(Win32Loads, ReadLittleEndianAndNothingPastTheEnd) {
    Bytes b = {0x78, 0x56, 0x34, 0x12, 0xFF};
    EXPECT_EQ(LoadU32(b.data(), b.size(), 0), 0x12345678u);
    // Bytes 3 and 4 are 12 FF, which also shows that an odd offset works and that the very last
    // byte is reachable.
    EXPECT_EQ(LoadU16(b.data(), b.size(), 3), 0xFF12);
    // A load that does not fit gives 0 as a whole, not the bytes that remain. Callers cannot tell
    // this from a stored zero, so zero has to be a harmless value for them.
    EXPECT_EQ(LoadU32(b.data(), b.size(), 2), 0u) << "only three bytes remain";
    EXPECT_EQ(LoadU16(b.data(), b.size(), 4), 0);
    // An offset beyond the end must not make the count of remaining bytes wrap around.
    EXPECT_EQ(LoadU16(b.data(), b.size(), 99), 0);
}

} // namespace
} // namespace rz740::win32::test
