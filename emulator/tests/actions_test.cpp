// Auto-tuning, the PID default reload, the factory reload and the parameter copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario.h"

namespace rz740::emu::test {
namespace {

struct ActionCase {
    // Doubles as the suffix of the generated test's name, so it must be unique in the table and
    // hold only letters, digits and underscores.
    const char* name;
    // Run in order on one controller, so each expected reply depends on the steps before it.
    std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ActionCase; without it a failure would print the struct's raw bytes.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class Actions : public ::testing::TestWithParam<ActionCase> {};

// The controller is built inside the body, so no case sees settings or a tuning run left by
// another.
TEST_P(Actions, RunTheirCourse) {
    Controller c(Quiet()); // auto-tuning takes 60 s of model time
    RunSteps(c, GetParam().steps);
}

// Progress is elapsed time over 60000 ms, cut to a whole percent: 15000 ms gives 25, a stop at
// 10000 ms leaves 16 (from 16.67), and 59999 ms still gives 99. The Wait(29999) and Wait(1) pair
// therefore pins completion to the exact millisecond. APID1ST? reads 0 when idle, 1 while running,
// 2 when done, 3 after a stop and 4 after a failure. The result stays apart from the PID values
// until APID1APP=1 copies it, and the period is left out of that copy: 250 stays 250 although the
// result says 1000.
const ActionCase kActionCases[] = {
    {"AutotuneRunsAndOffersItsResult",
     {Send("EN1=1"), Send("APID1EN=1", ">"), Send("APID1ST?", "1\r>"), Send("APID1PGS?", "0\r>"), Send("ST?", "21\r>"),
      Wait(15000), Send("APID1PGS?", "25\r>"), Wait(15000), Send("APID1PGS?", "50\r>"),
      Send("APID1PAR?", "0.00 0.00 0.00 0\r>"), Wait(29999), Send("APID1PGS?", "99\r>"), Send("APID1ST?", "1\r>"),
      Wait(1), Send("APID1ST?", "2\r>"), Send("APID1PGS?", "100\r>"), Send("APID1PAR?", "3.20 0.45 0.80 1000\r>"),
      Send("PID1?", "1.50 0.25 0.75 1000\r>"), Send("ST?", "5\r>")}},
    {"ApplyCopiesTheResultIntoThePid",
     {Send("EN1=1"), Send("PERIOD1=250"), Send("APID1EN=1"), Wait(60000), Send("APID1APP=1", ">"),
      Send("PID1?", "3.20 0.45 0.80 250\r>"), Send("KP1?", "3.20\r>"), Send("TI1?", "0.45\r>"), Send("TD1?", "0.80\r>"),
      Send("PERIOD1?", "250\r>"), Send("APID1ST?", "2\r>")}},
    {"ApplyZeroChangesNothing",
     {Send("EN1=1"), Send("APID1EN=1"), Wait(60000), Send("APID1APP=0", ">"), Send("PID1?", "1.50 0.25 0.75 1000\r>")}},
    {"ApplyWithoutResultChangesNothing",
     {Send("EN1=1"), Send("APID1EN=1"), Wait(30000), Send("APID1APP=1", ">"), Send("PID1?", "1.50 0.25 0.75 1000\r>")}},
    {"SecondChannelTunesOnItsOwn",
     {Send("EN2=1"), Send("APID2EN=1"), Wait(60000), Send("APID2ST?", "2\r>"), Send("APID2PAR?", "3.00 0.50 0.70 1000\r>"),
      Send("APID1ST?", "0\r>"), Send("APID1PAR?", "0.00 0.00 0.00 0\r>"), Send("APID2APP=1"),
      Send("PID1?", "1.50 0.25 0.75 1000\r>"), Send("PID2?", "3.00 0.50 0.70 1000\r>")}},
    {"StopAborts",
     {Send("EN1=1"), Send("APID1EN=1"), Wait(10000), Send("APID1EN=0", ">"), Send("APID1ST?", "3\r>"),
      Send("APID1PGS?", "16\r>"), Wait(60000), Send("APID1ST?", "3\r>"), Send("APID1PAR?", "0.00 0.00 0.00 0\r>")}},
    {"StopWhenIdleChangesNothing", {Send("APID1EN=0", ">"), Send("APID1ST?", "0\r>")}},
    {"StartAgainWhileRunningKeepsGoing",
     {Send("EN1=1"), Send("APID1EN=1"), Wait(30000), Send("APID1EN=1"), Wait(30000), Send("APID1ST?", "2\r>")}},
    {"RestartForgetsTheOldResult",
     {Send("EN1=1"), Send("APID1EN=1"), Wait(60000), Send("APID1EN=1"), Send("APID1ST?", "1\r>"),
      Send("APID1PGS?", "0\r>"), Send("APID1PAR?", "0.00 0.00 0.00 0\r>")}},
    {"DisabledChannelFails", {Send("APID2EN=1", ">"), Send("APID2ST?", "4\r>"), Send("APID2PGS?", "0\r>")}},
    {"DisablingDuringARunFails",
     {Send("EN1=1"), Send("APID1EN=1"), Wait(20000), Send("EN1=0"), Send("APID1ST?", "4\r>"), Wait(60000),
      Send("APID1ST?", "4\r>")}},
    {"DefaultPidReloadsOneChannel",
     {Send("KP1=500"), Send("TI1=1"), Send("TD1=2"), Send("PERIOD1=20"), Send("KP2=400"), Send("TSET1=300"),
      Send("PID1DEF!", ">"), Send("PID1?", "1.50 0.25 0.75 1000\r>"), Send("PID2?", "4.00 0.25 0.75 1000\r>"),
      Send("TSET1?", "30.0\r>")}},
    {"DefaultPidOfTheSecondChannel", {Send("KP2=400"), Send("KP1=600"), Send("PID2DEF!", ">"),
                                      Send("KP2?", "1.50\r>"), Send("KP1?", "6.00\r>")}},
    {"FactoryReloadResetsEverySetting",
     {Send("TSET1=300"), Send("TMAX2=50"), Send("CMAX1=500"), Send("MOD2=1"), Send("KP1=900"), Send("BRIGHT=9"),
      Send("KB=0"), Send("CHANNELS=1"), Send("QUIET=1"), Send("EN1=1"), Send("APID1EN=1"), Wait(60000),
      Send("LOADFACT!", ">"), Send("TSET1?", "25.0\r>"), Send("TMAX2?", "80\r>"), Send("CMAX1?", "2.000\r>"),
      Send("MOD2?", "0\r>"), Send("PID1?", "1.50 0.25 0.75 1000\r>"), Send("BRIGHT?", "50\r>"), Send("KB?", "1\r>"),
      Send("CHANNELS?", "0\r>"), Send("QUIET?", "0\r>"), Send("APID1ST?", "0\r>"),
      Send("APID1PAR?", "0.00 0.00 0.00 0\r>"), Send("ST?", "0\r>")}},
    {"CopyParaCopiesChannelOneSettings",
     {Send("TSET1=300"), Send("TMAX1=60"), Send("TMIN1=5"), Send("VMAX1=50"), Send("CMAX1=1200"), Send("CURR1=300"),
      Send("MOD1=2"), Send("OFFSET1=-3"), Send("TYPE1=3"), Send("PARA1=2"), Send("BETA1=3435"), Send("EXTBETA1=3100"),
      Send("T0CH1=20"), Send("R0CH1=4700"), Send("HARTA1=14"), Send("HARTB1=3"), Send("HARTC1=1"), Send("TRIG1=1"),
      Send("KP1=222"), Send("TI1=33"), Send("TD1=44"), Send("PERIOD1=555"), Send("EN1=1"), Send("COPYPARA", ">"),
      Send("TSET2?", "30.0\r>"), Send("TMAX2?", "60\r>"), Send("TMIN2?", "5\r>"), Send("VMAX2?", "5.0\r>"),
      Send("CMAX2?", "1.200\r>"), Send("CSET2?", "300\r>"), Send("MOD2?", "2\r>"), Send("OFFSET2?", "-0.3\r>"),
      Send("TYPE2?", "3\r>"), Send("PARA2?", "2\r>"), Send("BETA2?", "3435\r>"), Send("EXTBETA2?", "3100\r>"),
      Send("T0CH2?", "20\r>"), Send("R0CH2?", "4700\r>"), Send("HARTA2?", "0.0014\r>"), Send("HARTB2?", "0.0003\r>"),
      Send("HARTC2?", "0.0001\r>"), Send("TRIG2?", "1\r>"), Send("PID2?", "2.22 0.33 0.44 555\r>"),
      // what is not a parameter stays: channel 2 is still off, channel 1 unchanged
      Send("ST?", "1\r>"), Send("TSET1?", "30.0\r>")}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Actions, ::testing::ValuesIn(kActionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The loop covers 70 s of model time for a run of 60 s, so its last ten rounds also check that a
// finished run stays at 100.
TEST(Autotune, ProgressNeverFallsWhileRunning) {
    Controller c(Quiet());
    // The channel must be on first: starting a run on a disabled channel ends in state 4 with
    // progress 0.
    RunSteps(c, {Send("EN1=1"), Send("APID1EN=1")});
    int last = 0;
    for (int i = 0; i < 70; ++i) {
        c.AdvanceModel(1000);
        // std::stoi stops at the carriage return, so "25\r>" gives 25; a refusal text has no
        // leading digit and would throw, which fails the test.
        int now = std::stoi(c.Execute("APID1PGS?\r"));
        // A step adds about 1.67 percent while the run lasts, but nothing once it is finished, so
        // equal values have to pass.
        EXPECT_GE(now, last);
        EXPECT_LE(now, 100);
        last = now;
    }
    // Needed because a progress stuck at 0 would satisfy both checks in the loop.
    EXPECT_EQ(last, 100);
}

TEST(Autotune, DurationIsAnOption) {
    ControllerOptions o = Quiet();
    // Half of the 1000 ms gives 50 percent, so progress is measured against this option and not
    // against a fixed 60 s.
    o.autotuneMs = 1000;
    Controller c(o);
    RunSteps(c, {Send("EN1=1"), Send("APID1EN=1"), Wait(500), Send("APID1PGS?", "50\r>"), Wait(500),
                 Send("APID1ST?", "2\r>")});
}

TEST(FactoryReload, KeepsThePhysicsAndInjectedBits) {
    Controller c(Quiet());
    // Ten minutes of model time let the channel settle at 40.0 degrees, far enough from the
    // factory target of 25.0 to tell a kept temperature from a reset one.
    RunSteps(c, {Send("EN1=1"), Send("TSET1=400"), Wait(600000)});
    // The error bits come first and the warning bits second. The exact comparison below also shows
    // that the reload adds no other error.
    c.SetInjectedBits(kErrSupply, 0);
    c.Execute("LOADFACT!\r");
    // No model time is advanced between the reload and this check, so the temperature has had no
    // chance to drift from 40.0.
    EXPECT_NEAR(c.channel(1).temperature, 40.0, 0.05); // a reload does not teleport the mass
    EXPECT_EQ(c.ErrorWord(), kErrSupply);
    EXPECT_EQ(c.channel(1).enabled, 0);
}

} // namespace
} // namespace rz740::emu::test
