// Leak and handle checks over long runs: a thousand List / Open / commands /
// Close cycles, and a thousand refreshes while controllers, plain ports and
// HID devices come and go (one controller unplugged while open, every few
// rounds). After every cycle the virtual machine holds no open OS handle,
// and at the end the process holds as many file descriptors as before
// (where /proc/self/fd shows them). Memory is checked by LeakSanitizer in
// the asan build and by valgrind (the rz740_leak_checks_valgrind test runs
// this suite under it).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "RZ740COMMANDLIB_win32.h"
#include "emulator/emulator_line.h"
#include "support/virtual_fixture.h"

namespace rz740::test {
namespace {

constexpr int kRounds = 1000;

// Open file descriptors of this process; nothing where the system does not show them.
std::optional<std::size_t> OpenFileDescriptors() {
#ifndef RZ740_FD_DIRECTORY
    return std::nullopt;
#else
    std::error_code error;
    std::filesystem::directory_iterator it(RZ740_FD_DIRECTORY, error);
    if (error) return std::nullopt;
    std::size_t n = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) return std::nullopt;
        ++n;
    }
    return n;
#endif
}

class LeakCheck : public VirtualMachineTest {
protected:
    void SetUp() override {
        VirtualMachineTest::SetUp();
        fdsBefore = OpenFileDescriptors();
    }
    void TearDown() override {
        std::optional<std::size_t> after = OpenFileDescriptors();
        if (fdsBefore && after) {
            EXPECT_EQ(*after, *fdsBefore) << "a file descriptor stayed open";
        }
        VirtualMachineTest::TearDown(); // also: no OS handle of the virtual machine is open
    }

    // Describes the machine of one round: which devices are attached.
    void Attach(bool first, bool second, bool plainPort, int hidCount) {
        vm.hostControllers.clear();
        vm.hubs.clear();
        vm.portNodes.clear();
        vm.hidInterfaces.clear();
        if (first) vm.AddUsbSerialDevice({0x1a2b, 0x3c4d, kMaker, kProduct, "EMU00001", "COM5"}, controller1);
        else vm.serial.Detach("COM5");
        if (second) vm.AddUsbSerialDevice({0x1a2b, 0x3c4d, kMaker, kProduct, "EMU00002", "COM6"}, controller2);
        else vm.serial.Detach("COM6");
        if (plainPort) vm.AddBuiltInPort("COM1");
        for (int i = 0; i < hidCount; ++i)
            vm.AddHid("\\\\?\\hid#vid_046d&pid_c52b&mi_0" + std::to_string(i) + "#7&1a2b&0&0000#{4d1e55b2}", "Logi",
                      "Receiver", i % 2 ? std::optional<std::string>("R" + std::to_string(i)) : std::nullopt);
    }

    std::optional<std::size_t> fdsBefore;
    std::shared_ptr<emu::EmulatorLine> controller1 = std::make_shared<emu::EmulatorLine>();
    std::shared_ptr<emu::EmulatorLine> controller2 = std::make_shared<emu::EmulatorLine>();
};

TEST_F(LeakCheck, ThousandListOpenCommandCloseCycles) {
    Attach(true, false, true, 2);
    char listing[1024];
    char id[256];
    MonitorRecord one, two;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(List(listing, sizeof listing), 1) << "round " << round;
        int handle = Open("EMU00001", 115200, 1);
        ASSERT_GE(handle, 0) << "round " << round;
        float target = 0;
        ASSERT_EQ(SetTargetTemperature(handle, 1, 30.0f), 0);
        ASSERT_EQ(GetTargetTemperature(handle, 1, &target), 0);
        ASSERT_EQ(target, 30.0f);
        ASSERT_EQ(GetId(handle, id), 0);
        ASSERT_EQ(GetMonitorMessage(handle, &one, &two), 0);
        ASSERT_EQ(Close(handle), 0);
        ASSERT_EQ(vm.OpenHandleCount(), 0u) << "round " << round;
    }
}

// Devices come and go between refreshes; every third round the first
// controller is open when it disappears, and its handle is closed after the
// refresh that removed it.
TEST_F(LeakCheck, ThousandRefreshesWithDevicesComingAndGoing) {
    char listing[4096];
    int openHandle = -1;
    for (int round = 0; round < kRounds; ++round) {
        bool first = round % 3 != 2;
        bool second = round % 2 == 0;
        Attach(first, second, round % 5 != 0, round % 4);
        int expected = (first ? 1 : 0) + (second ? 1 : 0);
        ASSERT_EQ(List(listing, sizeof listing), expected) << "round " << round;
        if (openHandle >= 0 && !first) {
            // The refresh removed the open controller's record and released its port.
            ASSERT_EQ(IsOpen("EMU00001"), -2);
            ASSERT_EQ(vm.OpenHandleCount(), 0u) << "round " << round;
            int value = 0;
            ASSERT_EQ(GetBrightness(openHandle, &value), -1);
            ASSERT_EQ(Close(openHandle), 0);
            openHandle = -1;
        }
        if (first && round % 3 == 1) {
            openHandle = Open("EMU00001", 9600, 1);
            ASSERT_GE(openHandle, 0) << "round " << round;
            int value = 0;
            ASSERT_EQ(GetBrightness(openHandle, &value), 0);
        }
        ASSERT_EQ(vm.OpenHandleCount(), openHandle >= 0 ? 1u : 0u) << "round " << round;
    }
    if (openHandle >= 0) {
        EXPECT_EQ(Close(openHandle), 0);
    }
}

} // namespace
} // namespace rz740::test
