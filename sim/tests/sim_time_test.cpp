// What unfolds over time, on an emulator sped up through the bench: a channel
// settling on its target, and auto-tuning running its course.
#include <chrono>
#include <cmath>
#include <thread>

#include "sim_fixture.h"

namespace rz740::sim::test {
namespace {

constexpr double kPatienceSeconds = 30.0; // generous: the machine is shared

double Elapsed(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The polling interval in real time: 10 ms is half an emulated second at speed 50 and a whole one
// at speed 100.
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

using SimTime = SimFixture;

TEST_F(SimTime, EnabledChannelSettlesOnItsTarget) {
    WriteBench(ControllerBench("SIM00001", "COM5", 50.0));
    int h = OpenDevice();
    ASSERT_GE(h, 0);
    ASSERT_EQ(EnableChannel(h, 1, 1), 0);
    ASSERT_EQ(SetTargetTemperature(h, 1, 40.0f), 0);
    auto start = std::chrono::steady_clock::now();
    float actual = 0, first = 0;
    ASSERT_EQ(GetActualTemperature(h, 1, &first), 0);
    // The loop ends either within 0.2 degrees of the target or when patience runs out, so the
    // check after it decides which of the two happened.
    do {
        Pause();
        ASSERT_EQ(GetActualTemperature(h, 1, &actual), 0);
    } while (std::fabs(actual - 40.0f) > 0.2f && Elapsed(start) < kPatienceSeconds);
    EXPECT_NEAR(actual, 40.0f, 0.2f);
    EXPECT_LT(first, 39.0f); // it moved there; it did not start there
    float other = 0;
    ASSERT_EQ(GetActualTemperature(h, 2, &other), 0);
    EXPECT_NEAR(other, 25.0f, 0.5f); // the disabled channel stays at ambient
}

TEST_F(SimTime, AutotuneRisesToDoneAndItsResultApplies) {
    // At speed 100, the 60 emulated seconds of tuning take about 0.6 s of real time, far inside
    // the 30 s limit.
    WriteBench(ControllerBench("SIM00001", "COM5", 100.0, R"(, "autotuneSeconds": 60)"));
    int h = OpenDevice();
    ASSERT_GE(h, 0);
    ASSERT_EQ(EnableChannel(h, 1, 1), 0);
    ASSERT_EQ(SetAutoPIDCtrl(h, 1, 1), 0);
    auto start = std::chrono::steady_clock::now();
    int state = 0, progress = 0, last = 0;
    do {
        Pause();
        // State is read before progress, so the round that sees the tuning done also reads its
        // final progress. In the opposite order, progress could be a little stale and the check
        // for 100 after the loop could fail.
        ASSERT_EQ(GetAutoPIDState(h, 1, &state), 0);
        ASSERT_EQ(GetAutoPIDProgress(h, 1, &progress), 0);
        EXPECT_GE(progress, last) << "progress never falls";
        last = progress;
    } while (state == emu::kTuneRunning && Elapsed(start) < kPatienceSeconds);
    ASSERT_EQ(state, emu::kTuneDone);
    EXPECT_EQ(progress, 100);

    float p = 0, i = 0, d = 0;
    int period = 0;
    ASSERT_EQ(GetAutoPIDResult(h, 1, &p, &i, &d, &period), 0);
    // The emulator's own integers serve as the reference: a kpHundredths of 320 must come out of
    // the export as 3.20. The small tolerance allows for the export's float.
    emu::PidTuple expected = Emulator().controller().TuneResult(1);
    EXPECT_NEAR(p, expected.kpHundredths / 100.0, 1e-4);
    EXPECT_EQ(period, expected.periodMs);
    ASSERT_EQ(ApplyAutoPIDResult(h, 1, 1), 0);
    float p2 = 0, i2 = 0, d2 = 0;
    int period2 = 0;
    // Reading the channel's parameters back shows that applying copied the whole tuning result,
    // period included, into the settings in use.
    ASSERT_EQ(GetPIDParameter(h, 1, &p2, &i2, &d2, &period2), 0);
    EXPECT_FLOAT_EQ(p2, p);
    EXPECT_FLOAT_EQ(i2, i);
    EXPECT_FLOAT_EQ(d2, d);
    EXPECT_EQ(period2, period);
}

TEST_F(SimTime, AutotuneOfADisabledChannelFails) {
    WriteBench(ControllerBench("SIM00001", "COM5", 100.0));
    int h = OpenDevice();
    ASSERT_GE(h, 0);
    // Channel 2 was never enabled, yet the start command itself returns 0. The failure shows only
    // in the tuning state, which is why the test has to poll for it.
    ASSERT_EQ(SetAutoPIDCtrl(h, 2, 1), 0);
    int state = 0;
    auto start = std::chrono::steady_clock::now();
    do {
        Pause();
        ASSERT_EQ(GetAutoPIDState(h, 2, &state), 0);
    } while (state == emu::kTuneRunning && Elapsed(start) < kPatienceSeconds);
    EXPECT_EQ(state, emu::kTuneFailed);
}

} // namespace
} // namespace rz740::sim::test
