// A wait on a virtual port under the manual clock: nothing sleeps, the clock
// moves on to the line's next arrival or the deadline, whichever comes
// first, and ticks once more as the look that ends the wait; the answer is
// what that look finds.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>

#include "platform/virtual/virtual_serial.h"

namespace rz740::test {
namespace {

constexpr std::int64_t kNoReply = -1;

struct ManualWaitCase {
    const char* name;
    std::int64_t replyAfterMs; // after the write at 0; kNoReply: the line stays silent
    std::int64_t deadlineMs;
    long answer;
    std::int64_t clockAfterMs;
};
void PrintTo(const ManualWaitCase& c, std::ostream* os) { *os << c.name; }

class ManualClockWait : public ::testing::TestWithParam<ManualWaitCase> {};

TEST_P(ManualClockWait, MovesTheClockToTheArrivalOrTheDeadline) {
    const ManualWaitCase& c = GetParam();
    VirtualSerial serial;
    auto line = std::make_shared<ScriptedLine>();
    if (c.replyAfterMs == kNoReply) line->Silence();
    else line->Reply({Chunk{c.replyAfterMs, "25.3\r>"}});
    serial.Attach("COM5", line);
    SerialPortHandle port = serial.Open("COM5");
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(serial.Write(port, "TACT1?\r", 7), 7);
    EXPECT_EQ(serial.WaitReadable(port, c.deadlineMs, 0), c.answer);
    EXPECT_EQ(serial.NowMilliseconds(), c.clockAfterMs);
    EXPECT_EQ(serial.NowMicroseconds(), c.clockAfterMs * 1000);
    serial.Close(port);
}

INSTANTIATE_TEST_SUITE_P(Cases, ManualClockWait,
                         ::testing::Values(ManualWaitCase{"ReplyDueBeforeTheDeadline", 5, 100, 6, 6},
                                           ManualWaitCase{"ReplyAlreadyThere", 0, 100, 6, 1},
                                           ManualWaitCase{"ReplyDueAfterTheDeadline", 80, 50, 0, 51},
                                           ManualWaitCase{"SilentLine", kNoReply, 50, 0, 51},
                                           ManualWaitCase{"DeadlinePassed", 5, -10, 0, 1}),
                         ::testing::PrintToStringParamName());

TEST(ManualClockWaitFailures, AnUnpluggedPortOrAFailingLineAnswersMinusOne) {
    VirtualSerial serial;
    auto line = std::make_shared<ScriptedLine>();
    serial.Attach("COM5", line);
    SerialPortHandle port = serial.Open("COM5");
    ASSERT_NE(port, nullptr);
    line->failReads = true;
    EXPECT_EQ(serial.WaitReadable(port, 100, 0), -1);
    line->failReads = false;
    serial.Detach("COM5");
    EXPECT_EQ(serial.WaitReadable(port, 100, 0), -1);
    serial.Close(port);
}

} // namespace
} // namespace rz740::test
