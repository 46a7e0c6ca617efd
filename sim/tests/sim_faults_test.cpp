// Each injected fault gives the library's result, and the port stays usable.
#include "emulator/fault.h"
#include "sim_fixture.h"

namespace rz740::sim::test {
namespace {

struct FaultCase {
    const char* name;
    const char* fault;   // in the emulator's fault language
    int result;          // of GetTargetTemperature on channel 1
    const char* repair;  // a fault line that ends it, or nullptr
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kFaults[] = {
    {"DelayWithinTimeout", "delay 300", 0, nullptr},
    {"SplitReply", "split 4 30", 0, nullptr},
    {"OtherPrompt", "prompt <", 0, nullptr},
    {"LineEndsBeforeReply", "garbage \\r\\n", 0, nullptr},
    {"StaleBytesArePurged", "stale 99.9\\r>", 0, nullptr},
    {"NotDefined", "undefined", -1, nullptr},
    {"ReplyTooLong", "long 300", -1, nullptr},
    {"Silent", "silent", -1, nullptr},
    {"Unplugged", "unplug", -1, "plug"},
};

class FaultTest : public SimFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, GivesTheResultAndLeavesThePortUsable) {
    int h = OpenDevice("SIM00001", 1); // 1 s reply time-out
    ASSERT_GE(h, 0);
    Emulator().controller().channel(1).settings.targetTenths = 215;
    auto fault = emu::ParseFault(GetParam().fault);
    ASSERT_TRUE(fault.has_value());
    Emulator().Inject(*fault);
    float value = -1;
    EXPECT_EQ(GetTargetTemperature(h, 1, &value), GetParam().result);
    if (GetParam().result == 0) EXPECT_FLOAT_EQ(value, 21.5f);
    else EXPECT_FLOAT_EQ(value, -1.0f) << "untouched on failure";
    if (GetParam().repair) Emulator().Inject(*emu::ParseFault(GetParam().repair));
    float again = -1;
    EXPECT_EQ(GetTargetTemperature(h, 1, &again), 0);
    EXPECT_FLOAT_EQ(again, 21.5f);
}

INSTANTIATE_TEST_SUITE_P(Sim, FaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

using SimFaults = SimFixture;

TEST_F(SimFaults, BenchFaultsAreInjectedOnceWhenTheLineIsMade) {
    WriteBench(ControllerBench("SIM00001", "COM5", 1.0, R"(, "faults": ["error 0x40", "warning 2"])"));
    int h = OpenDevice();
    ASSERT_GE(h, 0);
    int error = 0, warning = 0;
    ASSERT_EQ(GetErrorMessage(h, &error), 0);
    ASSERT_EQ(GetWarningMessage(h, &warning), 0);
    EXPECT_EQ(error & 0x40, 0x40);
    EXPECT_EQ(warning & 2, 2);
    // Cleared at run time, they stay cleared across refreshes of the same bench.
    Emulator().Inject(emu::Fault::Clear());
    ListNames();
    ASSERT_EQ(GetErrorMessage(h, &error), 0);
    EXPECT_EQ(error & 0x40, 0);
}

TEST_F(SimFaults, PersistentDelayBeyondTheTimeoutFailsEveryCall) {
    WriteBench(ControllerBench("SIM00001", "COM5", 1.0, R"(, "faults": ["always delay 1500"])"));
    int h = OpenDevice("SIM00001", 1);
    ASSERT_GE(h, 0);
    int value = 0;
    EXPECT_EQ(GetBrightness(h, &value), -1);
    Emulator().Inject(emu::Fault::Clear());
    EXPECT_EQ(GetBrightness(h, &value), 0);
}

// A bench fault on a controller that lives on in a state file: the saved state
// neither hides it nor keeps it once the bench no longer names it.
struct WordCase {
    const char* name;
    const char* fault;
    decltype(&GetErrorMessage) read; // the word's export
    int bit;
};
void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

const WordCase kWords[] = {
    {"Error", "error 0x04", GetErrorMessage, 0x04},
    {"Warning", "warning 0x02", GetWarningMessage, 0x02},
};

class StateFileFaultTest : public SimFixture, public ::testing::WithParamInterface<WordCase> {
protected:
    void WriteBenchWith(bool faultNamed) {
        std::string state = (dir_ / "state.json").generic_string();
        std::string faults = faultNamed ? "\"" + std::string(GetParam().fault) + "\"" : "";
        WriteBench(ControllerBench("SIM00001", "COM5", 1.0, R"(, "stateFile": ")" + state + R"(", "faults": [)" + faults + "]"));
    }
    // The case's bit of its word, as the exports read it.
    int Bit(int handle) {
        int word = -1;
        EXPECT_EQ(GetParam().read(handle, &word), 0);
        return word & GetParam().bit;
    }
    float Target(int handle) {
        float value = 0;
        EXPECT_EQ(GetTargetTemperature(handle, 1, &value), 0);
        return value;
    }
};

TEST_P(StateFileFaultTest, ShowsWhileTheBenchNamesItAndTheStateLivesOn) {
    const int bit = GetParam().bit;
    WriteBenchWith(true);
    int h = OpenDevice();
    ASSERT_GE(h, 0);
    ASSERT_EQ(SetTargetTemperature(h, 1, 31.5f), 0);
    EXPECT_EQ(Bit(h), bit);
    EXPECT_EQ(Bit(h), bit) << "kept from one command to the next";

    // Another process whose bench does not name it: the settings, not the fault.
    WriteBenchWith(false);
    StartAnotherProcess();
    h = OpenDevice();
    ASSERT_GE(h, 0);
    EXPECT_EQ(Bit(h), 0);
    EXPECT_FLOAT_EQ(Target(h), 31.5f);

    // Named again in that process's bench: there at the next listing, and it stays.
    WriteBenchWith(true);
    ListNames();
    EXPECT_EQ(Bit(h), bit);
    ListNames();
    EXPECT_EQ(Bit(h), bit);

    // Removed: gone at the next listing, and the settings stay.
    WriteBenchWith(false);
    ListNames();
    EXPECT_EQ(Bit(h), 0);
    EXPECT_FLOAT_EQ(Target(h), 31.5f);
}

INSTANTIATE_TEST_SUITE_P(Sim, StateFileFaultTest, ::testing::ValuesIn(kWords),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace rz740::sim::test
