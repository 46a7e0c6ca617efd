// The library end to end through the real Win32 serial calls: the exports,
// the command set and the transport run as in the DLL, the serial seam is the
// Win32 one, and rz740-emulator answers behind a pseudo-terminal that
// serve_pty.py links into the wine prefix as the COM port in RZ740_TEST_COM.
// Discovery runs on a virtual machine that names that port as the
// controller's, since wine has no USB tree. Lines "@fault ..." on standard
// output go to the emulator's fault input (serve_pty.py --relay-faults).
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "RZ740COMMANDLIB_win32.h"
#include "platform/virtual/virtual_machine.h"
#include "platform/win32/win32_platform.h"

namespace rz740 {
namespace {

constexpr const char* kSerial = "EMU00001";
constexpr int kTimeoutSeconds = 2;

const char* TestPortName() { return std::getenv("RZ740_TEST_COM"); }

// Sends a fault line to the emulator and gives the relay a moment to deliver it.
void InjectFault(const char* fault) {
    std::printf("@fault %s\n", fault);
    std::fflush(stdout);
    Sleep(500);
}

// One machine for the whole run: the device table and the registry are process-wide.
class EmulatedController : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!TestPortName()) return;
        machine_ = new VirtualMachine;
        UsbSerialSpec spec;
        spec.vendorId = 0x1fc9;
        spec.productId = 0x0740;
        spec.manufacturer = "Quorvane";
        spec.product = "RZ740 Temperature Controller";
        spec.serialNumber = kSerial;
        spec.comPort = TestPortName();
        machine_->AddUsbSerialDevice(spec);
        platform_ = machine_->platform();
        platform_.serial = &serial_;
        UsePlatform(&platform_);
    }
    static void TearDownTestSuite() {
        UsePlatform(nullptr);
        delete machine_;
        machine_ = nullptr;
    }
    void SetUp() override {
        if (!TestPortName()) GTEST_SKIP() << "RZ740_TEST_COM names no COM port (run through serve_pty.py)";
    }

    // Lists, opens the controller and keeps the handle for the test.
    void OpenController() {
        char list[1024];
        ASSERT_EQ(List(list, sizeof list), 1) << list;
        handle_ = Open(kSerial, 115200, kTimeoutSeconds);
        ASSERT_GE(handle_, 0);
    }
    void TearDown() override {
        if (handle_ >= 0) {
            EXPECT_EQ(Close(handle_), 0);
        }
    }

    static VirtualMachine* machine_;
    static Platform platform_;
    static Win32Serial serial_;
    int handle_ = -1;
};
VirtualMachine* EmulatedController::machine_ = nullptr;
Platform EmulatedController::platform_{};
Win32Serial EmulatedController::serial_;

TEST_F(EmulatedController, ListNamesItByItsSerialNumberAndPort) {
    char list[1024];
    ASSERT_EQ(List(list, sizeof list), 1);
    std::string text(list);
    EXPECT_EQ(text.rfind(std::string(kSerial) + ",", 0), 0u) << text;
    EXPECT_NE(text.find(TestPortName()), std::string::npos) << text;
    EXPECT_NE(text.find("RZ740 Temperature Controller"), std::string::npos) << text;
}

TEST_F(EmulatedController, OpensAndAnswersItsIdentification) {
    OpenController();
    EXPECT_EQ(IsOpen(kSerial), 1);
    EXPECT_EQ(IsOpen(TestPortName()), 1);
    char id[256] = {};
    ASSERT_EQ(GetId(handle_, id), 0);
    EXPECT_NE(std::string(id).find(kSerial), std::string::npos) << id;
    int status = -12345;
    EXPECT_EQ(GetStatus(handle_, &status), 0);
    EXPECT_NE(status, -12345);
}

// A setter followed by its getter, both through the COM port.
struct RoundTripCase {
    const char* name;
    int (*set)(int handle);
    double (*get)(int handle, int& result);
    double expected;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class EmulatedRoundTrip : public EmulatedController, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(EmulatedRoundTrip, ReadsBackWhatWasSet) {
    OpenController();
    ASSERT_EQ(GetParam().set(handle_), 0);
    int result = -1;
    double value = GetParam().get(handle_, result);
    ASSERT_EQ(result, 0);
    EXPECT_NEAR(value, GetParam().expected, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmulatedRoundTrip,
    ::testing::Values(
        RoundTripCase{"TargetTemperatureChannel1", [](int h) { return SetTargetTemperature(h, 1, 25.5f); },
                      [](int h, int& r) { float v = 0; r = GetTargetTemperature(h, 1, &v); return double(v); }, 25.5},
        RoundTripCase{"TargetTemperatureChannel2", [](int h) { return SetTargetTemperature(h, 2, -10.2f); },
                      [](int h, int& r) { float v = 0; r = GetTargetTemperature(h, 2, &v); return double(v); }, -10.2},
        RoundTripCase{"Brightness", [](int h) { return SetBrightness(h, 40); },
                      [](int h, int& r) { int v = 0; r = GetBrightness(h, &v); return double(v); }, 40},
        RoundTripCase{"MaxTemperature", [](int h) { return SetMaxTemperature(h, 1, 80); },
                      [](int h, int& r) { int v = 0; r = GetMaxTemperature(h, 1, &v); return double(v); }, 80},
        RoundTripCase{"PidP", [](int h) { return SetPIDParameterP(h, 1, 12.5f); },
                      [](int h, int& r) { float v = 0; r = GetPIDParameterP(h, 1, &v); return double(v); }, 12.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmulatedController, PidTupleAgreesWithTheSingleGetters) {
    OpenController();
    float p = NAN, i = NAN, d = NAN;
    int period = -1;
    ASSERT_EQ(GetPIDParameter(handle_, 1, &p, &i, &d, &period), 0);
    float p1 = NAN, i1 = NAN, d1 = NAN;
    int period1 = -1;
    ASSERT_EQ(GetPIDParameterP(handle_, 1, &p1), 0);
    ASSERT_EQ(GetPIDParameterI(handle_, 1, &i1), 0);
    ASSERT_EQ(GetPIDParameterD(handle_, 1, &d1), 0);
    ASSERT_EQ(GetPIDParameterPeriod(handle_, 1, &period1), 0);
    EXPECT_FLOAT_EQ(p, p1);
    EXPECT_FLOAT_EQ(i, i1);
    EXPECT_FLOAT_EQ(d, d1);
    EXPECT_EQ(period, period1);
}

TEST_F(EmulatedController, MonitorReportFillsBothRecords) {
    OpenController();
    MonitorRecord one, two;
    std::memset(&one, 0xff, sizeof one);
    std::memset(&two, 0xff, sizeof two);
    ASSERT_EQ(GetMonitorMessage(handle_, &one, &two), 0);
    MonitorRecord untouched;
    std::memset(&untouched, 0xff, sizeof untouched);
    EXPECT_NE(std::memcmp(&one, &untouched, sizeof one), 0);
    EXPECT_NE(std::memcmp(&two, &untouched, sizeof two), 0);
}

TEST_F(EmulatedController, UndefinedCommandFailsThatCallOnly) {
    OpenController();
    InjectFault("undefined");
    int value = -12345;
    EXPECT_EQ(GetBrightness(handle_, &value), -1);
    EXPECT_EQ(value, -12345) << "the output stays untouched";
    EXPECT_EQ(GetBrightness(handle_, &value), 0) << "the next exchange starts clean";
}

TEST_F(EmulatedController, SilentControllerTimesOut) {
    OpenController();
    InjectFault("silent");
    int value = -12345;
    DWORD start = GetTickCount();
    EXPECT_EQ(GetStatus(handle_, &value), -1);
    DWORD elapsed = GetTickCount() - start;
    EXPECT_EQ(value, -12345);
    EXPECT_GE(elapsed, static_cast<DWORD>(kTimeoutSeconds * 1000 - 100)) << "the whole time-out was waited";
    EXPECT_LT(elapsed, 60000u);
    EXPECT_EQ(GetStatus(handle_, &value), 0) << "the port stays open and the next exchange works";
}

TEST_F(EmulatedController, CloseReleasesThePort) {
    OpenController();
    ASSERT_EQ(Close(handle_), 0);
    handle_ = -1;
    EXPECT_EQ(IsOpen(kSerial), 0);
    handle_ = Open(kSerial, 9600, kTimeoutSeconds);
    ASSERT_GE(handle_, 0) << "the port opens again after the close sequence";
    int value = 0;
    EXPECT_EQ(GetStatus(handle_, &value), 0);
}

} // namespace
} // namespace rz740
