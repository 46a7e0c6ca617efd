// The text operations of discovery: friendly names, instance IDs, device paths.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "discovery/device_text.h"

namespace rz740::test {
namespace {

// ---- ParseComPortName ---------------------------------------------------------

struct PortNameCase {
    const char* name;
    std::string friendly; // std::string: some cases hold bytes that a C string would end early
    const char* expected; // nullptr: nothing found
};
void PrintTo(const PortNameCase& c, std::ostream* os) { *os << c.name; }

class PortNames : public ::testing::TestWithParam<PortNameCase> {};

TEST_P(PortNames, FindTheNameInsideTheParentheses) {
    const PortNameCase& c = GetParam();
    PortNameSpan span = ParseComPortName(c.friendly);
    if (!c.expected) {
        EXPECT_FALSE(span.found);
        return;
    }
    ASSERT_TRUE(span.found);
    // substr cuts an overlong length silently, so without this check a span reaching past the end
    // could still compare equal: length 6 on "(COM7" would also give COM7.
    ASSERT_LE(span.start + span.length, c.friendly.size()) << "the span runs past the text";
    EXPECT_EQ(c.friendly.substr(span.start, span.length), c.expected);
}

// The span starts behind the parenthesis and covers four to six characters: in "USB Serial Port
// (COM12)" start is 17 and length 5. Characters after COM need not be digits, a missing closing
// parenthesis is no obstacle, and a seventh character is cut off, so COM1234 gives COM123. With
// nothing after COM there is no name.
INSTANTIATE_TEST_SUITE_P(
    Discovery, PortNames,
    ::testing::Values(PortNameCase{"OneDigit", "USB Serial Port (COM5)", "COM5"},
                      PortNameCase{"TwoDigits", "USB Serial Port (COM12)", "COM12"},
                      PortNameCase{"ThreeDigits", "USB Serial Port (COM123)", "COM123"},
                      PortNameCase{"FourDigitsCutToSix", "USB Serial Port (COM1234)", "COM123"},
                      PortNameCase{"FirstOfTwo", "(COM3) moved from (COM4)", "COM3"},
                      PortNameCase{"FourthCharacterWhateverItIs", "Odd (COMX9)", "COMX9"},
                      PortNameCase{"EndsAfterFourCharacters", "(COM7", "COM7"},
                      PortNameCase{"EndsAfterFiveCharacters", "(COM17", "COM17"},
                      PortNameCase{"EndsRightAfterCom", "Broken (COM", nullptr},
                      PortNameCase{"NoParenthesis", "COM5", nullptr},
                      PortNameCase{"LowerCase", "usb serial port (com5)", nullptr},
                      PortNameCase{"Empty", "", nullptr}),
    ::testing::PrintToStringParamName());

// ---- HasOwnSerialNumber -------------------------------------------------------

struct IdCase {
    const char* name;
    const char* id;
    // False sends the port to its parent for the serial number, which costs a ParentId call where
    // that lookup is available.
    bool expected;
};
void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

class OwnSerialNumbers : public ::testing::TestWithParam<IdCase> {};

TEST_P(OwnSerialNumbers, TellWhetherTheParentIsNeeded) {
    EXPECT_EQ(HasOwnSerialNumber(GetParam().id), GetParam().expected);
}

// True needs both markers and a non-empty part behind the IDs that is not a made-up one with
// ampersands, like 5&1A2B&0&2. The FTDIBUS form is false although its last part, 0000, has no
// ampersand: the adapter's serial number is to be taken from the parent's ID.
INSTANTIATE_TEST_SUITE_P(
    Discovery, OwnSerialNumbers,
    ::testing::Values(IdCase{"UsbWithSerial", "USB\\VID_ABCD&PID_EF12\\AB12CD34", true},
                      IdCase{"LowerCaseMarkers", "usb\\vid_abcd&pid_ef12\\ab12cd34", true},
                      IdCase{"SerialThenMorePart", "USB\\VID_ABCD&PID_EF12\\AB12\\extra", true},
                      IdCase{"CompositeInterface", "USB\\VID_ABCD&PID_EF12&MI_00\\6&1A2B3C&0&0000", false},
                      IdCase{"MadeUpSerial", "USB\\VID_ABCD&PID_EF12\\5&1A2B&0&2", false},
                      IdCase{"Ftdibus", "FTDIBUS\\VID_0403+PID_6001+A1B2C3\\0000", false},
                      IdCase{"BuiltInPort", "ACPI\\PNP0501\\1", false},
                      IdCase{"WordsWithoutMarkers", "USB\\VIDX&PIDX\\SERIAL", false},
                      IdCase{"NoPartBehindIds", "USB\\VID_ABCD&PID_EF12", false},
                      IdCase{"EmptyPartBehindIds", "USB\\VID_ABCD&PID_EF12\\", false},
                      IdCase{"MarkerAtTheVeryEnd", "USB\\VID_ABCD&PID_", false},
                      IdCase{"Empty", "", false}),
    ::testing::PrintToStringParamName());

// ---- SameUsbIds ---------------------------------------------------------------

struct PairCase {
    const char* name;
    const char* id;
    const char* parent;
    bool expected;
};
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class SameIds : public ::testing::TestWithParam<PairCase> {};

// This comparison decides whether a parent's ID may stand in for the port's own; a wrong true
// would tie a port to another device's record.
TEST_P(SameIds, CompareVendorAndProductIds) {
    EXPECT_EQ(SameUsbIds(GetParam().id, GetParam().parent), GetParam().expected);
}

// The serial parts x and Y differ and still give true, since only the two IDs count, in any letter
// case and with either + or & between them. A parent that lacks an ID, or ends inside it as in
// PID_EF, gives false and not a match of the common beginning.
INSTANTIATE_TEST_SUITE_P(
    Discovery, SameIds,
    ::testing::Values(
        PairCase{"FtdibusAndItsParent", "FTDIBUS\\VID_0403+PID_6001+A1B2C3\\0000", "USB\\VID_0403&PID_6001\\A1B2C3", true},
        PairCase{"CompositeAndItsParent", "USB\\VID_ABCD&PID_EF12&MI_00\\6&1A&0&0000", "USB\\VID_ABCD&PID_EF12\\SN", true},
        PairCase{"AnyLetterCase", "usb\\vid_abcd&pid_ef12\\x", "USB\\VID_ABCD&PID_EF12\\Y", true},
        PairCase{"OtherProduct", "USB\\VID_ABCD&PID_EF12\\x", "USB\\VID_ABCD&PID_EF13\\x", false},
        PairCase{"OtherVendor", "USB\\VID_ABCD&PID_EF12\\x", "USB\\VID_ABCE&PID_EF12\\x", false},
        PairCase{"ParentIsAHubPort", "USB\\VID_ABCD&PID_EF12&MI_00\\6&1A", "USB\\ROOT_HUB30\\4&2D2A", false},
        PairCase{"ParentWithoutMarkers", "USB\\VID_ABCD&PID_EF12\\x", "USB\\VIDABCD&PIDEF12\\x", false},
        PairCase{"ParentEndsInsideTheId", "USB\\VID_ABCD&PID_EF12\\x", "USB\\VID_ABCD&PID_EF", false},
        PairCase{"EmptyParent", "USB\\VID_ABCD&PID_EF12\\x", "", false}),
    ::testing::PrintToStringParamName());

// ---- ParseInstanceKey ---------------------------------------------------------

struct KeyCase {
    const char* name;
    const char* id;
    std::optional<InstanceKey> expected;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class InstanceKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(InstanceKeys, GiveLowerCaseIdsAndTheSerialPart) {
    const KeyCase& c = GetParam();
    std::optional<InstanceKey> key = ParseInstanceKey(c.id);
    // Must stop the test on a mismatch: the lines below read both optionals, and reading an empty
    // one is undefined.
    ASSERT_EQ(key.has_value(), c.expected.has_value());
    if (!key) return;
    EXPECT_EQ(key->vendorId, c.expected->vendorId);
    EXPECT_EQ(key->productId, c.expected->productId);
    EXPECT_EQ(key->serialNumber, c.expected->serialNumber);
}

// Both markers must be in the same letter case, so vid_ with PID_ gives no key. Upper-case markers
// lower the IDs and lower-case ones leave them, as ABcd shows. The serial part runs from the
// second backslash to the next one and keeps its letter case. For FTDIBUS this part is 0000, not
// the A1B2C3 in front of it, which is why such a port needs its parent.
INSTANTIATE_TEST_SUITE_P(
    Discovery, InstanceKeys,
    ::testing::Values(
        KeyCase{"UpperCaseMarkersLowered", "USB\\VID_ABCD&PID_EF12\\AB12CD34", InstanceKey{"abcd", "ef12", "AB12CD34"}},
        KeyCase{"LowerCaseMarkersAsTheyStand", "usb\\vid_ABcd&pid_ef12\\sn", InstanceKey{"ABcd", "ef12", "sn"}},
        KeyCase{"OnlyTheFirstAmpersand", "USB\\VID_ABCD&PID_EF12\\5&1A2B&0&2", InstanceKey{"abcd", "ef12", "5-1A2B&0&2"}},
        KeyCase{"SerialPartEndsAtBackslash", "USB\\VID_ABCD&PID_EF12\\SN\\more", InstanceKey{"abcd", "ef12", "SN"}},
        KeyCase{"NoSerialPart", "USB\\VID_ABCD&PID_EF12", InstanceKey{"abcd", "ef12", ""}},
        KeyCase{"Ftdibus", "FTDIBUS\\VID_0403+PID_6001+A1B2C3\\0000", InstanceKey{"0403", "6001", "0000"}},
        KeyCase{"WordsWithoutMarkers", "USB\\VIDABCD&PIDEF12\\SN", std::nullopt},
        KeyCase{"LowerWordsUpperMarkers", "USB\\VID_ABCD&PID_EF12\\vidpid", InstanceKey{"abcd", "ef12", "vidpid"}},
        KeyCase{"MixedMarkers", "USB\\vid_abcd&PID_EF12\\SN", std::nullopt},
        KeyCase{"ProductIdCutShort", "USB\\VID_ABCD&PID_EF", std::nullopt},
        KeyCase{"VendorIdCutShort", "USB\\PID_EF12&VID_AB", std::nullopt},
        KeyCase{"BuiltInPort", "ACPI\\PNP0501\\1", std::nullopt},
        KeyCase{"Empty", "", std::nullopt}),
    ::testing::PrintToStringParamName());

// ---- HID ids, sanitizing, markers ---------------------------------------------

struct HidIdCase {
    const char* name;
    const char* path;
    std::optional<HidIds> expected;
};
void PrintTo(const HidIdCase& c, std::ostream* os) { *os << c.name; }

class HidIdTexts : public ::testing::TestWithParam<HidIdCase> {};

TEST_P(HidIdTexts, GiveLowerCaseIdsOrNone) {
    const HidIdCase& c = GetParam();
    std::optional<HidIds> ids = ParseHidIdText(c.path);
    ASSERT_EQ(ids.has_value(), c.expected.has_value());
    if (!ids) return;
    EXPECT_EQ(ids->vendorId, c.expected->vendorId);
    EXPECT_EQ(ids->productId, c.expected->productId);
}

// The IDs come out in lower case from either spelling of the path. Each needs its marker with the
// underscore and four characters behind it: pid_ef1 ends after three, so the whole result is empty
// although the vendor ID is complete.
INSTANTIATE_TEST_SUITE_P(
    Discovery, HidIdTexts,
    ::testing::Values(HidIdCase{"LowerCase", "\\\\?\\hid#vid_abcd&pid_ef12&mi_00#7&1a2b3c&0&0000#{4d1e55b2}",
                                HidIds{"abcd", "ef12"}},
                      HidIdCase{"UpperCase", "\\\\?\\HID#VID_ABCD&PID_EF12#7&1A2B#{4d1e55b2}", HidIds{"abcd", "ef12"}},
                      HidIdCase{"WordsWithoutMarkers", "\\\\?\\hid#vidabcd&pidef12#x", std::nullopt},
                      HidIdCase{"ProductIdAtTheEnd", "\\\\?\\hid#vid_abcd&pid_ef1", std::nullopt},
                      HidIdCase{"OnlyVendor", "\\\\?\\hid#vid_abcd#x", std::nullopt},
                      HidIdCase{"NoIds", "\\\\?\\hid#acpi0c50#1", std::nullopt}),
    ::testing::PrintToStringParamName());

TEST(DiscoveryText, SanitizeTurnsEverySeparatorIntoADash) {
    // One character replaces one, so the length stays and the space behind the comma remains.
    EXPECT_EQ(SanitizeField("Acme, Inc. & Co"), "Acme- Inc. - Co");
    EXPECT_EQ(SanitizeField(",,&&"), "----");
    EXPECT_EQ(SanitizeField("plain"), "plain");
    // The explicit length keeps the zero byte and what follows. Built from a plain C string, both
    // sides would end after the a, and the comma would go untested.
    EXPECT_EQ(SanitizeField(std::string("a\0,b", 4)), std::string("a\0-b", 4));
}

TEST(DiscoveryText, FourAfterNeverReadsPastTheEnd) {
    EXPECT_EQ(FourAfter("pid_ef12", "pid_"), std::optional<std::string_view>("ef12"));
    EXPECT_EQ(FourAfter("pid_ef1", "pid_"), std::nullopt);
    EXPECT_EQ(FourAfter("pid_", "pid_"), std::nullopt);
    // The four characters are taken as they stand: behind the marker at 0 come e, space, p and i,
    // and the later, fuller marker is not tried.
    EXPECT_EQ(FourAfter("pid_e pid_ef12", "pid_"), std::optional<std::string_view>("e pi")) << "the first marker counts";
    EXPECT_EQ(FourAfter("pid_ef12", "pid_ef12"), std::nullopt);
    EXPECT_EQ(FourAfter("", "pid_"), std::nullopt);
}

TEST(DiscoveryText, LowerAsciiChangesOnlyAToZ) {
    // @ and [ are the neighbours of A and Z in ASCII and would show a range that is one too wide.
    // The byte C4 is a capital letter in Latin-1 and must stay, since only ASCII letters are
    // lowered.
    EXPECT_EQ(LowerAscii("RZ740 Temp@[\xC4]"), "rz740 temp@[\xC4]");
}

} // namespace
} // namespace rz740::test
