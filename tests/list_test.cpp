// The export List, and the road from List to Open, a command and Close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "RZ740COMMANDLIB_win32.h"
#include "support/allocation_failure.h"
#include "support/discovery_fixture.h"

namespace rz740::test {
namespace {

// Drives List against a simulated Windows machine: each test attaches serial ports, USB or HID
// devices to vm, calls List through the fixture's Run, and checks the pair count or negative code
// together with the buffer contents. Two parameterized suites cover which items are listed and
// which buffer sizes are enough. The memory test repeats one call with ever later allocation
// failures. The last tests feed a listed name to Open, then exchange a command and call Close on
// the same simulated machine.
const std::string kP = kProduct;
// The ids appear as four lower-case hex digits, so 0xabcd and 0xef12 give "abcd&ef12", followed by
// product, maker, port and a closing "COM".
const std::string kDetails5 = "abcd&ef12&RZ740 Temperature Controller&Quorvane&COM5&COM";

// A controller (abcd:ef12) on COMn with a scripted line behind it.
std::shared_ptr<ScriptedLine> AddController(VirtualMachine& vm, const std::string& serial, const std::string& com,
                                            const std::string& product = kP) {
    // The line is shared with the simulated device, so a test can script replies and read what was
    // written after the device is attached.
    auto line = std::make_shared<ScriptedLine>();
    vm.AddUsbSerialDevice({0xabcd, 0xef12, kMaker, product, serial, com}, line);
    return line;
}

// Call Run before AllZeros or GuardIntact: both inspect the buffer left by the last Run, and must
// be given the size passed to it, unless a test wants the guard check to cover more.
class ListTest : public DiscoveryTest {
protected:
    std::shared_ptr<ScriptedLine> Controller(const std::string& serial, const std::string& com) {
        return AddController(vm, serial, com);
    }
    // List into a buffer of `size` bytes (with guard bytes behind it, filled with 'x').
    int Run(int size, std::string* text = nullptr) {
        buffer.assign(static_cast<std::size_t>(size) + 8, 'x');
        int result = List(buffer.data(), size);
        // strnlen keeps the read inside the stated size even when List wrote no NUL, as with a
        // refused call that leaves the 'x' filling.
        if (text) *text = std::string(buffer.data(), strnlen(buffer.data(), static_cast<std::size_t>(size)));
        return result;
    }
    bool AllZeros(int size) const {
        return std::all_of(buffer.begin(), buffer.begin() + size, [](char c) { return c == '\0'; });
    }
    bool GuardIntact(int size) const {
        return std::all_of(buffer.begin() + size, buffer.end(), [](char c) { return c == 'x'; });
    }
    std::vector<char> buffer;
};

// ---- Which entries pass ---------------------------------------------------------

struct FilterCase {
    const char* name;
    // A function rather than a ready machine, because the parameters exist before the fixture and
    // every test needs its devices attached to its own vm.
    std::function<void(VirtualMachine&)> attach;
    int count;
    std::string text;
};
// GoogleTest finds this overload by argument-dependent lookup, and PrintToStringParamName builds
// the test name from it. Names must therefore be unique and use only letters, digits or
// underscores.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class ListFilter : public ListTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(ListFilter, PassesTheControllersPairs) {
    GetParam().attach(vm);
    std::string text;
    EXPECT_EQ(Run(4096, &text), GetParam().count);
    EXPECT_EQ(text, GetParam().text);
    EXPECT_TRUE(GuardIntact(4096));
}

INSTANTIATE_TEST_SUITE_P(
    Discovery, ListFilter,
    ::testing::Values(
        FilterCase{"OneControllerBesideABarePort",
                   [](VirtualMachine& m) {
                       AddController(m, "AB12CD34", "COM5");
                       m.AddBuiltInPort("COM1");
                   },
                   1, "AB12CD34," + kDetails5},
        FilterCase{"TwoControllersInTableOrder",
                   [](VirtualMachine& m) {
                       AddController(m, "AB12CD34", "COM5");
                       m.AddBuiltInPort("COM1");
                       AddController(m, "ZZ99", "COM12");
                   },
                   2, "AB12CD34," + kDetails5 + ",ZZ99,abcd&ef12&RZ740 Temperature Controller&Quorvane&COM12&COM"},
        FilterCase{"TagInAnyCaseAndAnywhere",
                   [](VirtualMachine& m) {
                       // The match ignores case and accepts the tag inside a longer word, but
                       // needs it unbroken: "RZ74 0" on COM8 fails, leaving three pairs from four
                       // devices.
                       AddController(m, "SN000001", "COM5", "Probe rz740x");
                       AddController(m, "SN000002", "COM6", "RZ7400");
                       AddController(m, "SN000003", "COM7", "Rz740");
                       AddController(m, "SN000004", "COM8", "RZ74 0");
                   },
                   3,
                   "SN000001,abcd&ef12&Probe rz740x&Quorvane&COM5&COM,SN000002,abcd&ef12&RZ7400&Quorvane&COM6&COM,"
                   "SN000003,abcd&ef12&Rz740&Quorvane&COM7&COM"},
        FilterCase{"SerialNumberWithTheTagAddsAPair",
                   [](VirtualMachine& m) {
                       // Every item holding the tag is paired with the item before it. The items
                       // here are AB12CD34, details5, RZ740-0042, details6; the last three match,
                       // giving (AB12CD34, details5), (details5, RZ740-0042) and (RZ740-0042,
                       // details6). In the next case the serial number comes first and has no
                       // predecessor, so only its details form a pair.
                       AddController(m, "AB12CD34", "COM5");
                       AddController(m, "RZ740-0042", "COM6");
                   },
                   3,
                   "AB12CD34," + kDetails5 + "," + kDetails5 + ",RZ740-0042,RZ740-0042," +
                       "abcd&ef12&RZ740 Temperature Controller&Quorvane&COM6&COM"},
        FilterCase{"FirstItemWithTheTagIsPassedOver", [](VirtualMachine& m) { AddController(m, "RZ740-0042", "COM5"); }, 1,
                   "RZ740-0042," + kDetails5},
        FilterCase{"NoSerialPort", [](VirtualMachine&) {}, 0, ""},
        FilterCase{"PortsButNoController",
                   [](VirtualMachine& m) {
                       m.AddBuiltInPort("COM1");
                       m.AddUsbSerialDevice({0x0403, 0x6001, "FTDI", "FT232R USB UART", "A1B2C3", "COM3"});
                   },
                   0, ""},
        FilterCase{"HidDevicesAreNeverListed",
                   [](VirtualMachine& m) { m.AddHid("\\\\?\\hid#vid_abcd&pid_ef12#1", kMaker, kProduct, "HID740"); }, 0,
                   ""}),
    ::testing::PrintToStringParamName());

// ---- Sizes --------------------------------------------------------------------

TEST_F(ListTest, ASizeBelowFourOrANullBufferIsRefusedBeforeDiscovery) {
    Controller("AB12CD34", "COM5");
    EXPECT_EQ(Run(3), -1);
    // Passing 0 extends the guard check over the whole buffer, including the three bytes offered
    // to List.
    EXPECT_TRUE(GuardIntact(0)) << "nothing written";
    EXPECT_EQ(List(nullptr, 4096), -1);
    EXPECT_EQ(vm.calls["usb.OpenHostControllers"], 0);
}

struct SizeCase {
    const char* name;
    // The expected text has 65 characters. Extra 0 offers 65 bytes and fails for want of the NUL,
    // 1 offers 66 and fits, and -1 offers 64 and fails.
    int extra; // size relative to the result's length
    int result;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class ListSizes : public ListTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ListSizes, FitTheResultWithItsNulOrLeaveZeros) {
    Controller("AB12CD34", "COM5");
    const std::string expected = "AB12CD34," + kDetails5;
    int size = static_cast<int>(expected.size()) + GetParam().extra;
    std::string text;
    EXPECT_EQ(Run(size, &text), GetParam().result);
    if (GetParam().result < 0) {
        EXPECT_TRUE(AllZeros(size));
    } else {
        EXPECT_EQ(text, expected);
    }
    EXPECT_TRUE(GuardIntact(size));
}

INSTANTIATE_TEST_SUITE_P(Discovery, ListSizes,
                         ::testing::Values(SizeCase{"ExactLength", 0, -1}, SizeCase{"OneMore", 1, 1},
                                           SizeCase{"OneLess", -1, -1}),
                         ::testing::PrintToStringParamName());

TEST_F(ListTest, SizeFourRunsDiscoveryAndFitsNoPair) {
    Controller("AB12CD34", "COM5");
    // Four is the smallest accepted size, so unlike size 3 this call reaches discovery. It then
    // fails because the pair does not fit, whereas an empty listing of the same size returns 0.
    EXPECT_EQ(Run(4), -1);
    EXPECT_TRUE(AllZeros(4));
    EXPECT_EQ(vm.calls["usb.OpenHostControllers"], 1);
}

TEST_F(ListTest, SizeFourWithNothingToListGivesZero) {
    vm.AddBuiltInPort("COM1");
    EXPECT_EQ(Run(4), 0);
    EXPECT_TRUE(AllZeros(4));
}

TEST_F(ListTest, EveryCallRunsAFreshRefresh) {
    Controller("AB12CD34", "COM5");
    EXPECT_EQ(Run(4096), 1);
    // Removing the nodes between calls would go unnoticed if List reused its earlier result.
    vm.portNodes.clear();
    EXPECT_EQ(Run(4096), 0);
    EXPECT_EQ(vm.calls["usb.OpenHostControllers"], 2);
}

// ---- Memory exhaustion ----------------------------------------------------------

// Every allocation from the n-th on fails, for growing n: each call ends with
// -2 (no scratch buffer), -1 with the buffer all zeros, or the whole result,
// and never leaves a handle open.
TEST_F(ListTest, MemoryExhaustionAtAnyPointEndsCleanly) {
    Controller("AB12CD34", "COM5");
    vm.AddBuiltInPort("COM1");
    vm.AddHid("\\\\?\\hid#vid_0001&pid_0002#1", "M", "Pad", "S1");
    const int size = 4096;
    bool sawNoScratch = false, sawFailure = false;
    for (long n = 0; n < 10000; ++n) {
        int result;
        bool refused;
        // Refilled before the guard is armed, so that stale zeros cannot satisfy AllZeros and the
        // test's own allocation is not counted against n.
        buffer.assign(size + 8, 'x');
        {
            // The inner scope ends the guard before the assertions, whose messages may allocate
            // too. Refused is read while the guard still exists.
            FailAllocationsAfter exhaustion(n);
            result = List(buffer.data(), size);
            refused = exhaustion.Refused();
        }
        ASSERT_EQ(vm.OpenHandleCount(), 0u) << "after " << n << " allocations";
        ASSERT_EQ(vm.badHandleCalls, 0) << "after " << n << " allocations";
        // The first n with no refusal covers the whole call, so larger values would add nothing.
        if (!refused) {
            EXPECT_EQ(result, 1) << "once no allocation fails, the call succeeds";
            break;
        }
        // A result of 1 is allowed even after a refusal, because List may still deliver the whole
        // result; a partial listing is not.
        ASSERT_TRUE(result == -1 || result == -2 || result == 1) << "result " << result << " after " << n;
        if (result < 0) {
            ASSERT_TRUE(AllZeros(size)) << "after " << n << " allocations";
        }
        sawNoScratch |= result == -2;
        sawFailure |= result == -1;
    }
    EXPECT_TRUE(sawNoScratch);
    EXPECT_TRUE(sawFailure);
}

// ---- End to end ---------------------------------------------------------------

TEST_F(ListTest, AControllerWithALowerCaseSerialNumberIsListedAndOpened) {
    Controller("ab12cd34", "COM5");
    // Changes the node just attached, so the instance id and the device's own serial number differ
    // in case. Open must still find the port by the listed lower-case name.
    vm.portNodes.back().instanceId = Utf16("USB\\VID_ABCD&PID_EF12\\AB12CD34"); // as Windows shows it
    std::string text;
    ASSERT_EQ(Run(512, &text), 1);
    EXPECT_NE(text.find("ab12cd34"), std::string::npos) << text;
    EXPECT_EQ(Open("ab12cd34", 115200, 1), 0);
}

TEST_F(ListTest, ListOpenACommandAndClose) {
    vm.AddBuiltInPort("COM1", std::make_shared<ScriptedLine>());
    vm.AddUsbSerialDevice({0x0403, 0x6001, "FTDI", "FT232R USB UART", "A1B2C3", "COM3"}, std::make_shared<ScriptedLine>());
    std::size_t hub = vm.AddHubOnPort(Root());
    vm.AddUsbDevice(hub, VirtualMachine::MakeUsbDevice(0x046d, 0xc077, "Logi", "Mouse", ""));
    vm.AddHid("\\\\?\\hid#vid_046d&pid_c077#7&1a2b#{4d1e55b2}", "Logi", "Mouse", std::nullopt);
    vm.AddHid("\\\\?\\hid#keyboard#1", "K", "Keyboard", std::nullopt).setupClass = kVirtualKeyboardClass;
    auto line = Controller("AB12CD34", "COM5");

    std::string text;
    ASSERT_EQ(Run(4096, &text), 1);
    std::string name = text.substr(0, text.find(','));
    ASSERT_EQ(name, "AB12CD34");

    int handle = Open(name.c_str(), 115200, 3);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(IsOpen(name.c_str()), 1);
    line->Reply("RZ740 Temperature Controller v1.0\r>");
    char id[256] = {};
    EXPECT_EQ(GetId(handle, id), 0);
    EXPECT_EQ(line->writes.back(), "IDN?\r");
    EXPECT_NE(std::string(id).find("RZ740 Temperature Controller v1.0"), std::string::npos);

    EXPECT_EQ(Run(4096), 1) << "a listing while the controller is open keeps it";
    // The first GetId used up its reply, so the second needs a new one scripted before it is
    // called.
    line->Reply("RZ740 Temperature Controller v1.0\r>");
    EXPECT_EQ(GetId(handle, id), 0);

    EXPECT_EQ(Close(handle), 0);
    EXPECT_EQ(IsOpen(name.c_str()), 0);
    // Covers handles from both listings as well as the one Close released.
    EXPECT_EQ(vm.OpenHandleCount(), 0u);
}

} // namespace
} // namespace rz740::test
