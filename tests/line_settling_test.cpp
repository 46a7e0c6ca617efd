// After a reply the link cannot trust, the next exchange first lets the line
// fall quiet, so that bytes still on their way are not read as its answer;
// after a reply it can trust, nothing waits. Each case: a first call whose
// reply is followed by stray bytes that arrive after the next command's
// purge would have run (3 ms after the first reply), then a second call whose
// own answer comes 10 ms after its command. The second call must read its
// own answer, and only a distrusted line costs the 20 ms of quiet.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RZ740COMMANDLIB_win32.h"
#include "support/virtual_fixture.h"

namespace rz740::test {
namespace {

constexpr std::int64_t kQuietMs = 20;

struct SettleCase {
    const char* name;
    std::function<int()> first; // the first call on handle 0
    std::vector<Chunk> reply;   // its reply and what follows it
    int firstResult;
    bool settles;               // whether the second call first lets the line fall quiet
    // Bytes that are waiting (at) or arrive (after) when the first call has ended, relative to then.
    std::vector<Chunk> afterwards = {};
};

void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.name; }

int FloatGetter() {
    float value = 0;
    return GetActualTemperature(0, 1, &value);
}
int IntGetter() {
    int value = 0;
    return GetOutputCurrent(0, 1, &value);
}
int TupleGetter() {
    float p = 0, i = 0, d = 0;
    int period = 0;
    return GetPIDParameter(0, 1, &p, &i, &d, &period);
}
int MonitorGetter() {
    MonitorRecord one{}, two{};
    return GetMonitorMessage(0, &one, &two);
}

class LineSettling : public OpenedControllerTest, public ::testing::WithParamInterface<SettleCase> {};

TEST_P(LineSettling, TheNextCallReadsItsOwnAnswer) {
    const SettleCase& c = GetParam();
    line->Reply(c.reply);
    EXPECT_EQ(c.first(), c.firstResult);
    const std::int64_t ended = vm.serial.NowMilliseconds();
    for (const Chunk& piece : c.afterwards) line->Arrive(ended + piece.delayMs, piece.bytes);

    line->Reply({{10, "25.5\r>"}});
    float value = -7;
    ASSERT_EQ(GetActualTemperature(0, 1, &value), 0);
    EXPECT_EQ(value, 25.5f) << "another command's answer was read";
    std::int64_t took = vm.serial.NowMilliseconds() - ended;
    if (c.settles) EXPECT_GE(took, kQuietMs) << "the line was not let fall quiet";
    else EXPECT_LT(took, kQuietMs) << "a trusted reply made the next call wait";
}

const std::vector<Chunk> kStray = {{3, "99.9\r>"}};

std::vector<Chunk> Then(std::string reply, std::vector<Chunk> more = kStray) {
    more.insert(more.begin(), Chunk{0, std::move(reply)});
    return more;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineSettling,
    ::testing::Values(
        SettleCase{"TrustedReply", FloatGetter, {{0, "12.5\r>"}}, 0, false},
        SettleCase{"FloatThatIsNoNumber", FloatGetter, Then("xyz12.5\r>"), -1, true},
        SettleCase{"IntegerThatIsNoNumber", IntGetter, Then("n/a\r>"), -1, true},
        SettleCase{"IntegerWithAFraction", IntGetter, Then("31.5\r>"), -1, true},
        SettleCase{"TupleOfOneField", TupleGetter, Then("25.0\r>"), -1, true},
        SettleCase{"MonitorOfThreeFields", MonitorGetter, Then("1,2,3\r>"), -1, true},
        SettleCase{"TextAfterThePrompt", FloatGetter, Then("12.5\r>99", {{3, ".9\r>"}}), 0, true},
        SettleCase{"UndefinedBeforeItsPrompt", FloatGetter, Then("CMD_NOT_DEFINED", {{3, "\r>"}}), -1, true},
        // The reply comes after the 1 s time-out: it is awaited before the next command.
        SettleCase{"TimedOut", FloatGetter, {{1003, "12.5\r>"}}, -1, true},
        // A reply found waiting before the next command, its end still on the way.
        SettleCase{"BytesWaitingBeforeThePurge", FloatGetter, {{0, "12.5\r>"}}, 0, true, {{0, "99."}, {3, "9\r>"}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace rz740::test
