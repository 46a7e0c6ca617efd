// The Linux platform end to end: a fake sysfs tree whose device node leads
// to rz740-emulator's pseudo-terminal, listed, opened and queried through the
// exports, the termios seam and the device scan, by serial number, by the
// node and by links to the node.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "RZ740COMMANDLIB_win32.h"
#include "fake_sysfs.h"
#include "platform/linux/linux_platform.h"
#include "tests/support/child_program.h"
#include "devices/device_table.h"
#include "trace/trace.h"

namespace rz740::test {
namespace {

using ::testing::HasSubstr;

// The path is relative to sys/devices, as FakeSysfs expects. Its last part, 1-2, is also the start
// of the interface name 1-2:1.0 used in SetUp.
const char* const kDevice = "pci0000:00/0000:00:14.0/usb1/1-2";

// Each test gets its own emulator process, its own tree and a platform whose root is that tree.
// The exports reach them because SetUp installs the platform with UsePlatform, and TearDown takes
// it out again.
class LinuxEndToEnd : public ::testing::Test {
protected:
    // The emulator has to start first, because the terminal path it prints is the target of the
    // device node. The platform comes last, when the tree it is rooted in is complete.
    void SetUp() override {
        emulator_ = std::make_unique<child::ChildProgram>(RZ740_EMULATOR_PROGRAM,
                                                            std::vector<std::string>{"--serial", "LNX00001"});
        ASSERT_TRUE(emulator_->started());
        pty_ = emulator_->Line();
        ASSERT_FALSE(pty_.empty()) << "the emulator printed no terminal path";
        tree_.UsbDevice(kDevice, {{"idVendor", "1a2b"}, {"idProduct", "3c4d"}, {"manufacturer", "Quorvane"},
                                  {"product", "RZ740 Temperature Controller"}, {"serial", "LNX00001"}});
        tree_.UsbInterface(kDevice, 0, "02", "01");
        tree_.ClassDevice("tty", "ttyACM0", std::string(kDevice) + "/1-2:1.0");
        // ClassDevice has just put an empty file at this name, and Link replaces it. Without this
        // step an open would reach an ordinary file instead of a terminal.
        tree_.Link("dev/ttyACM0", pty_); // the device node leads to the emulator
        platform_ = std::make_unique<LinuxPlatform>(tree_.root());
        UsePlatform(&platform_->platform());
        node_ = tree_.root() + "/dev/ttyACM0";
    }
    void TearDown() override {
        ResetDeviceTables(); // closes what a failed test left open, before the emulator goes
        // The exports were given a pointer into platform_, so it is withdrawn here, before the
        // fixture's members are destroyed.
        UsePlatform(nullptr);
        emulator_.reset();
    }
    // Joins the count and the text so that one comparison checks both: one controller gives "1
    // LNX00001,..." and an empty listing gives "0 ". A negative result shows up as "error" with
    // its number.
    std::string Listing() {
        char text[4096] = {};
        int count = List(text, sizeof text);
        return count < 0 ? "error " + std::to_string(count) : std::to_string(count) + " " + text;
    }
    // Members are destroyed in reverse order, so the tree's directory outlives the platform that
    // was rooted in it.
    FakeSysfs tree_;
    std::unique_ptr<child::ChildProgram> emulator_;
    std::unique_ptr<LinuxPlatform> platform_;
    std::string pty_;
    std::string node_;
};

TEST_F(LinuxEndToEnd, ListsOpensAndQueriesTheController) {
    // After the serial number the fields are joined by &: the two ids, product, manufacturer, node
    // and COM. The node is the path inside the temporary tree, not the terminal behind it.
    EXPECT_EQ(Listing(), "1 LNX00001,1a2b&3c4d&RZ740 Temperature Controller&Quorvane&" + node_ + "&COM");
    int h = Open("LNX00001", 115200, 5);
    ASSERT_GE(h, 0);
    char id[256] = {};
    ASSERT_EQ(GetId(h, id), 0);
    EXPECT_THAT(id, HasSubstr("LNX00001"));
    ASSERT_EQ(SetTargetTemperature(h, 1, 28.5f), 0);
    float target = 0;
    ASSERT_EQ(GetTargetTemperature(h, 1, &target), 0);
    EXPECT_FLOAT_EQ(target, 28.5f);
    EXPECT_EQ(Close(h), 0);
}

TEST_F(LinuxEndToEnd, TheDeviceNodeNamesThePortToo) {
    Listing();
    int h = Open(node_.c_str(), 115200, 5);
    ASSERT_GE(h, 0);
    int brightness = -1;
    EXPECT_EQ(GetBrightness(h, &brightness), 0);
    EXPECT_EQ(Close(h), 0);
}

TEST_F(LinuxEndToEnd, LinksToTheNodeOpenQueryAndClose) {
    const std::string byIdName = "dev/serial/by-id/usb-Quorvane_RZ740_Temperature_Controller_LNX00001-if00";
    // The target counts from dev/serial/by-id, so two steps up lead to dev and from there to
    // ttyACM0.
    tree_.Link(byIdName, "../../ttyACM0"); // as udev makes it
    tree_.Link("home/rz740", tree_.root() + "/" + byIdName); // a user's own link to it
    tree_.Link("home/terminal", pty_); // straight to the terminal, past the tree's node
    EXPECT_THAT(Listing(), HasSubstr("&" + node_ + "&COM")); // the listing keeps the node
    // The first link reaches the node in one step, the second in two, through the first. IsOpen
    // gives 0 for a known port that is closed and 1 for an open one, and a port opened by a link
    // must show as open under its node too.
    for (const std::string& link : {tree_.root() + "/" + byIdName, tree_.root() + "/home/rz740"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(IsOpen(link.c_str()), 0);
        int h = Open(link.c_str(), 115200, 5);
        ASSERT_GE(h, 0);
        char id[256] = {};
        EXPECT_EQ(GetId(h, id), 0);
        EXPECT_THAT(id, HasSubstr("LNX00001"));
        EXPECT_EQ(IsOpen(node_.c_str()), 1);
        EXPECT_EQ(GetHandle(link.c_str()), h);
        EXPECT_EQ(Close(h), 0);
        EXPECT_EQ(IsOpen(link.c_str()), 0);
    }
    int h = Open(node_.c_str(), 115200, 5);
    ASSERT_GE(h, 0);
    const std::string byId = tree_.root() + "/" + byIdName;
    EXPECT_EQ(Close(GetHandle(byId.c_str())), 0); // opened by the node, closed by the link
    EXPECT_EQ(IsOpen(node_.c_str()), 0);
    // This link ends at the same terminal as the node but never passes through the node's path, so
    // the name matches no listed port and -2 is expected, not 0.
    EXPECT_EQ(IsOpen((tree_.root() + "/home/terminal").c_str()), -2);
}

TEST_F(LinuxEndToEnd, UnpluggedControllerLeavesTheListing) {
    ASSERT_EQ(Listing().substr(0, 2), "1 ");
    // This deletes the directory behind the class entry. The link in sys/class/tty stays and now
    // leads nowhere, so the listing has to cope with a dangling entry.
    tree_.Remove(std::string("sys/devices/") + kDevice);
    tree_.Remove("dev/ttyACM0");
    EXPECT_EQ(Listing(), "0 ");
}

TEST_F(LinuxEndToEnd, TheTraceFileSaysWhyAnOpenFailed) {
    const std::string trace = tree_.root() + "/trace.log";
    // The variable must be set before ResetTrace, since the next call after the reset reads it.
    setenv(kTraceVariable, trace.c_str(), 1);
    ResetTrace(); // read at the next call
    ASSERT_EQ(Listing().substr(0, 2), "1 ");
    // A second PosixSerial holds the node as another program would, so the Open below fails with
    // -1 and the trace must name EBUSY. Once the handle is given up, the same Open succeeds.
    PosixSerial otherProgram;
    SerialPortHandle held = otherProgram.Open(node_.c_str());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(Open("LNX00001", 115200, 5), -1);
    otherProgram.CloseHandleOnly(held);
    int h = Open("LNX00001", 115200, 5);
    ASSERT_GE(h, 0);
    char id[256] = {};
    EXPECT_EQ(GetId(h, id), 0);
    EXPECT_EQ(Close(h), 0);
    // The variable is cleared and the trace reset before the file is read, and so that later tests
    // do not go on tracing to a path inside this test's tree, which is deleted with the fixture.
    unsetenv(kTraceVariable);
    ResetTrace();
    std::ifstream in(trace);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_THAT(text, HasSubstr("rz740: refresh found=1 added=1 removed=0\n"));
    EXPECT_THAT(text, HasSubstr("rz740: open port=" + node_ + " failed: EBUSY (16)\n"));
    EXPECT_THAT(text, HasSubstr("rz740: exchange port=" + node_ + " command=\"IDN?\\r\" reply=\"Quorvane,RZ740,LNX00001,"));
}

} // namespace
} // namespace rz740::test
