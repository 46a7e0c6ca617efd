// The HID enumeration on virtual HID interfaces.
#include <gtest/gtest.h>

#include <algorithm>

#include "discovery/hid_devices.h"
#include "discovery/refresh.h"
#include "support/discovery_fixture.h"

namespace rz740::test {
namespace {

// Runs the HID enumeration on virtual interfaces and compares the records, the returned count and
// the paths that were opened. Enumerate empties the shared FreshTable, runs the enumeration and
// reads the records back, while Opened searches the machine's log of opened paths. The skip suite
// puts one unusable interface before a good one, and the last test goes through a whole refresh to
// reach the merge.
Seen Hid(const std::string& path, const std::string& vid, const std::string& pid, const std::string& m = "",
         const std::string& p = "", const std::string& s = "") {
    return Seen{HidDevice, vid, pid, m, p, s, path};
}

class HidTest : public DiscoveryTest {
protected:
    std::vector<Seen> Enumerate(int* count = nullptr) {
        // Without this, records of an earlier call in the same test would be compared too.
        FreshTable().clear();
        int n = EnumerateHidDevices();
        if (count) *count = n;
        return SeenOf(FreshTable());
    }
    bool Opened(const std::string& path) {
        return std::count(vm.hidOpened.begin(), vm.hidOpened.end(), Utf16(path)) > 0;
    }
};

const std::string kMouse = "\\\\?\\hid#vid_046d&pid_c077#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

TEST_F(HidTest, RecordsEachOpenableDeviceWithItsSanitizedStrings) {
    vm.AddHid(kMouse, "Acme, Inc. & Co", "Mouse", "M-01");
    // Upper-case markers and digits in the path are accepted, and the ids come out in lower case.
    // Absent strings give empty fields and do not cost the device its record.
    vm.AddHid("\\\\?\\HID#VID_ABCD&PID_EF12#x", std::nullopt, std::nullopt, std::nullopt);
    int count = 0;
    EXPECT_EQ(Enumerate(&count), (std::vector<Seen>{Hid(kMouse, "046d", "c077", "Acme- Inc. - Co", "Mouse", "M-01"),
                                                   Hid("\\\\?\\HID#VID_ABCD&PID_EF12#x", "abcd", "ef12")}));
    EXPECT_EQ(count, 2);
}

TEST_F(HidTest, KeyboardsAreNeverOpened) {
    vm.AddHid("\\\\?\\hid#keyboard#1", "K", "Keyboard", "K1").setupClass = kVirtualKeyboardClass;
    vm.AddHid(kMouse, "M", "Mouse", "");
    EXPECT_EQ(Enumerate(), std::vector<Seen>{Hid(kMouse, "046d", "c077", "M", "Mouse")});
    // A missing record would also result from opening the keyboard and then dropping it, so the
    // log of opened paths is checked as well.
    EXPECT_FALSE(Opened("\\\\?\\hid#keyboard#1"));
}

TEST_F(HidTest, OnlyTheFirst64IndicesAreExaminedAndAGapDoesNotEndTheWalk) {
    for (std::uint32_t i = 0; i < 70; ++i) {
        if (i == 5) continue;
        vm.AddHid("\\\\?\\hid#dev" + std::to_string(i)).index = i;
    }
    int count = 0;
    std::vector<Seen> seen = Enumerate(&count);
    // Indices 0 to 63 are 64 places, less the gap at 5. Devices 64 to 69 lie beyond the limit.
    EXPECT_EQ(count, 63);
    EXPECT_EQ(seen.back().port, "\\\\?\\hid#dev63");
    EXPECT_TRUE(Opened("\\\\?\\hid#dev6"));
    EXPECT_FALSE(Opened("\\\\?\\hid#dev64"));
    // The count matches the 64 indices with the gap included: the limit applies to indices and not
    // to devices found.
    EXPECT_EQ(vm.calls["hid.InterfaceDetail"], 64);
}

struct HidSkipCase {
    const char* name;
    std::function<void(VirtualHidInterface&)> shape;
    // Whether the skipped interface gets opened before it is given up. Only a refused open gets
    // that far; the other cases are ruled out beforehand.
    bool opened;
};
void PrintTo(const HidSkipCase& c, std::ostream* os) { *os << c.name; }

class HidSkips : public HidTest, public ::testing::WithParamInterface<HidSkipCase> {};

TEST_P(HidSkips, LeaveOutOneDeviceAndGoOn) {
    // The unusable interface comes first, so the record of the mouse proves that the walk went on
    // after it.
    GetParam().shape(vm.AddHid("\\\\?\\hid#first", "A", "B", "C"));
    vm.AddHid(kMouse, "M", "Mouse", "S1");
    EXPECT_EQ(Enumerate(), std::vector<Seen>{Hid(kMouse, "046d", "c077", "M", "Mouse", "S1")});
    // The first opened path is compared with the mouse and not with "first", because one case
    // replaces the path of the shaped interface.
    EXPECT_EQ(!vm.hidOpened.empty() && vm.hidOpened.front() != Utf16(kMouse), GetParam().opened);
}

// The over-long path has 8 characters of prefix and 247 of filling, 255 in all, one more than the
// longest path that is stored.
INSTANTIATE_TEST_SUITE_P(
    Discovery, HidSkips,
    ::testing::Values(HidSkipCase{"RefusesToOpen", [](VirtualHidInterface& h) { h.refuseOpen = true; }, true},
                      HidSkipCase{"DetailFails", [](VirtualHidInterface& h) { h.failDetail = true; }, false},
                      HidSkipCase{"Keyboard", [](VirtualHidInterface& h) { h.setupClass = kVirtualKeyboardClass; }, false},
                      HidSkipCase{"PathOneTooLong",
                                  [](VirtualHidInterface& h) { h.path = Utf16("\\\\?\\hid#" + std::string(247, 'x')); },
                                  false}),
    ::testing::PrintToStringParamName());

TEST_F(HidTest, APathThatJustFitsIsStoredWhole) {
    // The part before the filling is 26 characters long, which makes 254 in total.
    std::string path = "\\\\?\\hid#vid_0001&pid_0002#" + std::string(254 - 26, 'y');
    ASSERT_EQ(path.size(), 254u);
    vm.AddHid(path);
    EXPECT_EQ(Enumerate(), std::vector<Seen>{Hid(path, "0001", "0002")});
}

TEST_F(HidTest, APathWithoutTheMarkersGivesNoIds) {
    vm.AddHid("\\\\?\\hid#vidpid#1");
    // Here the markers are present but followed by too few digits, and this too leaves both ids
    // empty.
    vm.AddHid("\\\\?\\hid#vid_12&pid_3");
    EXPECT_EQ(Enumerate(), (std::vector<Seen>{Hid("\\\\?\\hid#vidpid#1", "", ""), Hid("\\\\?\\hid#vid_12&pid_3", "", "")}));
}

TEST_F(HidTest, NoInterfaceSetAddsNothing) {
    vm.AddHid(kMouse);
    vm.Fail("hid.OpenInterfaces");
    // Starts at -1 so that the expected 0 can only come from the enumeration.
    int count = -1;
    EXPECT_TRUE(Enumerate(&count).empty());
    EXPECT_EQ(count, 0);
}

TEST_F(HidTest, StringsThatFailLeaveTheirFieldsEmpty) {
    vm.AddHid(kMouse, "M", "Mouse", "S1");
    vm.Fail("hid.ReadString");
    // The ids are still there because they are taken from the path and not from the strings that
    // failed.
    EXPECT_EQ(Enumerate(), std::vector<Seen>{Hid(kMouse, "046d", "c077")});
}

TEST_F(HidTest, InterfacesOfOneDeviceMergeIntoOneEntryUnlessTheyLackASerialNumber) {
    vm.AddHid("\\\\?\\hid#vid_0001&pid_0002&mi_00#a", "M", "Pad", "S1");
    vm.AddHid("\\\\?\\hid#vid_0001&pid_0002&mi_01#b", "M", "Pad", "S1");
    vm.AddHid("\\\\?\\hid#vid_0003&pid_0004&mi_00#c", "M", "Stick", std::nullopt);
    vm.AddHid("\\\\?\\hid#vid_0003&pid_0004&mi_01#d", "M", "Stick", std::nullopt);
    // The merge happens only in a refresh. Of the two interfaces with serial number S1 the first
    // one's path is kept; the two without a serial number cannot be shown to be one device and
    // stay apart.
    RefreshDevices();
    std::vector<std::string> ports;
    for (const Seen& s : SeenOf(DeviceTable())) ports.push_back(s.port);
    EXPECT_EQ(ports, (std::vector<std::string>{"\\\\?\\hid#vid_0001&pid_0002&mi_00#a", "\\\\?\\hid#vid_0003&pid_0004&mi_00#c",
                                               "\\\\?\\hid#vid_0003&pid_0004&mi_01#d"}));
}

} // namespace
} // namespace rz740::test
