// The plant: each enabled channel's temperature moves to its target as a
// first-order system, within TMIN..TMAX and at a rate its current allows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "emulator/command_set.h"
#include "scenario.h"

namespace rz740::emu::test {
namespace {

// stod stops at the carriage return of a reply such as "40.00\r>" and throws on one without a
// leading number, so a refused command ends the test. A channel number other than 1 reads channel
// 2.
double Reading(Controller& c, int n) { return std::stod(c.Execute(n == 1 ? "TACT1?\r" : "TACT2?\r")); }

// No model time passes during setup except in its Wait steps; the ten minutes start after the last
// one.
struct PlantCase {
    const char* name;
    std::vector<Step> setup;
    int channel;
    double expected; // the reading after ten minutes of model time
    const char* warn = nullptr; // WARN? then, when given
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class PlantSettles : public ::testing::TestWithParam<PlantCase> {};

TEST_P(PlantSettles, AtTheExpectedTemperature) {
    const PlantCase& k = GetParam();
    Controller c(Quiet());
    RunSteps(c, k.setup);
    // Ten minutes is 120 times the 5 s time constant of a channel that no limit holds back, so the
    // remaining difference is far below the tolerance of 0.02.
    c.AdvanceModel(600 * 1000);
    EXPECT_NEAR(Reading(c, k.channel), k.expected, 0.02);
    if (k.warn) {
        EXPECT_EQ(c.Execute("WARN?\r"), k.warn);
    }
}

// Units differ by command: TSET, CURR and CMAX take tenths of a degree and milliamperes, TMAX and
// TMIN whole degrees, VMAX tenths of a volt, OFFSET tenths of a degree. One ampere holds 50
// degrees above the ambient 25, so CURR1=200 ends at 25 + 0.2 * 50 = 35. Regulation works on the
// reading with its offset, which is why OffsetShiftsTheReading still ends at its target of 30.
const PlantCase kPlantCases[] = {
    {"HeatsToTarget", {Send("EN1=1"), Send("TSET1=400")}, 1, 40.0, "0\r>"},
    {"CoolsToTarget", {Send("EN1=1"), Send("TSET1=150")}, 1, 15.0, "0\r>"},
    {"SecondChannelOnItsOwn", {Send("EN2=1"), Send("TSET2=200"), Send("TSET1=600")}, 2, 20.0},
    {"FirstChannelUntouchedBySecond", {Send("EN2=1"), Send("TSET2=200")}, 1, 25.0},
    {"DisabledStaysAtAmbient", {Send("TSET1=400")}, 1, 25.0},
    {"DisabledDriftsBackToAmbient", {Send("EN1=1"), Send("TSET1=400"), Wait(600000), Send("EN1=0")}, 1, 25.0},
    {"TargetAboveTmaxHeldAtTmax", {Send("EN1=1"), Send("TMAX1=30"), Send("TSET1=500")}, 1, 30.0, "16\r>"},
    {"TargetBelowTminHeldAtTmin", {Send("EN2=1"), Send("TMIN2=20"), Send("TSET2=100")}, 2, 20.0, "32\r>"},
    // 0.1 A holds 5 degrees above ambient, no more.
    {"CurrentLimitCapsTheRise", {Send("EN1=1"), Send("CMAX1=100"), Send("TSET1=600")}, 1, 30.0, "1\r>"},
    {"NoCurrentNoChange", {Send("EN1=1"), Send("CMAX1=0"), Send("TSET1=600")}, 1, 25.0},
    // 0.6 V over 1.2 ohms is 0.5 A, which holds 25 degrees above ambient.
    {"VoltageLimitCapsTheCurrent", {Send("EN1=1"), Send("VMAX1=6"), Send("TSET1=700")}, 1, 50.0},
    {"HeatOnlyCannotCool", {Send("EN1=1"), Send("MOD1=2"), Send("TSET1=100")}, 1, 25.0},
    {"HeatOnlyHeats", {Send("EN1=1"), Send("MOD1=2"), Send("TSET1=300")}, 1, 30.0},
    {"CoolOnlyCannotHeat", {Send("EN1=1"), Send("MOD1=3"), Send("TSET1=400")}, 1, 25.0},
    {"ConstantCurrent", {Send("EN1=1"), Send("MOD1=1"), Send("CURR1=200")}, 1, 35.0},
    {"ConstantCurrentStopsAtTmax", {Send("EN1=1"), Send("MOD1=1"), Send("CURR1=2000"), Send("TMAX1=40")}, 1, 40.0},
    {"OffsetShiftsTheReading", {Send("OFFSET1=20"), Send("EN1=1"), Send("TSET1=300")}, 1, 30.0},
    {"OffsetOnADisabledChannel", {Send("OFFSET2=-15")}, 2, 23.5},
    {"LinkedChannelsShareTheTarget", {Send("CHANNELS=1"), Send("EN2=1"), Send("TSET1=350"), Send("TSET2=100")}, 2, 35.0},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlantSettles, ::testing::ValuesIn(kPlantCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Plant, FirstOrderApproachBelowTheCurrentLimit) {
    Controller c(Quiet());
    // Closing a gap of 5 degrees with a 5 s time constant asks for 1 degree per second, which at 2
    // degrees per ampere-second is 0.5 A.
    RunSteps(c, {Send("EN1=1"), Send("TSET1=300")}); // 0.5 A at first: within the 2 A limit
    c.AdvanceModel(5000);                            // one time constant
    // The model must follow the exponential: about 28.16 degrees after one time constant and 29.32
    // after two.
    EXPECT_NEAR(Reading(c, 1), 25.0 + 5.0 * (1 - std::exp(-1.0)), 0.05);
    c.AdvanceModel(5000);
    EXPECT_NEAR(Reading(c, 1), 25.0 + 5.0 * (1 - std::exp(-2.0)), 0.05);
}

// Seconds until channel 1 is within 0.5 degrees of 60 with this current limit.
double SecondsToReach(const char* cmax) {
    Controller c(Quiet());
    RunSteps(c, {Send("EN1=1"), Send("TSET1=600"), Send(cmax)});
    for (int s = 1; s <= 600; ++s) {
        c.AdvanceModel(1000);
        if (Reading(c, 1) >= 59.5) return s;
    }
    // Stands for "not reached within 600 s" and is large enough to fail the upper bound on the
    // fast run.
    return 1e9;
}

TEST(Plant, RateScalesWithTheAvailableCurrent) {
    double fast = SecondsToReach("CMAX1=2000");
    // 0.8 A can hold 40 degrees above ambient, that is 65, so the slow run does get to 60 and the
    // two times can be compared.
    double slow = SecondsToReach("CMAX1=800");
    EXPECT_LT(fast, 60);
    EXPECT_GT(slow, fast * 1.5);
    // Never faster than the limit allows: 2 A heat at 2 degrees per ampere-second.
    Controller c(Quiet());
    RunSteps(c, {Send("EN1=1"), Send("TSET1=800"), Wait(1000)});
    // In one second 2 A add at most 4 degrees to the ambient 25; the last 0.01 allows for
    // rounding.
    EXPECT_LE(Reading(c, 1), 29.01);
    EXPECT_EQ(c.Execute("CURR1?\r"), "2000\r>");
}

TEST(Plant, EnabledChannelsOutsideTheirRangeSetTheErrorBit) {
    Controller c(Quiet());
    // The channel starts at the ambient 25, below its TMIN of 40, so enabling it raises the error
    // at once. The target of 45 lies inside the range, and warming up to it clears the error.
    RunSteps(c, {Send("TMIN1=40"), Send("TSET1=450"), Send("EN1=1"), Send("ERR?", "1\r>"), Send("ST?")});
    EXPECT_TRUE(c.StatusWord() & kStError);
    c.AdvanceModel(600 * 1000);
    EXPECT_EQ(c.Execute("ERR?\r"), "0\r>");
    EXPECT_EQ(c.StatusWord(), kStEnabled1 | kStStable1);
}

TEST(Plant, VoltageFollowsTheCurrent) {
    Controller c(Quiet());
    RunSteps(c, {Send("EN1=1"), Send("TSET1=350"), Wait(600000)});
    double volts = std::stod(c.Execute("VOLT1?\r"));
    double amps = std::stod(c.Execute("CURR1?\r")) / 1000.0;
    EXPECT_NEAR(amps, 0.2, 0.002); // holding 10 degrees above ambient
    // The voltage is the drop over 1.2 ohms plus 0.02 V for each degree from ambient: 0.24 + 0.2 =
    // 0.44 V.
    EXPECT_NEAR(volts, amps * 1.2 + 10 * 0.02, 0.01);
}

// ---- time -------------------------------------------------------------------------

TEST(ModelTime, CallerTimeTimesTheSpeedFactor) {
    ControllerOptions o = Quiet();
    o.speed = 100;
    Controller c(o);
    // The first call only fixes where the caller's clock starts, so the model begins at 0 whatever
    // that clock reads.
    c.AdvanceTo(5000); // the origin
    EXPECT_EQ(c.ModelTime(), 0);
    RunSteps(c, {Send("EN1=1"), Send("TSET1=400")});
    c.AdvanceTo(5000 + 6000); // ten minutes of model time
    EXPECT_EQ(c.ModelTime(), 600000);
    EXPECT_NEAR(Reading(c, 1), 40.0, 0.02);
}

TEST(ModelTime, SlowFactorsKeepTheirFractions) {
    ControllerOptions o = Quiet();
    o.speed = 0.3;
    Controller c(o);
    c.AdvanceTo(0);
    // Each call is worth 0.3 ms of model time. Rounding every step down would leave the model at
    // 0; the fractions have to be carried over to reach 300.
    for (int t = 1; t <= 1000; ++t) c.AdvanceTo(t);
    EXPECT_EQ(c.ModelTime(), 300);
}

TEST(ModelTime, ClockGoingBackIsANewOrigin) {
    Controller c(Quiet());
    c.AdvanceTo(10000);
    // A clock that steps back adds no model time and takes none away; counting goes on from 5000.
    c.AdvanceTo(5000);
    EXPECT_EQ(c.ModelTime(), 0);
    c.AdvanceTo(6000);
    EXPECT_EQ(c.ModelTime(), 1000);
}

TEST(ModelTime, HugeJumpsSettleWithoutSimulatingEveryStep) {
    Controller c(Quiet());
    RunSteps(c, {Send("EN1=1"), Send("TSET1=400"), Send("APID1EN=1")});
    // 2^50 ms is more than 35000 years, so the test could not finish if the model were advanced in
    // small steps. The APID1PGS value has to reach its end across the jump as well.
    c.AdvanceModel(std::int64_t{1} << 50);
    EXPECT_NEAR(Reading(c, 1), 40.0, 0.02);
    EXPECT_EQ(c.Execute("APID1PGS?\r"), "100\r>");
}

// ---- sensor noise -----------------------------------------------------------------

std::vector<std::string> Readings(std::uint32_t seed, int count) {
    // Default options in place of Quiet(), because the noise itself is wanted here. No model time
    // passes between the readings, so they differ by noise alone.
    ControllerOptions o;
    o.seed = seed;
    Controller c(o);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(c.Execute("TACT1?\r"));
    return out;
}

TEST(SensorNoise, SeededSmallAndPresent) {
    EXPECT_EQ(Readings(7, 50), Readings(7, 50));
    EXPECT_NE(Readings(7, 50), Readings(8, 50));
    std::vector<std::string> r = Readings(0, 200); // seed 0 is usable too
    double lo = 1e9, hi = -1e9;
    for (const std::string& s : r) {
        lo = std::min(lo, std::stod(s));
        hi = std::max(hi, std::stod(s));
    }
    // Readings stay within 0.02 degrees of the ambient 25; the 1e-9 covers decimal fractions that
    // a double cannot hold exactly. The spread checked below proves that there is noise at all.
    EXPECT_GE(lo, 24.98 - 1e-9);
    EXPECT_LE(hi, 25.02 + 1e-9);
    EXPECT_GT(hi - lo, 0.015);
}

} // namespace
} // namespace rz740::emu::test
