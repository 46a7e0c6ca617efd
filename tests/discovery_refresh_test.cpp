// The refresh, the merge into the DeviceTable and the device listing.
#include <gtest/gtest.h>

#include "discovery/listing.h"
#include "discovery/refresh.h"
#include "support/discovery_fixture.h"
#include "transport/transport.h"

namespace rz740::test {
namespace {

// Follows devices through repeated refreshes of a virtual machine: the stages collect records in
// FreshTable, the merge carries them into the lasting DeviceTable, and the listing is written from
// that. Controller and Unplug change the machine between refreshes, after which the tests compare
// entries, ids, open links and counted calls. Ids start at 0 in each test and are not given out
// again after a removal, so the order in which devices are first found decides the expected
// numbers. Serial ports are found before HID devices.
const std::string kP = kProduct;

class RefreshTest : public DiscoveryTest {
protected:
    // A controller on COMn with its scripted line.
    std::shared_ptr<ScriptedLine> Controller(const std::string& serial, const std::string& com) {
        // The machine and the test share this line: the test queues replies on it and reads from
        // it what was sent to the controller.
        auto line = std::make_shared<ScriptedLine>();
        vm.AddUsbSerialDevice({0xabcd, 0xef12, kMaker, kP, serial, com}, line);
        return line;
    }
    // Unplugs the USB device and the COM-port node of a port.
    void Unplug(const std::string& com) {
        for (std::size_t i = 0; i < vm.portNodes.size(); ++i) {
            // The parentheses belong to the search text, so that COM1 does not match the node of
            // COM11.
            if (vm.portNodes[i].friendlyName.find(Utf16("(" + com + ")")) == std::u16string::npos) continue;
            vm.portNodes.erase(vm.portNodes.begin() + static_cast<std::ptrdiff_t>(i));
            // The node and the port of the root hub are addressed by the same index. That fits
            // only while controllers are added before ports without USB data, as the tests do with
            // COM5 before COM1. Status 0 means that no device is connected.
            vm.hubs[Root()].ports[i].connectionStatus = 0;
        }
        vm.serial.Detach(com);
    }
};

// ---- The merge ----------------------------------------------------------------

TEST_F(RefreshTest, RefreshesInARowKeepTheTableAndItsIds) {
    Controller("AB12CD34", "COM5");
    vm.AddBuiltInPort("COM1");
    vm.AddHid("\\\\?\\hid#vid_0001&pid_0002#1", "M", "Pad", "S1");
    RefreshDevices();
    std::vector<Seen> first = SeenOf(DeviceTable());
    EXPECT_EQ(IdsOf(DeviceTable()), (std::vector<std::int32_t>{0, 1, 2}));
    RefreshDevices();
    EXPECT_EQ(SeenOf(DeviceTable()), first);
    EXPECT_EQ(IdsOf(DeviceTable()), (std::vector<std::int32_t>{0, 1, 2}));
    // Three ids were used by the first refresh and none by the second, so known devices did not
    // draw new numbers that were thrown away.
    EXPECT_EQ(NextDeviceId(), 3);
}

TEST_F(RefreshTest, FreshRecordsThatAreOneDeviceGiveOneEntry) {
    // The records are put into FreshTable by hand, without any enumeration, so that only the merge
    // is tested.
    FreshTable().clear();
    DeviceRecord a;
    a.kind = SerialPort;
    std::snprintf(a.serialNumber, sizeof a.serialNumber, "SN01");
    std::snprintf(a.product, sizeof a.product, "P");
    std::snprintf(a.port, sizeof a.port, "COM3");
    DeviceRecord b = a;
    std::snprintf(b.port, sizeof b.port, "COM4");
    // Both records have the same serial number and product and differ in the port alone. They
    // count as one device, and the first record's port, COM3, is kept.
    FreshTable() = {a, b};
    MergeFreshTable();
    ASSERT_EQ(DeviceTable().size(), 1u);
    EXPECT_EQ(DeviceTable()[0]->port(), "COM3");
}

// A controller moves from COM6 to COM9 while another device takes COM6: its
// entry follows it, with its id, and an open by its serial number reaches it.
TEST_F(RefreshTest, AKnownDeviceOnAnotherPortFollowsItsDeviceAndKeepsItsId) {
    std::shared_ptr<ScriptedLine> moving = Controller("MOVE0001", "COM6");
    RefreshDevices();
    // Only the name of the COM-port node changes; the USB device with its serial number stays as
    // it is. The controller was added first, so its node is number 0.
    vm.portNodes[0].friendlyName = u"USB Serial Device (COM9)";
    vm.serial.Attach("COM9", moving);
    // COM6 is taken again before the refresh. A merge that matched entries by port would give
    // entry 0 to this device.
    std::shared_ptr<ScriptedLine> other = Controller("OTHER001", "COM6");
    RefreshDevices();
    EXPECT_EQ(IdsOf(DeviceTable()), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(DeviceTable()[0]->port(), "COM9");

    // The result is the id of the entry, here 0, and not a plain success code.
    ASSERT_EQ(PortOpen("MOVE0001", kProduct, kMaker, 9600, 3), 0);
    moving->Reply("25.3\r>");
    char reply[256] = {};
    EXPECT_EQ(PortQuery(0, "TACT1?\r", reply, sizeof reply), 0);
    EXPECT_EQ(moving->writes.size(), 1u);
    EXPECT_TRUE(other->writes.empty()) << "the other device on the old port heard nothing";
}

// An open entry whose device moves has its link on the old port closed: that
// port no longer leads to the device, so nothing is sent there.
TEST_F(RefreshTest, AnOpenDeviceThatMovesHasItsOldLinkClosed) {
    std::shared_ptr<ScriptedLine> moving = Controller("MOVE0001", "COM6");
    // No refresh has run yet: the open misses, refreshes by itself and then finds the controller.
    ASSERT_EQ(PortOpen("MOVE0001", kProduct, kMaker, 9600, 3), 0);
    vm.portNodes[0].friendlyName = u"USB Serial Device (COM9)";
    vm.serial.Attach("COM9", moving);
    std::shared_ptr<ScriptedLine> other = Controller("OTHER001", "COM6");
    RefreshDevices();
    EXPECT_FALSE(DeviceTable()[0]->IsOpen());
    // The refresh has to close the handle itself; marking the entry as not open would leave the
    // old port occupied.
    EXPECT_EQ(vm.serial.OpenHandleCount(), 0u);
    char reply[256] = {};
    EXPECT_NE(PortQuery(0, "TACT1?\r", reply, sizeof reply), 0);
    EXPECT_TRUE(other->writes.empty());
    EXPECT_EQ(PortOpen("MOVE0001", kProduct, kMaker, 9600, 3), 0) << "opened again, on its new port";
    EXPECT_EQ(vm.serial.openedPaths.back(), "COM9");
}

TEST_F(RefreshTest, AnUnpluggedOpenControllerIsClosedAndRemovedAndComesBackWithANewId) {
    Controller("AB12CD34", "COM5");
    vm.AddBuiltInPort("COM1");
    RefreshDevices();
    std::int32_t id = PortOpen("AB12CD34", kProduct, kMaker, 9600, 3);
    ASSERT_EQ(id, 0);
    ASSERT_EQ(vm.serial.OpenHandleCount(), 1u);

    Unplug("COM5");
    RefreshDevices();
    EXPECT_EQ(SeenOf(DeviceTable()), std::vector<Seen>{SerialSeen("COM1")});
    EXPECT_EQ(vm.serial.OpenHandleCount(), 0u) << "the removed entry's port was closed";
    char reply[256] = {};
    // An id whose entry is gone gives -2 for a query or a send but -1 for a close.
    EXPECT_EQ(PortQuery(id, "TACT1?\r", reply, sizeof reply), -2);
    EXPECT_EQ(PortSend(id, "TACT1?\r"), -2);
    EXPECT_EQ(PortClose(id), -1);

    Controller("AB12CD34", "COM5");
    RefreshDevices();
    // Id 0 went with the removed entry and COM1 holds 1, so the returning controller is appended
    // behind COM1 with id 2.
    ASSERT_EQ(DeviceTable().size(), 2u);
    EXPECT_EQ(DeviceTable()[1]->id(), 2) << "a re-plugged device gets a new, higher id";
    EXPECT_EQ(PortOpen("AB12CD34", kProduct, kMaker, 9600, 3), 2);
}

TEST_F(RefreshTest, AnOpenEntryThatStaysKeepsItsLink) {
    Controller("AB12CD34", "COM5");
    RefreshDevices();
    // The time-out of 7 differs from the 3 used elsewhere, so finding it after the refresh shows
    // that the link is the one made here.
    ASSERT_EQ(PortOpen("AB12CD34", kProduct, kMaker, 9600, 7), 0);
    RefreshDevices();
    std::shared_ptr<Link> link = DeviceTable().at(0)->CurrentLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->timeoutSeconds, 7);
    EXPECT_NE(link->readBuffer, nullptr);
    EXPECT_EQ(vm.serial.OpenHandleCount(), 1u);
}

TEST_F(RefreshTest, AMissedPortOpenRunsExactlyOneRefresh) {
    // -2 says that the device was not found even after the refresh. Each of the three stages then
    // has exactly one call.
    EXPECT_EQ(PortOpen("AB12CD34", kProduct, kMaker, 9600, 3), -2);
    EXPECT_EQ(vm.calls["usb.OpenHostControllers"], 1);
    EXPECT_EQ(vm.calls["ports.OpenPresentPorts"], 1);
    EXPECT_EQ(vm.calls["hid.OpenInterfaces"], 1);
}

TEST_F(RefreshTest, AMissedPortOpenFindsADevicePluggedInSinceTheLastRefresh) {
    Controller("AB12CD34", "COM5");
    EXPECT_EQ(PortOpen("AB12CD34", kProduct, kMaker, 9600, 3), 0);
    EXPECT_EQ(vm.calls["usb.OpenHostControllers"], 1);
    // A device that is found but already open gives -1, distinct from the -2 for one that is not
    // found.
    EXPECT_EQ(PortOpen("AB12CD34", kProduct, kMaker, 9600, 3), -1) << "already open; no second refresh";
    EXPECT_EQ(vm.calls["usb.OpenHostControllers"], 1);
}

// ---- Failure of each stage ----------------------------------------------------

struct StageCase {
    const char* name;
    const char* failing;
    // The order matters: surviving entries keep their places, and new ones are appended.
    std::vector<Seen> after; // the DeviceTable after the failing refresh
    std::vector<std::int32_t> ids;
};
void PrintTo(const StageCase& c, std::ostream* os) { *os << c.name; }

class StageFailures : public RefreshTest, public ::testing::WithParamInterface<StageCase> {};

TEST_P(StageFailures, RemoveWhatTheStageWouldHaveReported) {
    Controller("AB12CD34", "COM5");
    vm.AddBuiltInPort("COM1");
    vm.AddHid("\\\\?\\hid#vid_0001&pid_0002#1", "M", "Pad", "S1");
    // A complete refresh first gives the controller id 0, COM1 id 1 and the HID device id 2. The
    // failure set afterwards therefore acts on a filled table.
    RefreshDevices();
    vm.Fail(GetParam().failing);
    RefreshDevices();
    EXPECT_EQ(SeenOf(DeviceTable()), GetParam().after);
    EXPECT_EQ(IdsOf(DeviceTable()), GetParam().ids);
}

// Objects of one source file are initialised in the order of their definition, so this has to stay
// below kP.
const Seen kCtl = SerialSeen("COM5", "abcd", "ef12", kMaker, kP, "AB12CD34");
const Seen kHid = Seen{HidDevice, "0001", "0002", "M", "Pad", "S1", "\\\\?\\hid#vid_0001&pid_0002#1"};

// Without the hub walk COM5 is still found, but as a bare port without serial number or USB ids.
// That is a different device to the merge: entry 0 is removed and COM5 is appended with id 3. When
// the conversion of texts fails, no stage can record anything and the table ends up empty.
INSTANTIATE_TEST_SUITE_P(
    Discovery, StageFailures,
    ::testing::Values(StageCase{"SerialPorts", "ports.OpenPresentPorts", {kHid}, {2}},
                      StageCase{"HubWalk", "usb.OpenHostControllers", {SerialSeen("COM1"), kHid, SerialSeen("COM5")}, {1, 2, 3}},
                      StageCase{"Hid", "hid.OpenInterfaces", {kCtl, SerialSeen("COM1")}, {0, 1}},
                      StageCase{"Text", "text.ToAnsi", {}, {}}),
    ::testing::PrintToStringParamName());

// Every operation of the machine failing in turn: the refresh ends, nothing leaks,
// no handle is used after it was closed or before it was opened.
class EveryOperationFailing : public RefreshTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(EveryOperationFailing, LeavesNoHandleOpen) {
    Controller("AB12CD34", "COM5");
    // A second hub with a device on it makes the walk go down one level, so that operations fail
    // there as well.
    std::size_t hub = vm.AddHubOnPort(Root());
    vm.AddUsbDevice(hub, VirtualMachine::MakeUsbDevice(1, 2, "M", "P", "S"));
    vm.AddBuiltInPort("COM1");
    vm.AddHid("\\\\?\\hid#vid_0001&pid_0002#1", "M", "Pad", "S1");
    RefreshDevices();
    // The link is opened before the failure is set, so the refresh also has to deal with an open
    // entry.
    ASSERT_EQ(PortOpen("AB12CD34", kProduct, kMaker, 9600, 3), 0);
    vm.Fail(GetParam());
    RefreshDevices();
    // The controller is the first entry as long as it survives. If the failing operation removed
    // it, its link must be closed too and no handle may remain; otherwise exactly the link's
    // handle is left. The test for an empty table has to come before the access to entry 0.
    std::size_t linkHandles = DeviceTable().empty() || !DeviceTable()[0]->IsOpen() ? 0 : 1;
    EXPECT_EQ(vm.OpenHandleCount(), linkHandles);
}

INSTANTIATE_TEST_SUITE_P(Discovery, EveryOperationFailing, ::testing::ValuesIn(VirtualMachine::OperationNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "usb.OpenHostControllers" becomes "usb_OpenHostControllers".
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '.') c = '_';
                             return name;
                         });

// ---- The listing --------------------------------------------------------------

TEST_F(RefreshTest, TheListingNamesEachSerialPortAndItsDetails) {
    Controller("AB12CD34", "COM5");
    vm.AddBuiltInPort("COM1");
    vm.AddHid("\\\\?\\hid#vid_0001&pid_0002#1", "M", "Pad", "S1");
    std::int32_t count = 0;
    // An entry is the name, a comma and six fields divided by '&': two ids, product, maker, port
    // and kind. A port without USB data is named by its port and keeps its four empty fields, so
    // the positions stay the same for a reader.
    EXPECT_EQ(Listing(4096, SerialPort, &count),
              "AB12CD34,abcd&ef12&RZ740 Temperature Controller&Quorvane&COM5&COM,COM1,&&&&COM1&COM");
    EXPECT_EQ(count, 2);
}

// A filter of one kind lists that kind only; the filter for every kind is no kind of its own.
TEST_F(RefreshTest, AKindFilterListsThatKindOnly) {
    Controller("AB12CD34", "COM5");
    vm.AddBuiltInPort("COM1");
    vm.AddHid("\\\\?\\hid#vid_0001&pid_0002#1", "M", "Pad", "S1");
    // The any-kind filter counts all three entries. The USB device behind COM5 has no entry of its
    // own; it only lends its data to the port, so the filter for that kind gives 0.
    const std::pair<std::int32_t, std::int32_t> filters[] = {{kAnyKind, 3}, {SerialPort, 2}, {HidDevice, 1}, {UsbDevice, 0}};
    for (const auto& [filter, listed] : filters) {
        std::int32_t count = -1;
        Listing(4096, filter, &count);
        EXPECT_EQ(count, listed) << "filter " << filter;
    }
}

TEST_F(RefreshTest, EveryKindListsHidDevicesWithoutSeparatorsInTheirPath) {
    vm.AddHid("\\\\?\\hid#vid_0001&pid_0002#1,2", "M", "Pad", std::nullopt);
    std::int32_t count = 0;
    // Without a serial number the path serves as the name, and its '&' and ',' turn into '-'
    // there. The port field between maker and kind stays empty for a HID device.
    EXPECT_EQ(Listing(4096, kAnyKind, &count), "\\\\?\\hid#vid_0001-pid_0002#1-2,0001&0002&Pad&M&&HID");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(DeviceTable()[0]->port(), "\\\\?\\hid#vid_0001&pid_0002#1,2") << "the path itself stays unchanged";
}

struct SizeCase {
    const char* name;
    // The size includes the terminator, so a text of 35 characters needs 36.
    int size;
    const char* text;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class ListingSizes : public RefreshTest, public ::testing::WithParamInterface<SizeCase> {};

// "COM1,&&&&COM1&COM,COM2,&&&&COM2&COM" is 35 characters.
TEST_P(ListingSizes, CutTheTextButCountEveryEntry) {
    vm.AddBuiltInPort("COM1");
    vm.AddBuiltInPort("COM2");
    // The buffer is filled with zeros and is larger than any size tested. With a size of 0 or less
    // nothing may be written, and it still reads as an empty text.
    std::vector<char> buffer(64, '\0');
    EXPECT_EQ(BuildListing(buffer.data(), GetParam().size, SerialPort), 2);
    EXPECT_STREQ(buffer.data(), GetParam().text);
}

// Size 10 leaves room for 9 characters, "COM1,&&&&", so the cut may fall in the middle of an
// entry. At 35 just the last letter is lost.
INSTANTIATE_TEST_SUITE_P(Discovery, ListingSizes,
                         ::testing::Values(SizeCase{"Negative", -1, ""}, SizeCase{"Zero", 0, ""}, SizeCase{"One", 1, ""},
                                           SizeCase{"Ten", 10, "COM1,&&&&"},
                                           SizeCase{"ExactLength", 35, "COM1,&&&&COM1&COM,COM2,&&&&COM2&CO"},
                                           SizeCase{"OneMore", 36, "COM1,&&&&COM1&COM,COM2,&&&&COM2&COM"},
                                           SizeCase{"Larger", 64, "COM1,&&&&COM1&COM,COM2,&&&&COM2&COM"}),
                         ::testing::PrintToStringParamName());

TEST_F(RefreshTest, NothingAttachedListsNothing) {
    char buffer[8] = {};
    EXPECT_EQ(BuildListing(buffer, sizeof buffer, SerialPort), 0);
    // All eight bytes are compared, not just the text up to the first terminator.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(8, '\0'));
}

TEST_F(RefreshTest, ShortSerialNumbersAreListedAsThePort) {
    // Four characters are enough for a serial number to be shown; with three, the port takes its
    // place.
    Controller("AB12", "COM5");
    Controller("AB1", "COM6");
    EXPECT_EQ(Listing(),
              "AB12,abcd&ef12&RZ740 Temperature Controller&Quorvane&COM5&COM,"
              "COM6,abcd&ef12&RZ740 Temperature Controller&Quorvane&COM6&COM");
    EXPECT_EQ(DeviceTable()[1]->name(), "COM6") << "the device is named by its port";
}

struct ShortSerialCase {
    const char* name;
    const char* serial; // nullptr: a bare built-in port without USB data
};
void PrintTo(const ShortSerialCase& c, std::ostream* os) { *os << c.name; }

class ShortSerials : public RefreshTest, public ::testing::WithParamInterface<ShortSerialCase> {};

// The listing's substitution of the port does not change the device: its id
// and its open port survive every listing and refresh.
TEST_P(ShortSerials, KeepTheirIdAndOpenPortThroughEveryListing) {
    std::shared_ptr<ScriptedLine> line = std::make_shared<ScriptedLine>();
    if (GetParam().serial) vm.AddUsbSerialDevice({0xabcd, 0xef12, kMaker, kP, GetParam().serial, "COM6"}, line);
    else vm.AddBuiltInPort("COM6", line);
    Listing();
    // An open compares product and maker as well as the name, so a port without USB data is asked
    // for with empty texts.
    const char* product = GetParam().serial ? kProduct : "";
    const char* maker = GetParam().serial ? kMaker : "";
    ASSERT_EQ(PortOpen("COM6", product, maker, 9600, 3), 0);
    // Listings and plain refreshes alternate, so a substituted name that found its way into the
    // table would meet the real serial number in the next merge.
    for (int i = 0; i < 3; ++i) {
        Listing();
        RefreshDevices();
    }
    EXPECT_EQ(IdsOf(DeviceTable()), (std::vector<std::int32_t>{0}));
    // The next id is still 1: the entry was not removed and added again at any point along the
    // way.
    EXPECT_EQ(NextDeviceId(), 1);
    EXPECT_TRUE(DeviceTable()[0]->IsOpen());
    line->Reply("1\r>");
    char reply[256] = {};
    // A real exchange shows that the port behind the entry still works, beyond the flag that says
    // it is open.
    EXPECT_EQ(PortQuery(0, "TACT1?\r", reply, sizeof reply), 0);
    EXPECT_STREQ(reply, "1\r>");
}

INSTANTIATE_TEST_SUITE_P(Discovery, ShortSerials,
                         ::testing::Values(ShortSerialCase{"ThreeCharacters", "AB1"}, ShortSerialCase{"OneCharacter", "7"},
                                           ShortSerialCase{"Empty", ""}, ShortSerialCase{"BarePort", nullptr}),
                         ::testing::PrintToStringParamName());

// A short serial number stays the device's identity: another device with a
// short serial number on the same port later is a new device.
TEST_F(RefreshTest, AnotherShortSerialNumberOnTheSamePortIsANewDevice) {
    Controller("AB1", "COM6");
    Listing();
    Unplug("COM6");
    Controller("XY2", "COM6");
    Listing();
    // Both devices are listed as COM6. Had the merge compared the listed names, the second one
    // would have kept id 0.
    EXPECT_EQ(IdsOf(DeviceTable()), (std::vector<std::int32_t>{1}));
}

} // namespace
} // namespace rz740::test
