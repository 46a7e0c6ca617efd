// The USB hub walk on small virtual machines.
#include <gtest/gtest.h>

#include <functional>

#include "discovery/usb_walk.h"
#include "support/discovery_fixture.h"

namespace rz740::test {
namespace {

// Builds small virtual machines out of host controllers, hubs and ports, walks them, and compares
// the records found, in their order, with the expected ones. The fixture's vm is the shared state:
// a test fills it through Root, AddHubOnPort and AddUsbDevice, bends it where needed, and calls
// Walk only after that, because the walk sees the machine as it then stands. Device makes what is
// plugged in and Usb the record expected for it. The parameterized suites hold tables whose shape
// functions disturb an otherwise good setup, so a failing row points at one rule.
Seen Usb(const std::string& vid, const std::string& pid, const std::string& m = "", const std::string& p = "",
         const std::string& s = "") {
    // The last field is empty in every record expected here.
    return Seen{UsbDevice, vid, pid, m, p, s, ""};
}

// The default texts M, P and S are what many tests expect back, so changing them means changing
// those expectations too. The strings sit at positions 0 to 2 of the device's list and are
// requested under indices 1 to 3: manufacturer, product, serial number.
VirtualUsbDevice Device(std::uint16_t vid, std::uint16_t pid, const std::string& m = "M", const std::string& p = "P",
                        const std::string& s = "S") {
    return VirtualMachine::MakeUsbDevice(vid, pid, m, p, s);
}

// ---- What one device's record holds -------------------------------------------

struct DeviceCase {
    // Becomes the end of the test's name through PrintTo, so it must be unique in the suite and
    // hold nothing but letters, digits and underscores.
    const char* name;
    // Changes the good device before it is plugged in; an empty function leaves it as it is.
    std::function<void(VirtualUsbDevice&)> shape;
    Seen expected;
};
// PrintToStringParamName builds the test name from this output. Without it GoogleTest would print
// the raw bytes of the struct, which is no valid name.
void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

class UsbDeviceRecords : public DiscoveryTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(UsbDeviceRecords, HoldTheIdsAndTheEnglishStrings) {
    VirtualUsbDevice device = Device(0xabcd, 0xef12, "Quorvane", "RZ740 Temperature Controller", "AB12CD34");
    // The shape has to run before AddUsbDevice, so that the machine is given the changed device.
    GetParam().shape(device);
    vm.AddUsbDevice(Root(), device);
    EXPECT_EQ(Walk(), std::vector<Seen>{GetParam().expected});
}

// Has to equal the product text the test above gives its device, because rows that leave the
// product alone expect it back unchanged.
const std::string kP = "RZ740 Temperature Controller";

// A string that cannot be had leaves its own field empty and does not cost the record its ids or
// the other strings. Ids are written as four lower-case hex digits, so 10 becomes 000a and 255
// becomes 00ff. Without a language list that names 0x0409 all three texts are empty. The longest
// string has 126 characters: 126 * 2 bytes plus the 2 bytes of length and type make 254, the
// largest even value a length byte can hold.
INSTANTIATE_TEST_SUITE_P(
    Discovery, UsbDeviceRecords,
    ::testing::Values(
        DeviceCase{"AllThree", [](VirtualUsbDevice&) {}, Usb("abcd", "ef12", "Quorvane", kP, "AB12CD34")},
        DeviceCase{"IdsWithLeadingZeros",
                   [](VirtualUsbDevice& d) { d.descriptor.idVendor = 10, d.descriptor.idProduct = 255; },
                   Usb("000a", "00ff", "Quorvane", kP, "AB12CD34")},
        DeviceCase{"NoSerialNumberIndex", [](VirtualUsbDevice& d) { d.descriptor.iSerialNumber = 0; },
                   Usb("abcd", "ef12", "Quorvane", kP, "")},
        DeviceCase{"OnlyOtherLanguages",
                   [](VirtualUsbDevice& d) {
                       // Neither entry is 0x0409, so the expected record carries the ids and no
                       // text.
                       d.languages = {0x0407, 0x040C};
                       // The strings move to a listed language as well, so the device does have
                       // texts, just none in English.
                       for (auto& s : d.strings) s.language = 0x0407;
                   },
                   Usb("abcd", "ef12")},
        DeviceCase{"EnglishAfterAnotherLanguage", [](VirtualUsbDevice& d) { d.languages = {0x0407, 0x0409}; },
                   Usb("abcd", "ef12", "Quorvane", kP, "AB12CD34")},
        DeviceCase{"NoLanguageList", [](VirtualUsbDevice& d) { d.answersLanguageList = false; }, Usb("abcd", "ef12")},
        DeviceCase{"EmptyLanguageList", [](VirtualUsbDevice& d) { d.languages = {}; }, Usb("abcd", "ef12")},
        DeviceCase{"ManufacturerIndexEqualsProductIndex",
                   [](VirtualUsbDevice& d) { d.descriptor.iProduct = d.descriptor.iManufacturer; },
                   Usb("abcd", "ef12", "Quorvane", "", "AB12CD34")},
        DeviceCase{"SeparatorsSanitized",
                   [](VirtualUsbDevice& d) { d.strings[1].text = u"Probe, Mk2 & more"; },
                   Usb("abcd", "ef12", "Quorvane", "Probe- Mk2 - more", "AB12CD34")},
        DeviceCase{"NonAsciiBecomesQuestionMarks", [](VirtualUsbDevice& d) { d.strings[0].text = u"Qu\u00f6rvane"; },
                   Usb("abcd", "ef12", "Qu?rvane", kP, "AB12CD34")},
        DeviceCase{"TextEndsAtNul", [](VirtualUsbDevice& d) { d.strings[2].text = std::u16string(u"AB\0CD", 5); },
                   Usb("abcd", "ef12", "Quorvane", kP, "AB")},
        DeviceCase{"OneStringRequestFails", [](VirtualUsbDevice& d) { d.failingIndices = {2}; },
                   Usb("abcd", "ef12", "Quorvane", "", "AB12CD34")},
        DeviceCase{"StringMissingForItsIndex", [](VirtualUsbDevice& d) { d.strings.pop_back(); },
                   Usb("abcd", "ef12", "Quorvane", kP, "")},
        DeviceCase{"LongestStringFits", [](VirtualUsbDevice& d) { d.strings[1].text = std::u16string(126, u'x'); },
                   Usb("abcd", "ef12", "Quorvane", std::string(126, 'x'), "AB12CD34")}),
    ::testing::PrintToStringParamName());

// The language list is worked through entry by entry without dropping duplicates, and a later
// answer overwrites an earlier one.
TEST_F(DiscoveryTest, EnglishListedTwiceFetchesEachStringTwiceAndKeepsTheSecond) {
    VirtualUsbDevice device = Device(0xabcd, 0xef12, "First", "P", "S");
    device.languages = {0x0409, 0x0409};
    // The second request for index 1 answers differently: it must win.
    vm.AddUsbDevice(Root(), device);
    // Refers to the device inside the machine, on the first port of the root hub, so the answer
    // added below reaches the walk although the device is already plugged in.
    VirtualUsbDevice& stored = *vm.hubs[Root()].ports[0].device;
    // A string descriptor written by hand: length 12, type 3, then five UTF-16 units with the low
    // byte first. 2 + 5 * 2 = 12, which is why the text stops at "Secon".
    stored.rawAnswers.push_back({1, 0x0409, {12, 3, 'S', 0, 'e', 0, 'c', 0, 'o', 0, 'n', 0}, -1});
    EXPECT_EQ(Walk(), std::vector<Seen>{Usb("abcd", "ef12", "Secon", "P", "S")});
    int manufacturerRequests = 0;
    // The comparison adds 1 for a request for the manufacturer string and 0 for another one.
    for (const VirtualStringRequest& r : vm.stringRequests) manufacturerRequests += r.index == 1;
    EXPECT_EQ(manufacturerRequests, 2);
    // One request for the language list, then three strings for each of the two entries: 1 + 2 * 3
    // = 7.
    EXPECT_EQ(vm.stringRequests.size(), 1u + 2 * 3);
}

TEST_F(DiscoveryTest, OtherLanguagesAreNeverAskedFor) {
    VirtualUsbDevice device = Device(0xabcd, 0xef12);
    // English stands between two other languages, so neither taking the first entry nor taking the
    // last one would pass.
    device.languages = {0x0407, 0x0409, 0x0411};
    vm.AddUsbDevice(Root(), device);
    Walk();
    // An assertion that ends the test, because the lines below index the requests 0 to 3.
    ASSERT_EQ(vm.stringRequests.size(), 4u);
    // Index 0 with language 0 asks for the list of languages itself, which has to be known before
    // a string can be requested.
    EXPECT_EQ(vm.stringRequests[0].index, 0);
    EXPECT_EQ(vm.stringRequests[0].language, 0);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(vm.stringRequests[i].language, 0x0409);
}

// ---- Validation of a returned string descriptor -------------------------------

struct AnswerCase {
    const char* name;
    // The descriptor as the device sends it: its length, its type, then the text in UTF-16 with
    // the low byte first.
    std::vector<std::uint8_t> bytes;
    // Counts the 12 bytes of the request in front of the descriptor too, so six descriptor bytes
    // are reported as 18. An explicit value lets the count disagree with the bytes.
    std::int64_t bytesReturned; // -1: 12 + bytes.size()
    const char* serial;         // what the record gets
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class StringAnswers : public DiscoveryTest, public ::testing::WithParamInterface<AnswerCase> {};

// Just the serial number, index 3, gets the special answer. Manufacturer and product stay good,
// which shows that a refused descriptor does not spoil its neighbours.
TEST_P(StringAnswers, AreTakenOnlyWhenWhole) {
    VirtualUsbDevice device = Device(0xabcd, 0xef12, "M", "P", "S");
    device.rawAnswers.push_back({3, 0x0409, GetParam().bytes, GetParam().bytesReturned});
    vm.AddUsbDevice(Root(), device);
    EXPECT_EQ(Walk(), std::vector<Seen>{Usb("abcd", "ef12", "M", "P", GetParam().serial)});
}

// An answer counts when the bytes behind the request equal the length byte, the type is 3 and the
// length is even. "Whole" reports 18, and 18 - 12 = 6 matches its length byte, leaving (6 - 2) / 2
// = 2 characters. A length byte of 8 or 4 for the same six bytes is refused, so a mismatch in
// either direction counts. EmptyText and LongestDescriptor also expect an empty text, though their
// lengths agree: the first has no characters.
INSTANTIATE_TEST_SUITE_P(
    Discovery, StringAnswers,
    ::testing::Values(AnswerCase{"Whole", {6, 3, 'A', 0, 'B', 0}, -1, "AB"},
                      AnswerCase{"EmptyText", {2, 3}, -1, ""},
                      AnswerCase{"WrongType", {6, 2, 'A', 0, 'B', 0}, -1, ""},
                      AnswerCase{"OddLength", {5, 3, 'A', 0, 'B'}, -1, ""},
                      AnswerCase{"LengthLongerThanReturned", {8, 3, 'A', 0, 'B', 0}, -1, ""},
                      AnswerCase{"LengthShorterThanReturned", {4, 3, 'A', 0, 'B', 0}, -1, ""},
                      AnswerCase{"OnlyTheRequestReturned", {}, 12, ""},
                      AnswerCase{"OneByteBehindTheRequest", {1}, 13, ""},
                      AnswerCase{"FewerBytesThanTheRequest", {2, 3}, 3, ""},
                      AnswerCase{"NothingReturned", {2, 3}, 0, ""},
                      AnswerCase{"ZeroLength", {0, 3}, 14, ""},
                      AnswerCase{"LongestDescriptor", std::vector<std::uint8_t>{254, 3}, 12 + 254, ""}),
    ::testing::PrintToStringParamName());

TEST(DiscoveryUsb, ValidationNeverTrustsTheLengthByte) {
    // Value initialization zeroes the buffer, so the bytes behind the two set below are known.
    UsbDescriptorAnswer answer{};
    answer.data[0] = 254;
    answer.data[1] = 3;
    // This length counts the descriptor alone, without the 12 request bytes, and so can be
    // compared with the length byte directly.
    answer.length = 254;
    EXPECT_TRUE(IsValidStringDescriptor(answer));
    answer.length = 0xFFFFFFFFu; // a count far past the buffer
    EXPECT_FALSE(IsValidStringDescriptor(answer));
    // One byte cannot hold both the length and the type, so the check has to fail whatever the
    // buffer still contains.
    answer.length = 1;
    EXPECT_FALSE(IsValidStringDescriptor(answer));
}

// ---- The shape of the tree ----------------------------------------------------

TEST_F(DiscoveryTest, AHubIsWalkedBeforeTheNextPortOfItsParent) {
    std::size_t root = Root();
    vm.AddUsbDevice(root, Device(0x0001, 0x0001));
    std::size_t hub = vm.AddHubOnPort(root);
    // Plugged into the root before the inner hub gets its devices, so the order of building
    // differs from the order of the walk expected below.
    vm.AddUsbDevice(root, Device(0x0003, 0x0003));
    vm.AddUsbDevice(hub, Device(0x0002, 0x0001));
    std::size_t inner = vm.AddHubOnPort(hub);
    vm.AddUsbDevice(hub, Device(0x0002, 0x0003));
    vm.AddUsbDevice(inner, Device(0x0002, 0x0002));
    std::vector<std::string> order;
    for (const Seen& s : Walk()) order.push_back(s.vendorId + ":" + s.productId);
    // Depth first, ports in order: root port 1 gives 0001, root port 2 is the hub with 0002:0001,
    // then the inner hub's 0002:0002, then 0002:0003, and only then comes root port 3 with 0003.
    EXPECT_EQ(order, (std::vector<std::string>{"0001:0001", "0002:0001", "0002:0002", "0002:0003", "0003:0003"}));
}

TEST_F(DiscoveryTest, ControllersAreWalkedInTheirOrder) {
    std::size_t first = Root();
    std::size_t second = vm.AddHostController();
    // The second controller is filled first, so the result can follow the order of the controllers
    // but not that of plugging in.
    vm.AddUsbDevice(second, Device(0x0002, 0x0002));
    vm.AddUsbDevice(first, Device(0x0001, 0x0001));
    std::vector<Seen> walked = Walk();
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_EQ(walked[0].vendorId, "0001");
    EXPECT_EQ(walked[1].vendorId, "0002");
}

TEST_F(DiscoveryTest, HubsNestedBeyondTheBusLimitAreStillWalked) {
    std::size_t hub = Root();
    // Ten hubs in a chain below the root hub, more than the five that USB allows between the root
    // and a device. The walk's depth bound must leave room for them.
    for (int depth = 0; depth < 10; ++depth) hub = vm.AddHubOnPort(hub);
    vm.AddUsbDevice(hub, Device(0x0abc, 0x0def));
    EXPECT_EQ(Walk(), std::vector<Seen>{Usb("0abc", "0def", "M", "P", "S")});
}

TEST_F(DiscoveryTest, AHubThatNamesItsAncestorEndsTheDescent) {
    std::size_t root = Root();
    std::size_t hub = vm.AddHubOnPort(root);
    vm.AddUsbDevice(hub, Device(0x0001, 0x0002));
    // The new port has no device of its own, just a hub name. Following it leads from the root to
    // the hub and back again, and each round meets the same device once more.
    vm.AddPort(hub).hubName = vm.hubs[root].name; // a cycle back to the root hub
    std::vector<Seen> walked = Walk();
    ASSERT_FALSE(walked.empty());
    // An upper bound and not an exact count, since just one of the two hubs in each round has a
    // device to record.
    EXPECT_LE(walked.size(), static_cast<std::size_t>(kMaxHubDepth) + 1) << "the descent stops at the depth bound";
    // Cutting the descent short must still close every handle opened on the way down.
    EXPECT_EQ(vm.OpenHandleCount(), 0u);
}

struct PortCase {
    const char* name;
    std::function<void(VirtualHubPort&)> shape;
    // Whether the first port's device appears. The second port's device is expected in every case.
    bool recorded;
};
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class HubPorts : public DiscoveryTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(HubPorts, RecordOnlyConnectedDevicesAndGoOnWithTheNextPort) {
    std::size_t root = Root();
    // The shape works on the port that AddUsbDevice returns, at once and before another port is
    // added.
    GetParam().shape(vm.AddUsbDevice(root, Device(0x0001, 0x0001)));
    vm.AddUsbDevice(root, Device(0x0002, 0x0002));
    std::vector<Seen> expected;
    if (GetParam().recorded) expected.push_back(Usb("0001", "0001", "M", "P", "S"));
    expected.push_back(Usb("0002", "0002", "M", "P", "S"));
    EXPECT_EQ(Walk(), expected);
}

// A port counts when one of the two connection requests answers and the status says that a device
// is connected; statuses 0, 2 and 4 are passed over. The extended request is enough by itself, so
// a failing fallback alone changes nothing, and the fallback serves when the extended one fails.
INSTANTIATE_TEST_SUITE_P(
    Discovery, HubPorts,
    ::testing::Values(PortCase{"Connected", [](VirtualHubPort&) {}, true},
                      PortCase{"NoDeviceConnected", [](VirtualHubPort& p) { p.connectionStatus = 0; }, false},
                      PortCase{"EnumerationFailed", [](VirtualHubPort& p) { p.connectionStatus = 2; }, false},
                      PortCase{"Overcurrent", [](VirtualHubPort& p) { p.connectionStatus = 4; }, false},
                      PortCase{"ExtendedRequestFailsFallbackServes",
                               [](VirtualHubPort& p) { p.failConnectionInfoEx = true; }, true},
                      PortCase{"BothRequestsFail",
                               [](VirtualHubPort& p) { p.failConnectionInfoEx = p.failConnectionInfo = true; }, false},
                      PortCase{"OnlyTheFallbackFails", [](VirtualHubPort& p) { p.failConnectionInfo = true; }, true}),
    ::testing::PrintToStringParamName());

struct SkipCase {
    const char* name;
    // Receives the indices of controller 0, its root hub and the hub below it, in that order, to
    // choose which step of the walk fails.
    std::function<void(VirtualMachine&, std::size_t controller, std::size_t rootHub, std::size_t hub)> shape;
    std::vector<std::string> vendors; // vendor ids walked
};
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class WalkFailures : public DiscoveryTest, public ::testing::WithParamInterface<SkipCase> {};

// Controller 0: root hub with device 0001 and a hub with device 0002; controller 1: device 0003.
TEST_P(WalkFailures, SkipTheSmallestPiece) {
    std::size_t root = Root();
    vm.AddUsbDevice(root, Device(0x0001, 0x0001));
    // The hub has to be the second thing on the root: the table reaches it as ports[1], and a
    // reported port count of 1 is meant to hide it.
    std::size_t hub = vm.AddHubOnPort(root);
    vm.AddUsbDevice(hub, Device(0x0002, 0x0002));
    std::size_t second = vm.AddHostController();
    vm.AddUsbDevice(second, Device(0x0003, 0x0003));
    GetParam().shape(vm, 0, root, hub);
    std::vector<std::string> vendors;
    for (const Seen& s : Walk()) vendors.push_back(s.vendorId);
    EXPECT_EQ(vendors, GetParam().vendors);
    // A piece that is skipped is skipped silently, with no message printed.
    EXPECT_TRUE(vm.printed.empty());
}

using V = std::vector<std::string>;
// The loss stays as small as the failure allows. Trouble with controller 0 or its root hub costs
// 0001 and 0002, trouble with the lower hub costs just 0002, and 0003 behind the other controller
// survives every row. A port count of 255 loses nothing: ports that do not exist are passed over.
INSTANTIATE_TEST_SUITE_P(
    Discovery, WalkFailures,
    ::testing::Values(
        SkipCase{"NothingFails", [](VirtualMachine&, std::size_t, std::size_t, std::size_t) {}, V{"0001", "0002", "0003"}},
        SkipCase{"ControllerDetail",
                 [](VirtualMachine& m, std::size_t c, std::size_t, std::size_t) { m.hostControllers[c].failDetail = true; },
                 V{"0003"}},
        SkipCase{"ControllerOpen",
                 [](VirtualMachine& m, std::size_t c, std::size_t, std::size_t) { m.hostControllers[c].refuseOpen = true; },
                 V{"0003"}},
        SkipCase{"RootHubName",
                 [](VirtualMachine& m, std::size_t c, std::size_t, std::size_t) {
                     // The controller opens here, but its root hub cannot be named, so nothing
                     // below it is reachable.
                     m.hostControllers[c].failRootHubName = true;
                 },
                 V{"0003"}},
        SkipCase{"RootHubNameEmpty",
                 [](VirtualMachine& m, std::size_t c, std::size_t, std::size_t) { m.hostControllers[c].rootHub.clear(); },
                 V{"0003"}},
        SkipCase{"RootHubOpen",
                 [](VirtualMachine& m, std::size_t, std::size_t r, std::size_t) { m.hubs[r].refuseOpen = true; },
                 V{"0003"}},
        SkipCase{"RootHubNodeInformation",
                 [](VirtualMachine& m, std::size_t, std::size_t r, std::size_t) { m.hubs[r].failNodeInfo = true; },
                 V{"0003"}},
        SkipCase{"HubOpen", [](VirtualMachine& m, std::size_t, std::size_t, std::size_t h) { m.hubs[h].refuseOpen = true; },
                 V{"0001", "0003"}},
        SkipCase{"HubNodeInformation",
                 [](VirtualMachine& m, std::size_t, std::size_t, std::size_t h) { m.hubs[h].failNodeInfo = true; },
                 V{"0001", "0003"}},
        SkipCase{"HubNameOnPort",
                 [](VirtualMachine& m, std::size_t, std::size_t r, std::size_t) { m.hubs[r].ports[1].failHubName = true; },
                 V{"0001", "0003"}},
        SkipCase{"HubNameNamesNoHub",
                 [](VirtualMachine& m, std::size_t, std::size_t r, std::size_t) { m.hubs[r].ports[1].hubName = u"?"; },
                 V{"0001", "0003"}},
        SkipCase{"FewerPortsReported",
                 [](VirtualMachine& m, std::size_t, std::size_t r, std::size_t) { m.hubs[r].reportedPortCount = 1; },
                 V{"0001", "0003"}},
        SkipCase{"MorePortsReportedThanExist",
                 [](VirtualMachine& m, std::size_t, std::size_t r, std::size_t) { m.hubs[r].reportedPortCount = 255; },
                 V{"0001", "0002", "0003"}}),
    ::testing::PrintToStringParamName());

TEST_F(DiscoveryTest, AMachineWithoutControllersPrintsNothing) {
    EXPECT_TRUE(Walk().empty());
    EXPECT_TRUE(vm.printed.empty());
    // The enumeration was really started once, so the empty result does not come from skipping the
    // walk.
    EXPECT_EQ(vm.calls["usb.OpenHostControllers"], 1);
}

TEST_F(DiscoveryTest, AnEnumerationThatEndsWithAnErrorPrintsOneLine) {
    vm.AddUsbDevice(Root(), Device(0x0001, 0x0001));
    // The list of controllers now ends with error 5 instead of its normal end.
    vm.controllerEnumerationEnd = 5;
    // The device found before the error is kept.
    EXPECT_EQ(Walk().size(), 1u);
    // The text is compared exactly, including the space before the line break.
    EXPECT_EQ(vm.printed, std::vector<std::string>{"error_code = 5 \n"});
}

TEST_F(DiscoveryTest, NoControllerSetAppendsNothing) {
    vm.AddUsbDevice(Root(), Device(0x0001, 0x0001));
    // Here the enumeration cannot even be opened. Unlike an error at its end, this prints nothing.
    vm.Fail("usb.OpenHostControllers");
    EXPECT_TRUE(Walk().empty());
    EXPECT_TRUE(vm.printed.empty());
}

} // namespace
} // namespace rz740::test
