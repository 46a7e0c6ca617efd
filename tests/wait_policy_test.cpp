// The spin that a port's recent waits advise: long enough to catch a fast
// peer's usual reply, none for a slow peer, and following a peer that changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/wait_policy.h"

namespace rz740::test {
namespace {

constexpr std::int64_t kNothing = -1; // a wait that reached its deadline

struct SpinCase {
    const char* name;
    std::vector<std::int64_t> waits; // oldest first, in microseconds; kNothing for an empty wait
    std::uint32_t spin;
};
void PrintTo(const SpinCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::int64_t> Times(std::size_t n, std::int64_t us) { return std::vector<std::int64_t>(n, us); }

std::vector<std::int64_t> Then(std::vector<std::int64_t> first, const std::vector<std::int64_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

class WaitPolicy : public ::testing::TestWithParam<SpinCase> {};

TEST_P(WaitPolicy, SpinsForAFastPortAndSleepsAtOnceForASlowOne) {
    WaitHistory history;
    for (std::int64_t us : GetParam().waits) {
        if (us == kNothing) history.RecordNothing();
        else history.Record(us);
    }
    EXPECT_EQ(history.SpinMicroseconds(), GetParam().spin);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitPolicy,
    ::testing::Values(
        SpinCase{"NoWaitsYet", {}, WaitHistory::kFirstSpinMicroseconds},
        SpinCase{"OneFastWait", {100}, 170},
        SpinCase{"FastPeer", Times(8, 100), 170},                           // 100 + 50 + 20
        SpinCase{"ImmediatePeer", Times(8, 0), WaitHistory::kMarginMicroseconds},
        SpinCase{"BelowZeroCountsAsZero", Times(8, -5), WaitHistory::kMarginMicroseconds},
        SpinCase{"AtTheCeiling", Times(8, 250), 395},
        SpinCase{"JustAboveTheCeiling", Times(8, 251), 0},
        SpinCase{"QuarterImmediate", Then(Times(2, 0), Times(6, 250)), 395},
        SpinCase{"OneMillisecondPeer", Times(8, 1000), 0},
        SpinCase{"TenMillisecondPeer", Times(8, 10000), 0},
        SpinCase{"HugeWaitSaturates", Times(8, INT64_MAX), 0},
        // A quarter of late replies (a loaded machine) keep the spin; more do not.
        SpinCase{"TwoOutliersOfEight", Then(Times(6, 100), {5000, 5000}), 170},
        SpinCase{"ThreeOutliersOfEight", Then(Times(5, 100), {5000, 5000, 5000}), 0},
        SpinCase{"OutliersFirstThenFast", Then({5000, 5000}, Times(6, 100)), 170},
        // Only the last eight waits count: a peer that changes is followed.
        SpinCase{"SlowThenFast", Then(Times(8, 1000), Times(8, 100)), 170},
        SpinCase{"FastThenSlow", Then(Times(8, 100), Times(8, 1000)), 0},
        SpinCase{"FastThenSlowHalfway", Then(Times(8, 100), Times(3, 1000)), 0},
        SpinCase{"SilentPeer", Times(8, kNothing), 0},
        SpinCase{"OneTimeOutAmongFastWaits", Then(Times(7, 100), {kNothing}), 170}),
    ::testing::PrintToStringParamName());

} // namespace
} // namespace rz740::test
