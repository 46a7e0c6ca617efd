// The serial port enumeration: COM-port nodes tied to the hub walk's records.
#include <gtest/gtest.h>

#include <functional>

#include "discovery/serial_ports.h"
#include "support/discovery_fixture.h"
#include "util/fixed_text.h"

namespace rz740::test {
namespace {

const std::string kP = "RZ740 Temperature Controller";

// UsbDevice and Node add the two halves of an adapter separately, so a test can make them disagree
// before WalkAndEnumeratePorts ties them.
class SerialPortTest : public DiscoveryTest {
protected:
    // A USB device on the root hub, without a COM-port node of its own.
    void UsbDevice(std::uint16_t vid, std::uint16_t pid, const std::string& serial, const std::string& product = kP) {
        vm.AddUsbDevice(Root(), VirtualMachine::MakeUsbDevice(vid, pid, "Quorvane", product, serial));
    }
    // The reference is to the last element of vm.portNodes. Tests use it in the same statement, to
    // set a failure flag or another friendly name, before a further node is appended.
    VirtualPortNode& Node(const std::string& instanceId, const std::string& parentId, const std::string& com) {
        vm.portNodes.push_back({Utf16(instanceId), Utf16(parentId), Utf16("USB Serial Port (" + com + ")")});
        return vm.portNodes.back();
    }
    // The FreshTable without the unclaimed USB records.
    std::vector<Seen> Ports() {
        // Table order is kept, so the comparisons also check the order of the ports. A USB record
        // that no port claimed drops out here.
        std::vector<Seen> out;
        for (const Seen& s : SeenOf(FreshTable()))
            if (s.kind != rz740::UsbDevice) out.push_back(s);
        return out;
    }
};

// ---- Instance IDs and parents -------------------------------------------------

struct TieCase {
    const char* name;
    const char* instanceId;
    const char* parentId;
    bool parentLookup;
    bool claimed;         // the USB record (abcd:ef12, serial AB12CD34) becomes COM5
    // Zero where the instance ID holds its own serial number or the lookup is unavailable, one
    // where the parent has to be asked.
    int parentReads;      // ParentId calls expected
};
// PrintToStringParamName builds the test name from this output, so each name must be unique in its
// suite and use only letters, digits and underscores.
void PrintTo(const TieCase& c, std::ostream* os) { *os << c.name; }

class PortTies : public SerialPortTest, public ::testing::WithParamInterface<TieCase> {};

TEST_P(PortTies, ClaimTheUsbRecordOfTheirDevice) {
    const TieCase& c = GetParam();
    UsbDevice(0xabcd, 0xef12, "AB12CD34");
    vm.parentLookupAvailable = c.parentLookup;
    Node(c.instanceId, c.parentId, "COM5");
    // The count is 1 for tied and untied ports alike: a port that finds no USB record is still
    // recorded, under its COM name alone.
    EXPECT_EQ(WalkAndEnumeratePorts(), 1);
    Seen expected = c.claimed ? SerialSeen("COM5", "abcd", "ef12", "Quorvane", kP, "AB12CD34") : SerialSeen("COM5");
    EXPECT_EQ(Ports(), std::vector<Seen>{expected});
    EXPECT_EQ(vm.calls["ports.ParentId"], c.parentReads);
}

// For FTDIBUS the part behind the last backslash is 0000, which does not match AB12CD34, so the
// parent's ID has to supply the serial number. A parent counts only if its vendor and product IDs
// equal the port's: abcd:0001 against abcd:ef12 is read once and then ignored.
INSTANTIATE_TEST_SUITE_P(
    Discovery, PortTies,
    ::testing::Values(
        TieCase{"OwnSerialNumberWithoutParent", "USB\\VID_ABCD&PID_EF12\\AB12CD34", "USB\\ROOT_HUB30\\4&1", true, true, 0},
        TieCase{"LowerCaseInstanceId", "usb\\vid_abcd&pid_ef12\\AB12CD34", "", true, true, 0},
        TieCase{"SerialComparedIgnoringAsciiCase", "USB\\VID_ABCD&PID_EF12\\ab12cd34", "", true, true, 0},
        TieCase{"SerialNumberOneLetterOff", "USB\\VID_ABCD&PID_EF12\\AB12CD35", "", true, false, 0},
        TieCase{"FtdibusTakesTheParent", "FTDIBUS\\VID_ABCD+PID_EF12+AB12CD34A\\0000",
                "USB\\VID_ABCD&PID_EF12\\AB12CD34", true, true, 1},
        TieCase{"CompositeInterfaceTakesTheParent", "USB\\VID_ABCD&PID_EF12&MI_00\\6&1A2B3C&0&0000",
                "USB\\VID_ABCD&PID_EF12\\AB12CD34", true, true, 1},
        TieCase{"ParentWithOtherIdsIsIgnored", "USB\\VID_ABCD&PID_EF12&MI_00\\6&1A2B3C&0&0000",
                "USB\\VID_ABCD&PID_0001\\AB12CD34", true, false, 1},
        TieCase{"ParentUnreadable", "FTDIBUS\\VID_ABCD+PID_EF12+AB12CD34A\\0000", "", true, false, 1},
        TieCase{"ParentLookupMissing", "FTDIBUS\\VID_ABCD+PID_EF12+AB12CD34A\\0000",
                "USB\\VID_ABCD&PID_EF12\\AB12CD34", false, false, 0},
        TieCase{"OtherSerialNumber", "USB\\VID_ABCD&PID_EF12\\ZZ99", "", true, false, 0},
        TieCase{"BuiltInPort", "ACPI\\PNP0501\\1", "ACPI\\PNP0A08\\0", true, false, 1},
        TieCase{"IdWordsWithoutMarkers", "USB\\VIDABCD&PIDEF12\\AB12CD34", "USB\\VID_ABCD&PID_EF12\\AB12CD34", true,
                false, 1}),
    ::testing::PrintToStringParamName());

TEST_F(SerialPortTest, ARecordWithoutSerialNumberIsClaimedByIdsAlone) {
    UsbDevice(0xabcd, 0xef12, "");
    // The part 5&1A2B3C&0&2 is no real serial number, and the root hub parent has no IDs to
    // compare. The port's own abcd:ef12 remains, and an empty serial number in the record matches
    // any part.
    Node("USB\\VID_ABCD&PID_EF12\\5&1A2B3C&0&2", "USB\\ROOT_HUB30\\4&1", "COM7");
    EXPECT_EQ(WalkAndEnumeratePorts(), 1);
    EXPECT_EQ(Ports(), std::vector<Seen>{SerialSeen("COM7", "abcd", "ef12", "Quorvane", kP, "")});
}

TEST_F(SerialPortTest, ADualPortAdapterTiesOnlyItsFirstPort) {
    UsbDevice(0x0403, 0x6010, "FT1234");
    Node("FTDIBUS\\VID_0403+PID_6010+FT1234A\\0000", "USB\\VID_0403&PID_6010\\FT1234", "COM8");
    // Both nodes lead to the same parent and thus to the same single record. COM8 turns it into a
    // serial port, so the search for COM9 no longer finds a free USB record.
    Node("FTDIBUS\\VID_0403+PID_6010+FT1234B\\0000", "USB\\VID_0403&PID_6010\\FT1234", "COM9");
    EXPECT_EQ(WalkAndEnumeratePorts(), 2);
    EXPECT_EQ(Ports(), (std::vector<Seen>{SerialSeen("COM8", "0403", "6010", "Quorvane", kP, "FT1234"),
                                          SerialSeen("COM9")}));
}

TEST_F(SerialPortTest, PortsWithoutANameAreNeitherRecordedNorCounted) {
    UsbDevice(0xabcd, 0xef12, "AB12CD34");
    // The ID would match the record exactly, but the friendly name lacks "(COM", so the port is
    // dropped before any claim.
    Node("USB\\VID_ABCD&PID_EF12\\AB12CD34", "", "LPT1").friendlyName = u"Printer Port (LPT1)";
    Node("ACPI\\PNP0501\\2", "", "COM2").failFriendlyName = true;
    Node("ACPI\\PNP0501\\3", "", "COM3");
    EXPECT_EQ(WalkAndEnumeratePorts(), 1);
    EXPECT_EQ(Ports(), std::vector<Seen>{SerialSeen("COM3")});
    EXPECT_EQ(FreshTable().at(0).kind, rz740::UsbDevice) << "the unnamed port claimed nothing";
}

TEST_F(SerialPortTest, AnUnreadableInstanceIdGivesABarePort) {
    UsbDevice(0xabcd, 0xef12, "AB12CD34");
    Node("USB\\VID_ABCD&PID_EF12\\AB12CD34", "", "COM5").failInstanceId = true;
    EXPECT_EQ(WalkAndEnumeratePorts(), 1);
    EXPECT_EQ(Ports(), std::vector<Seen>{SerialSeen("COM5")});
}

TEST_F(SerialPortTest, APortNameCannotCarryASeparator) {
    // The parser accepts any fourth character, so it yields COM&; the ampersand is a field
    // separator and is stored as a dash.
    Node("ACPI\\PNP0501\\1", "", "COM&").friendlyName = u"Odd (COM&)";
    EXPECT_EQ(WalkAndEnumeratePorts(), 1);
    EXPECT_EQ(Ports(), std::vector<Seen>{SerialSeen("COM-")});
}

TEST_F(SerialPortTest, NoPortSetAddsNothing) {
    vm.AddBuiltInPort("COM1");
    // COM1 is present, so an empty result comes from the failed open and not from a machine
    // without ports.
    vm.Fail("ports.OpenPresentPorts");
    EXPECT_EQ(WalkAndEnumeratePorts(), kNoPortSet);
    EXPECT_TRUE(Ports().empty());
}

TEST_F(SerialPortTest, TheHelperBuildsATiedUsbSerialDevice) {
    vm.AddUsbSerialDevice({0xabcd, 0xef12, "Quorvane", kP, "AB12CD34", "COM5"});
    vm.AddBuiltInPort("COM1");
    EXPECT_EQ(WalkAndEnumeratePorts(), 2);
    EXPECT_EQ(Ports(), (std::vector<Seen>{SerialSeen("COM5", "abcd", "ef12", "Quorvane", kP, "AB12CD34"),
                                          SerialSeen("COM1")}));
}

// ---- FindUsbRecord on a seeded FreshTable ---------------------------------------

struct FindCase {
    const char* name;
    const char* instanceId;
    int expected;
};
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindUsbRecords : public SerialPortTest, public ::testing::WithParamInterface<FindCase> {
protected:
    // Appends straight to FreshTable without a hub walk. The expected indexes rely on the table
    // being empty before the first call and on the order of the calls.
    void Seed(std::int32_t kind, const char* vid, const char* pid, const char* serial) {
        DeviceRecord r;
        r.kind = kind;
        CopyField(r.vendorId, vid);
        CopyField(r.productId, pid);
        CopyField(r.serialNumber, serial);
        FreshTable().push_back(r);
    }
};

// 0: a claimed port; 1: abcd:ef12 "5-1A2B&0&2"; 2: abcd:ef12 "SN01"; 3: 0403:6001 without serial number.
TEST_P(FindUsbRecords, MatchIdsAndSerialPart) {
    // Has the same IDs and serial number as record 2 but comes first: a search that overlooked the
    // kind would return 0 for SN01.
    Seed(SerialPort, "abcd", "ef12", "SN01");
    Seed(rz740::UsbDevice, "abcd", "ef12", "5-1A2B&0&2");
    Seed(rz740::UsbDevice, "abcd", "ef12", "SN01");
    Seed(rz740::UsbDevice, "0403", "6001", "");
    EXPECT_EQ(FindUsbRecord(GetParam().instanceId), GetParam().expected);
}

// IDs are compared exactly, serial parts without regard to ASCII case. Upper-case markers have
// their IDs lowered first, so VID_ABCD meets abcd; behind lower-case vid_ the ABCD stays as it is
// and misses. In 5&1A2B&0&2 just the first ampersand becomes a dash, which gives the stored
// 5-1A2B&0&2.
INSTANTIATE_TEST_SUITE_P(
    Discovery, FindUsbRecords,
    ::testing::Values(FindCase{"SerialPartWithFirstAmpersandAsDash", "USB\\VID_ABCD&PID_EF12\\5&1A2B&0&2", 1},
                      FindCase{"AllAmpersandsAsDashesDoNotMatch", "USB\\VID_ABCD&PID_EF12\\5-1A2B-0-2", -1},
                      FindCase{"ClaimedPortsArePassedOver", "USB\\VID_ABCD&PID_EF12\\SN01", 2},
                      FindCase{"SerialPartIgnoresAsciiCase", "USB\\VID_ABCD&PID_EF12\\sn01", 2},
                      FindCase{"SerialPartOfAnotherLengthDoesNotMatch", "USB\\VID_ABCD&PID_EF12\\SN011", -1},
                      FindCase{"UpperCaseIdsMatchLowerCaseRecords", "USB\\VID_0403&PID_6001\\ANY", 3},
                      FindCase{"LowerCaseMarkersTakeIdsAsTheyStand", "usb\\vid_ABCD&pid_EF12\\SN01", -1},
                      FindCase{"EmptySerialNumberMatchesAnyPart", "usb\\vid_0403&pid_6001\\whatever", 3},
                      FindCase{"OtherIds", "USB\\VID_ABCD&PID_0000\\SN01", -1},
                      FindCase{"NoIds", "ACPI\\PNP0501\\1", -1},
                      FindCase{"IdsCutShort", "USB\\VID_ABCD&PID_EF", -1}),
    ::testing::PrintToStringParamName());

} // namespace
} // namespace rz740::test
