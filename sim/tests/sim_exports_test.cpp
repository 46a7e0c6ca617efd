// The emulated controller's answers to the library's exports, end to end:
// export -> command -> transport -> virtual port -> emulator, and back.
#include <functional>

#include "sim_fixture.h"

namespace rz740::sim::test {
namespace {

using emu::Controller;

// A setter: the export call and what the emulator must then hold.
struct SetterCase {
    const char* name;
    // Returns the export's own result, 0 for success. Cases that need two calls return -1
    // themselves if the first one fails.
    std::function<int(int handle)> call;
    // Runs after the call and looks straight into the emulator's stored integers, without going
    // through a getter of the library.
    std::function<void(const Controller&)> check;
};
void PrintTo(const SetterCase& c, std::ostream* os) { *os << c.name; }

const SetterCase kSetters[] = {
    {"TargetTenths", [](int h) { return SetTargetTemperature(h, 1, 25.5f); },
     [](const Controller& c) { EXPECT_EQ(c.channel(1).settings.targetTenths, 255); }},
    {"TargetNegativeChannel2", [](int h) { return SetTargetTemperature(h, 2, -10.0f); },
     [](const Controller& c) { EXPECT_EQ(c.channel(2).settings.targetTenths, -100); }},
    {"MaxTemperature", [](int h) { return SetMaxTemperature(h, 1, 90); },
     [](const Controller& c) { EXPECT_EQ(c.channel(1).settings.maxTemperature, 90); }},
    {"MinTemperature", [](int h) { return SetMinTemperature(h, 2, -5); },
     [](const Controller& c) { EXPECT_EQ(c.channel(2).settings.minTemperature, -5); }},
    {"OutputCurrent", [](int h) { return SetOutputCurrent(h, 1, 500); },
     [](const Controller& c) { EXPECT_EQ(c.channel(1).settings.currentSetMilli, 500); }},
    {"MaxVoltageTenths", [](int h) { return SetMaxVoltage(h, 1, 12.5f); },
     [](const Controller& c) { EXPECT_EQ(c.channel(1).settings.maxVoltageTenths, 125); }},
    {"MaxCurrentMilli", [](int h) { return SetMaxCurrent(h, 2, 1.25f); },
     [](const Controller& c) { EXPECT_EQ(c.channel(2).settings.maxCurrentMilli, 1250); }},
    {"Mode", [](int h) { return SetMode(h, 1, 2); },
     [](const Controller& c) { EXPECT_EQ(c.channel(1).settings.mode, 2); }},
    {"SensorOffsetTenths", [](int h) { return SetSensorOffset(h, 1, -0.3f); },
     [](const Controller& c) { EXPECT_EQ(c.channel(1).settings.offsetTenths, -3); }},
    {"SensorType", [](int h) { return SetSensorType(h, 2, 5); },
     [](const Controller& c) { EXPECT_EQ(c.channel(2).settings.sensorType, 5); }},
    {"SensorParameter", [](int h) { return SetSensorParameter(h, 1, 3); },
     [](const Controller& c) { EXPECT_EQ(c.channel(1).settings.sensorParameter, 3); }},
    {"NtcBetaTruncated", [](int h) { return SetNtcBeta(h, 1, 3435.7f); },
     [](const Controller& c) { EXPECT_EQ(c.channel(1).settings.ntcBeta, 3435); }},
    {"ExtBeta", [](int h) { return SetExtBeta(h, 2, 4100.0f); },
     [](const Controller& c) { EXPECT_EQ(c.channel(2).settings.extBeta, 4100); }},
    {"T0Truncated", [](int h) { return SetT0Constant(h, 1, 25.9f); },
     [](const Controller& c) { EXPECT_EQ(c.channel(1).settings.t0, 25); }},
    {"R0", [](int h) { return SetR0Constant(h, 1, 4700.0f); },
     [](const Controller& c) { EXPECT_EQ(c.channel(1).settings.r0, 4700); }},
    {"HartATenThousandths", [](int h) { return SetHartAConstant(h, 1, 0.0013f); },
     [](const Controller& c) { EXPECT_EQ(c.channel(1).settings.hartA, 13); }},
    {"HartB", [](int h) { return SetHartBConstant(h, 2, 0.0004f); },
     [](const Controller& c) { EXPECT_EQ(c.channel(2).settings.hartB, 4); }},
    {"HartC", [](int h) { return SetHartCConstant(h, 1, 0.0001f); },
     [](const Controller& c) { EXPECT_EQ(c.channel(1).settings.hartC, 1); }},
    {"Trigger", [](int h) { return SetTriggerMode(h, 2, 1); },
     [](const Controller& c) { EXPECT_EQ(c.channel(2).settings.trigger, 1); }},
    {"PidPHundredths", [](int h) { return SetPIDParameterP(h, 1, 2.5f); },
     [](const Controller& c) { EXPECT_EQ(c.channel(1).settings.kpHundredths, 250); }},
    {"PidI", [](int h) { return SetPIDParameterI(h, 2, 0.4f); },
     [](const Controller& c) { EXPECT_EQ(c.channel(2).settings.tiHundredths, 40); }},
    {"PidD", [](int h) { return SetPIDParameterD(h, 1, 1.05f); },
     [](const Controller& c) { EXPECT_EQ(c.channel(1).settings.tdHundredths, 105); }},
    {"PidPeriod", [](int h) { return SetPIDParameterPeriod(h, 2, 500); },
     [](const Controller& c) { EXPECT_EQ(c.channel(2).settings.periodMs, 500); }},
    {"Channels", [](int h) { return SetChannels(h, 1); },
     [](const Controller& c) { EXPECT_EQ(c.device().channels, 1); }},
    {"Brightness", [](int h) { return SetBrightness(h, 80); },
     [](const Controller& c) { EXPECT_EQ(c.device().brightness, 80); }},
    {"Knob", [](int h) { return SetKnobState(h, 0); },
     [](const Controller& c) { EXPECT_EQ(c.device().knob, 0); }},
    {"Dark", [](int h) { return SetDarkStatus(h, 1); },
     [](const Controller& c) { EXPECT_EQ(c.device().dark, 1); }},
    {"Quiet", [](int h) { return SetQuietMode(h, 1); },
     [](const Controller& c) { EXPECT_EQ(c.device().quiet, 1); }},
    {"EnableChannel2", [](int h) { return EnableChannel(h, 2, 1); },
     [](const Controller& c) { EXPECT_NE(c.channel(2).enabled, 0); }},
    {"CopyParameters",
     [](int h) { return SetMaxTemperature(h, 1, 70) == 0 ? CopyParameters(h) : -1; },
     [](const Controller& c) { EXPECT_EQ(c.channel(2).settings.maxTemperature, 70); }},
    {"LoadDefaultPid",
     [](int h) { return SetPIDParameterP(h, 1, 9.0f) == 0 ? LoadDefaultPIDParameter(h, 1) : -1; },
     [](const Controller& c) { EXPECT_EQ(c.channel(1).settings.kpHundredths, emu::ChannelSettings{}.kpHundredths); }},
    {"LoadFactory",
     [](int h) { return SetTargetTemperature(h, 1, 60.0f) == 0 ? LoadFactoryParameter(h) : -1; },
     [](const Controller& c) { EXPECT_EQ(c.channel(1).settings.targetTenths, emu::ChannelSettings{}.targetTenths); }},
};

class SetterTest : public SimFixture, public ::testing::WithParamInterface<SetterCase> {};

// The value goes in through the export and is checked at the far end of the chain, in the
// emulator. A wrong factor or channel on the way shows up there even if a matching getter would
// undo it.
TEST_P(SetterTest, StoresTheValueInTheControllersUnits) {
    int handle = OpenDevice();
    ASSERT_GE(handle, 0);
    // ASSERT, because after a failed call the check would only report the old value as a second,
    // misleading failure.
    ASSERT_EQ(GetParam().call(handle), 0);
    // Follows with no wait, so a setter must not return before the controller has stored the
    // value.
    GetParam().check(Emulator().controller());
}

INSTANTIATE_TEST_SUITE_P(Exports, SetterTest, ::testing::ValuesIn(kSetters),
                         [](const auto& info) { return std::string(info.param.name); });

// A getter: state put into the emulator, the export, and the value it must hand back.
struct GetterCase {
    const char* name;
    // Writes the emulator's fields directly instead of calling a setter, so an equal mistake in
    // setter and getter cannot cancel out.
    std::function<void(Controller&)> prepare;
    // Returns the export's result code and hands the number back as a double, whatever type the
    // export itself uses.
    std::function<int(int handle, double& value)> call;
    double expected;
};
void PrintTo(const GetterCase& c, std::ostream* os) { *os << c.name; }

// Brings exports with different result types into one shape. T must be named by the caller and has
// to match the export's pointer type; Fn is deduced.
template <typename T, typename Fn>
int Read1(Fn fn, int h, int ch, double& out) {
    // Zeroed first, because the value is copied to out even when the call fails; the result code
    // tells whether it means anything.
    T v{};
    int r = fn(h, ch, &v);
    out = static_cast<double>(v);
    return r;
}
// The same for exports that concern the whole device and so take no channel.
template <typename T, typename Fn>
int ReadDevice(Fn fn, int h, double& out) {
    T v{};
    int r = fn(h, &v);
    out = static_cast<double>(v);
    return r;
}

const GetterCase kGetters[] = {
    {"Target", [](Controller& c) { c.channel(1).settings.targetTenths = 312; },
     [](int h, double& v) { return Read1<float>(GetTargetTemperature, h, 1, v); }, 31.2},
    {"ActualWithoutNoise", [](Controller&) {},
     [](int h, double& v) { return Read1<float>(GetActualTemperature, h, 2, v); }, 25.0},
    {"MaxTemperature", [](Controller& c) { c.channel(2).settings.maxTemperature = 95; },
     [](int h, double& v) { return Read1<int>(GetMaxTemperature, h, 2, v); }, 95},
    {"MinTemperature", [](Controller& c) { c.channel(1).settings.minTemperature = -20; },
     [](int h, double& v) { return Read1<int>(GetMinTemperature, h, 1, v); }, -20},
    {"TargetOutputCurrent", [](Controller& c) { c.channel(1).settings.currentSetMilli = 700; },
     [](int h, double& v) { return Read1<int>(GetTargetOutputCurrent, h, 1, v); }, 700},
    {"MaxVoltage", [](Controller& c) { c.channel(1).settings.maxVoltageTenths = 125; },
     [](int h, double& v) { return Read1<float>(GetMaxVoltage, h, 1, v); }, 12.5},
    {"MaxCurrent", [](Controller& c) { c.channel(2).settings.maxCurrentMilli = 1250; },
     [](int h, double& v) { return Read1<float>(GetMaxCurrent, h, 2, v); }, 1.25},
    {"Mode", [](Controller& c) { c.channel(2).settings.mode = 3; },
     [](int h, double& v) { return Read1<int>(GetMode, h, 2, v); }, 3},
    {"SensorOffset", [](Controller& c) { c.channel(1).settings.offsetTenths = -3; },
     [](int h, double& v) { return Read1<float>(GetSensorOffset, h, 1, v); }, -0.3},
    {"NtcBeta", [](Controller& c) { c.channel(1).settings.ntcBeta = 3380; },
     [](int h, double& v) { return Read1<float>(GetNtcBeta, h, 1, v); }, 3380},
    {"HartA", [](Controller& c) { c.channel(1).settings.hartA = 13; },
     [](int h, double& v) { return Read1<float>(GetHartAConstant, h, 1, v); }, 0.0013},
    {"PidP", [](Controller& c) { c.channel(2).settings.kpHundredths = 250; },
     [](int h, double& v) { return Read1<float>(GetPIDParameterP, h, 2, v); }, 2.5},
    {"PidPeriod", [](Controller& c) { c.channel(1).settings.periodMs = 750; },
     [](int h, double& v) { return Read1<int>(GetPIDParameterPeriod, h, 1, v); }, 750},
    {"Brightness", [](Controller& c) { c.device().brightness = 33; },
     [](int h, double& v) { return ReadDevice<int>(GetBrightness, h, v); }, 33},
    {"Channels", [](Controller& c) { c.device().channels = 1; },
     [](int h, double& v) { return ReadDevice<int>(GetChannels, h, v); }, 1},
    {"ErrorWordInjected", [](Controller& c) { c.SetInjectedBits(0x44, 0); },
     [](int h, double& v) { return ReadDevice<int>(GetErrorMessage, h, v); }, 0x44},
    {"WarningWordInjected", [](Controller& c) { c.SetInjectedBits(0, 0x300); },
     [](int h, double& v) { return ReadDevice<int>(GetWarningMessage, h, v); }, 0x300},
    {"StatusEnabledBit", [](Controller& c) { c.Enable(1, 1); c.channel(1).settings.targetTenths = 900; },
     [](int h, double& v) {
         int r = ReadDevice<int>(GetStatus, h, v);
         // Keeps only the enabled bit of channel 1, so this case does not depend on the other bits
         // of the status word.
         v = static_cast<double>(static_cast<int>(v) & emu::kStEnabled1);
         return r;
     },
     emu::kStEnabled1},
};

class GetterTest : public SimFixture, public ::testing::WithParamInterface<GetterCase> {};

// The mirror of SetterTest: the number starts in the emulator's memory and has to come out of the
// export in the caller's units.
TEST_P(GetterTest, HandsBackTheControllersNumber) {
    int handle = OpenDevice();
    ASSERT_GE(handle, 0);
    // State is put in after the device was opened, so nothing the opening does can overwrite it.
    GetParam().prepare(Emulator().controller());
    // A number that no case expects, so a callable that never writes its result cannot pass by
    // chance.
    double value = -12345;
    ASSERT_EQ(GetParam().call(handle, value), 0);
    // The floats are widened to double: 31.2 has no exact float form, so an exact comparison would
    // fail although the export is right.
    EXPECT_NEAR(value, GetParam().expected, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Exports, GetterTest, ::testing::ValuesIn(kGetters),
                         [](const auto& info) { return std::string(info.param.name); });

using SimExports = SimFixture;

TEST_F(SimExports, IdentificationNamesTheBenchSerialNumber) {
    // Replaces the bench before the open, so the serial number in the answer can only come from
    // this text and not from a fixed identification.
    WriteBench(ControllerBench("SIM00042"));
    int handle = OpenDevice("SIM00042");
    ASSERT_GE(handle, 0);
    char id[256] = {};
    ASSERT_EQ(GetId(handle, id), 0);
    // Searches for the serial number inside the answer, so the rest of the identification text may
    // change freely. The buffer was zeroed, so it can be read as a string.
    EXPECT_NE(std::string(id).find("SIM00042"), std::string::npos) << id;
}

TEST_F(SimExports, PidTupleAndMonitorReportParse) {
    int handle = OpenDevice();
    ASSERT_GE(handle, 0);
    // Only channel 2 is changed, and to values of its own: 310 hundredths must come back as 3.1
    // and the period as 1200, so an answer taken from channel 1 would show.
    Emulator().controller().channel(2).settings.kpHundredths = 310;
    Emulator().controller().channel(2).settings.periodMs = 1200;
    float p = 0, i = 0, d = 0;
    int period = 0;
    // One call fills all four results. The other two are passed because the export needs somewhere
    // to put them; they are not compared.
    ASSERT_EQ(GetPIDParameter(handle, 2, &p, &i, &d, &period), 0);
    EXPECT_FLOAT_EQ(p, 3.1f);
    EXPECT_EQ(period, 1200);
    MonitorRecord one{}, two{};
    one.value3 = two.value3 = -777;
    ASSERT_EQ(GetMonitorMessage(handle, &one, &two), 0);
    EXPECT_NE(one.value3, -777); // both records were filled
    EXPECT_NE(two.value3, -777);
}

// The name given to the open is the port and not the serial number. The brightness is then read
// from the emulator that the other tests reach by serial number, so both names must lead to the
// same one.
TEST_F(SimExports, OpenByPortNameReachesTheSameController) {
    int handle = OpenDevice("COM5");
    ASSERT_GE(handle, 0);
    ASSERT_EQ(SetBrightness(handle, 12), 0);
    EXPECT_EQ(Emulator().controller().device().brightness, 12);
}

} // namespace
} // namespace rz740::sim::test
