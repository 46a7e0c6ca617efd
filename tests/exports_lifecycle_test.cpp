// Open, IsOpen, GetHandle, Close and GetId, and the handle numbering.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "RZ740COMMANDLIB_win32.h"
#include "api/export_guard.h"
#include "support/virtual_fixture.h"

namespace rz740::test {
namespace {

// Drives the exported open, close and lookup functions against virtual serial ports and checks
// their return codes, handle numbers and the handles left open on the machine. Attach does the two
// things a successful Open depends on, a record in the device table and a scripted line behind the
// port, and returns the line so that a test can queue replies or make the port fail. Handles start
// at 0 for each test and count up with successful opens, which is why the expectations name them
// literally. LinkNameTest builds on this fixture for ports that are also reachable through a link.
class LifecycleTest : public VirtualMachineTest {
protected:
    // A controller on port with serial number serial, known to the device table.
    std::shared_ptr<ScriptedLine> Attach(const std::string& port, const std::string& serial) {
        // The record makes the controller findable by port and by serial number; a line without a
        // record is not enough, as the first test shows.
        SeedSerialPort(port, serial);
        return AttachScripted(port);
    }
};

TEST_F(LifecycleTest, OpenFailsForAControllerTheDeviceTableDoesNotKnow) {
    AttachScripted("COM5"); // attached, but no refresh has recorded it
    EXPECT_EQ(Open("SN0005", 115200, 3), -1);
    EXPECT_EQ(Open("COM5", 115200, 3), -1);
    // A refused open leaves no handle behind on the machine.
    EXPECT_EQ(vm.OpenHandleCount(), 0u);
}

TEST_F(LifecycleTest, OpenRefusesNullAndEmptyTexts) {
    Attach("COM5", "SN0005");
    EXPECT_EQ(Open(nullptr, 115200, 3), -1);
    EXPECT_EQ(Open("", 115200, 3), -1);
    // The result 0 also shows that the two refused calls used up no handle number.
    EXPECT_EQ(Open("SN0005", 115200, 3), 0);
}

TEST_F(LifecycleTest, HandlesCountUpAndAreNeverReused) {
    Attach("COM5", "SN0005");
    Attach("COM6", "SN0006");
    EXPECT_EQ(Open("SN0005", 115200, 3), 0);
    EXPECT_EQ(Open("SN0006", 115200, 3), 1);
    EXPECT_EQ(Close(0), 0);
    // Closing handle 0 does not free its number: the same controller comes back as 2, so an old
    // handle cannot reach a newer connection.
    EXPECT_EQ(Open("SN0005", 115200, 3), 2);
    int status = 0;
    EXPECT_EQ(GetStatus(0, &status), -1);
    EXPECT_EQ(Close(0), -1);
    EXPECT_EQ(Close(1), 0);
    EXPECT_EQ(Close(2), 0);
    EXPECT_EQ(vm.OpenHandleCount(), 0u);
}

TEST_F(LifecycleTest, ASecondOpenOfAnOpenControllerFailsAndChangesNothing) {
    Attach("COM5", "SN0005");
    Attach("COM6", "SN0006");
    ASSERT_EQ(Open("SN0005", 115200, 3), 0);
    EXPECT_EQ(Open("SN0005", 115200, 3), -1);
    EXPECT_EQ(Open("COM5", 115200, 3), -1); // the same controller by its port
    // The two refused opens took no number, so the next controller gets 1.
    EXPECT_EQ(Open("SN0006", 115200, 3), 1);
    EXPECT_EQ(vm.OpenHandleCount(), 2u);
}

TEST_F(LifecycleTest, AFailedPortOpenLeavesTheRegistryUnchanged) {
    auto line = Attach("COM5", "SN0005");
    Attach("COM6", "SN0006");
    line->failOpen = true;
    EXPECT_EQ(Open("SN0005", 115200, 3), -1);
    // 0 means known but not open, which a failed port open must restore; an unknown controller
    // would give -2.
    EXPECT_EQ(IsOpen("SN0005"), 0);
    // Still the first number, because the failed attempt has not taken one.
    EXPECT_EQ(Open("SN0006", 115200, 3), 0);
    line->failOpen = false;
    EXPECT_EQ(Open("SN0005", 115200, 3), 1);
}

TEST_F(LifecycleTest, OpenFailsForAnotherProduct) {
    SeedSerialPort("COM9", "SN0009", "Other Device", kMaker);
    AttachScripted("COM9");
    // The record exists, so IsOpen knows the controller. It is Open that turns the product name
    // down.
    EXPECT_EQ(IsOpen("SN0009"), 0);
    EXPECT_EQ(Open("SN0009", 115200, 3), -1);
    EXPECT_EQ(vm.OpenHandleCount(), 0u);
}

TEST_F(LifecycleTest, OpenPassesTheBaudRateAndTimeOutZeroMeansThreeSeconds) {
    auto line = Attach("COM5", "SN0005");
    ASSERT_EQ(Open("SN0005", 57600, 0), 0);
    // Ends the test if no settings were applied, since back() on an empty vector is undefined.
    ASSERT_FALSE(line->settings.empty());
    EXPECT_EQ(line->settings.back().baudRate, 57600u);
    // The time-out is read from the link of the open device, where the argument 0 has become 3.
    EXPECT_EQ(DeviceTable().at(0)->CurrentLink()->timeoutSeconds, 3);
}

TEST_F(LifecycleTest, CloseTwiceGivesZeroThenMinusOne) {
    Attach("COM5", "SN0005");
    ASSERT_EQ(Open("SN0005", 115200, 3), 0);
    EXPECT_EQ(Close(0), 0);
    EXPECT_EQ(vm.OpenHandleCount(), 0u);
    EXPECT_EQ(Close(0), -1);
    EXPECT_EQ(Close(-1), -1);
    // Handle 1 was never given out, and it is refused just like a closed or a negative one.
    EXPECT_EQ(Close(1), -1);
}

// Three answers: -2 for a null, empty or unknown text, 0 for a known controller that is closed,
// and 1 for an open one, found by serial number or by port.
TEST_F(LifecycleTest, IsOpenFollowsOpenAndClose) {
    Attach("COM5", "SN0005");
    EXPECT_EQ(IsOpen(nullptr), -2);
    EXPECT_EQ(IsOpen(""), -2);
    EXPECT_EQ(IsOpen("SN0404"), -2);
    EXPECT_EQ(IsOpen("SN0005"), 0);
    ASSERT_EQ(Open("SN0005", 115200, 3), 0);
    EXPECT_EQ(IsOpen("SN0005"), 1);
    EXPECT_EQ(IsOpen("COM5"), 1);
    ASSERT_EQ(Close(0), 0);
    EXPECT_EQ(IsOpen("SN0005"), 0);
}

TEST_F(LifecycleTest, GetHandleNeedsAnOpenController) {
    Attach("COM5", "SN0005");
    EXPECT_EQ(GetHandle(nullptr), -1);
    EXPECT_EQ(GetHandle(""), -1);
    // Known to the table but not open, which is no handle yet.
    EXPECT_EQ(GetHandle("SN0005"), -1);
    ASSERT_EQ(Open("SN0005", 115200, 3), 0);
    EXPECT_EQ(GetHandle("SN0005"), 0);
    ASSERT_EQ(Close(0), 0);
    EXPECT_EQ(GetHandle("SN0005"), -1); // the closed slot once held it
}

// IsOpen goes through the device record and so accepts the port or the serial number. GetHandle
// compares with the text stored at Open, so a controller opened as COM5 is not found by its serial
// number.
TEST_F(LifecycleTest, GetHandleSearchesTheTextOpenWasGiven) {
    Attach("COM5", "SN0005");
    ASSERT_EQ(Open("COM5", 115200, 3), 0);
    EXPECT_EQ(IsOpen("SN0005"), 1);
    EXPECT_EQ(IsOpen("COM5"), 1);
    EXPECT_EQ(GetHandle("COM5"), 0);
    EXPECT_EQ(GetHandle("SN0005"), -1);
}

TEST_F(LifecycleTest, GetHandleMatchesBySubstringLowestHandleFirst) {
    Attach("COM10", "SN0010");
    Attach("COM1", "SN0001");
    // COM10 is opened first so that the longer name owns the lower handle.
    ASSERT_EQ(Open("COM10", 115200, 3), 0);
    ASSERT_EQ(Open("COM1", 115200, 3), 1);
    EXPECT_EQ(GetHandle("COM1"), 0); // "COM10" contains "COM1" and has the lower handle
    EXPECT_EQ(GetHandle("COM10"), 0);
    ASSERT_EQ(Close(0), 0);
    // With handle 0 closed, the search goes on to the exact match at handle 1.
    EXPECT_EQ(GetHandle("COM1"), 1);
}

TEST_F(LifecycleTest, GetHandlePassesOverAHandleWhoseDeviceWentAway) {
    Attach("COM5", "SN0005");
    ASSERT_EQ(Open("SN0005", 115200, 3), 0);
    // Takes the record out of the table while handle 0 stays unclosed, so from here on two handles
    // can carry the same text.
    UnplugRecord(DeviceTable().at(0)->id());
    SeedSerialPort("COM5", "SN0005"); // plugged in again: a new record
    ASSERT_EQ(Open("SN0005", 115200, 3), 1);
    EXPECT_EQ(GetHandle("SN0005"), 1) << "handle 0 is dead: its device record is gone";
    ASSERT_EQ(Close(1), 0);
    // Handle 0 was opened with this text too, but without a device record it is no match.
    EXPECT_EQ(GetHandle("SN0005"), -1);
}

TEST_F(LifecycleTest, AControllerWhoseRecordARefreshRemovedIsDeadButClosable) {
    auto line = Attach("COM5", "SN0005");
    ASSERT_EQ(Open("SN0005", 115200, 3), 0);
    UnplugRecord(DeviceTable().at(0)->id());
    // A marker value that shows whether a failing call wrote to the caller's variable.
    int status = -7;
    EXPECT_EQ(GetStatus(0, &status), -1);
    EXPECT_EQ(status, -7);
    EXPECT_EQ(SetTargetTemperature(0, 1, 20.0f), -1);
    char id[256] = "unchanged";
    EXPECT_EQ(GetId(0, id), -1);
    EXPECT_STREQ(id, "unchanged");
    // The dead handle is noticed before anything goes out on the line.
    EXPECT_TRUE(line->writes.empty());
    EXPECT_EQ(IsOpen("SN0005"), -2);
    EXPECT_EQ(GetHandle("SN0005"), -1);
    // Close needs no device record, so the caller can still give the handle back, once.
    EXPECT_EQ(Close(0), 0);
    EXPECT_EQ(Close(0), -1);
}

// ---- Links to a port's node -------------------------------------------------------

// Ports named as on Linux, with a by-id link to the controller's node.
class LinkNameTest : public LifecycleTest {
protected:
    void SetUp() override {
        // The base set-up does not run by itself when it is overridden, and the lines below need
        // the machine it prepares.
        LifecycleTest::SetUp();
        // Set before the port is attached, because the node's name follows this rule.
        vm.serial.pathRule = kPosixDevicePaths;
        line = Attach(kNode, "SN0005");
        vm.serial.Alias(kLink, kNode);
    }
    static constexpr const char* kNode = "/dev/ttyACM0";
    static constexpr const char* kLink = "/dev/serial/by-id/usb-Quorvane_RZ740_SN0005-if00";
    // The line behind kNode, kept so that tests can queue replies.
    std::shared_ptr<ScriptedLine> line;
};

TEST_F(LinkNameTest, ALinkOpensQueriesAndFindsTheController) {
    EXPECT_EQ(IsOpen(kLink), 0);
    ASSERT_EQ(Open(kLink, 115200, 3), 0);
    // The port is opened by its node, so the link was resolved before the open.
    EXPECT_EQ(vm.serial.openedPaths, std::vector<std::string>{kNode});
    line->Reply("RZ740 V1.04\r>");
    char id[256] = {};
    EXPECT_EQ(GetId(0, id), 0);
    EXPECT_EQ(IsOpen(kLink), 1);
    EXPECT_EQ(IsOpen(kNode), 1);
    EXPECT_EQ(GetHandle(kLink), 0);
    EXPECT_EQ(GetHandle(kNode), -1); // GetHandle searches the text Open was given, as for a serial number
    // The link and the node lead to one record, which is already open.
    EXPECT_EQ(Open(kNode, 115200, 3), -1);
    ASSERT_EQ(Close(0), 0);
    EXPECT_EQ(IsOpen(kLink), 0);
}

TEST_F(LinkNameTest, OpenedByItsNodeTheControllerIsFoundAndClosedByALink) {
    ASSERT_EQ(Open(kNode, 115200, 3), 0);
    EXPECT_EQ(IsOpen(kLink), 1);
    EXPECT_EQ(Open(kLink, 115200, 3), -1); // the same record, already open
    // The link leads to the node's name, which is the text Open was given. The other way round
    // fails, as the test above shows, since a node does not lead back to its link.
    ASSERT_EQ(GetHandle(kLink), 0);
    EXPECT_EQ(Close(GetHandle(kLink)), 0);
    EXPECT_EQ(IsOpen(kLink), 0);
    EXPECT_EQ(GetHandle(kLink), -1);
    EXPECT_EQ(vm.OpenHandleCount(), 0u);
}

// The alias set here is a trap: it points the serial number of the second controller at the first
// one's node. Were aliases asked first, opening SN0006 would reach the wrong controller.
TEST_F(LinkNameTest, TheSeamIsAskedOnlyWhenTheTextItselfFindsNothing) {
    Attach("/dev/ttyACM1", "SN0006");
    vm.serial.Alias("SN0006", kNode); // a text that names a record is taken as it stands
    EXPECT_EQ(IsOpen("SN0005"), 0);
    EXPECT_EQ(IsOpen(kNode), 0);
    ASSERT_EQ(Open("SN0006", 115200, 3), 0);
    EXPECT_EQ(GetHandle("SN0006"), 0);
    // The first controller is still closed, so the open went to the second one.
    EXPECT_EQ(IsOpen("SN0005"), 0);
    // The counter stays at 0 through all the calls above, because each text named a record
    // directly.
    EXPECT_EQ(vm.serial.canonicalNameCalls, 0);
    EXPECT_EQ(IsOpen(kLink), 0);
    EXPECT_EQ(vm.serial.canonicalNameCalls, 1);
}

TEST_F(LinkNameTest, ALinkWhoseTextIsLongerThanThePortFieldStillLeadsToTheNode) {
    // 11 + 300 = 311 characters, more than the 254 a port name may have. The limit applies to the
    // name the link leads to, not to the text given.
    const std::string link = "/home/user/" + std::string(300, 'l');
    vm.serial.Alias(link, kNode);
    EXPECT_EQ(IsOpen(link.c_str()), 0);
    EXPECT_EQ(Open(link.c_str(), 115200, 3), 0);
    EXPECT_EQ(GetHandle(link.c_str()), 0);
}

// Texts that name no controller, with or without another name.
struct NotAControllerCase {
    const char* name;
    std::string text;
    // The word "long" is a marker that the test replaces with a port name one character too long.
    std::string alias; // what the seam answers for text; empty: no other name
};

void PrintTo(const NotAControllerCase& c, std::ostream* os) { *os << c.name; }

class LinkNotToAController : public LinkNameTest, public ::testing::WithParamInterface<NotAControllerCase> {};

TEST_P(LinkNotToAController, FindsNothing) {
    const NotAControllerCase& c = GetParam();
    const std::string longPort = "/dev/" + std::string(249, 'p'); // the longest port the field holds
    // Bait for a truncated name: the long alias is this port's name plus an x, 255 characters, and
    // cutting it to 254 would name this record.
    SeedSerialPort(longPort, "SN0007");
    SeedSerialPort("/dev/ttyS0", "SN0008", "Other Device", kMaker);
    AttachScripted("/dev/ttyS0");
    if (!c.alias.empty()) vm.serial.Alias(c.text, c.alias == "long" ? longPort + "x" : c.alias);
    EXPECT_EQ(IsOpen(c.text.c_str()), -2);
    // A text that names nothing must be refused without opening anything, even when it has an
    // alias.
    EXPECT_EQ(Open(c.text.c_str(), 115200, 3), -1);
    EXPECT_EQ(GetHandle(c.text.c_str()), -1);
    EXPECT_EQ(vm.OpenHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkNotToAController,
    ::testing::Values(NotAControllerCase{"NoOtherName", "/dev/serial/by-id/usb-Other-if00", ""},
                      NotAControllerCase{"NodeNotListed", "/dev/serial/by-id/usb-Modem-if00", "/dev/ttyUSB3"},
                      // the seam refuses a name that does not fit: a cut one would name the long port
                      NotAControllerCase{"NodeLongerThanThePortField", "/dev/long-link", "long"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkNameTest, ALinkToAnotherProductsNodeIsKnownButDoesNotOpen) {
    // With an empty serial number this record can be reached through its port name alone.
    SeedSerialPort("/dev/ttyUSB0", "", "Other Device", kMaker);
    AttachScripted("/dev/ttyUSB0");
    vm.serial.Alias("/dev/serial/by-id/usb-Other-if00", "/dev/ttyUSB0");
    // Resolved through the link and known, hence 0 and not -2; the product check belongs to Open.
    EXPECT_EQ(IsOpen("/dev/serial/by-id/usb-Other-if00"), 0);
    EXPECT_EQ(Open("/dev/serial/by-id/usb-Other-if00", 115200, 3), -1);
    EXPECT_EQ(vm.OpenHandleCount(), 0u);
}

// ---- GetId ------------------------------------------------------------------------

struct IdCase {
    const char* name;
    std::string reply; // empty: the controller stays silent
    int result;
    std::string stored; // the buffer's text afterwards
};

void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

class GetIdReply : public LifecycleTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(GetIdReply, StoresTheTextBeforeThePromptOrNothing) {
    const IdCase& c = GetParam();
    auto line = Attach("COM5", "SN0005");
    ASSERT_EQ(Open("SN0005", 115200, 1), 0);
    // With nothing queued the controller stays silent and the call runs into its time-out.
    if (!c.reply.empty()) line->Reply(c.reply);
    char buffer[256];
    // The text a failed GetId has to leave in place.
    std::strcpy(buffer, "unchanged");
    EXPECT_EQ(GetId(0, buffer), c.result);
    EXPECT_EQ(std::string(buffer), c.stored);
    // Exactly one command goes out in every case, so the failures here come from the reply.
    EXPECT_EQ(line->writes, std::vector<std::string>{"IDN?\r"});
}

// The prompt is cut off, but the carriage return before it stays in the text. The limit is 254
// characters: one more is refused as a whole and not shortened, so a caller finds either the full
// text or its old buffer.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetIdReply,
    ::testing::Values(IdCase{"Identification", "RZ740 Temperature Controller V1.04\r>", 0,
                             "RZ740 Temperature Controller V1.04\r"},
                      IdCase{"LongestThatFits", std::string(254, 'i') + ">", 0, std::string(254, 'i')},
                      IdCase{"JustTooLong", std::string(255, 'i') + ">", -1, "unchanged"},
                      IdCase{"FarTooLong", std::string(300, 'i') + ">", -1, "unchanged"},
                      IdCase{"Undefined", "CMD_NOT_DEFINED\r>", -1, "unchanged"},
                      IdCase{"TimesOut", "", -1, "unchanged"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LifecycleTest, GetIdRefusesANullBufferAndBadHandlesWithoutSending) {
    auto line = Attach("COM5", "SN0005");
    ASSERT_EQ(Open("SN0005", 115200, 3), 0);
    char buffer[256] = "unchanged";
    EXPECT_EQ(GetId(0, nullptr), -1);
    EXPECT_EQ(GetId(-1, buffer), -1);
    // No second controller was opened, so handle 1 does not exist.
    EXPECT_EQ(GetId(1, buffer), -1);
    EXPECT_STREQ(buffer, "unchanged");
    EXPECT_TRUE(line->writes.empty());
}

// ---- The C boundary ---------------------------------------------------------------

TEST(ExportGuard, AnyExceptionBecomesMinusOne) {
    EXPECT_EQ(Guarded([]() -> int { throw std::bad_alloc(); }), -1);
    // The thrown value is an int and not derived from std::exception, so the guard has to catch
    // everything. The return type is spelled out because a lambda that just throws would be
    // deduced as void.
    EXPECT_EQ(Guarded([]() -> int { throw 42; }), -1);
    EXPECT_EQ(Guarded([] { return 7; }), 7);
}

} // namespace
} // namespace rz740::test
