// The fault language and what each fault does to the replies of a Session.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "emulator/fault.h"
#include "emulator/session.h"
#include "scenario.h"

namespace rz740::emu {
// Found by argument-dependent lookup for the expectations below.
bool operator==(const Piece& a, const Piece& b) { return a.at == b.at && a.bytes == b.bytes; }
// DescribeFault puts "garbage " before the escaped text; cutting those 8 characters leaves just
// the bytes, with control characters such as the carriage return made visible.
void PrintTo(const Piece& p, std::ostream* os) {
    *os << "{" << p.at << ", \"" << DescribeFault(Fault::Garbage(p.bytes)).substr(8) << "\"}";
}
} // namespace rz740::emu

namespace rz740::emu::test {
namespace {

// ---- the language -----------------------------------------------------------------

struct ParseCase {
    const char* text;
    const char* described; // nullptr: refused
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class FaultLanguage : public ::testing::TestWithParam<ParseCase> {};

// Comparing descriptions stands in for comparing faults: the text is parsed, described, parsed
// again and described again, and both descriptions must match the table.
TEST_P(FaultLanguage, ParsesOrRefuses) {
    std::string error;
    std::optional<Fault> f = ParseFault(GetParam().text, &error);
    if (!GetParam().described) {
        // The message is evaluated only when the expectation fails, that is when f does hold a
        // fault, so reading *f here is valid.
        EXPECT_FALSE(f) << DescribeFault(*f);
        EXPECT_FALSE(error.empty());
        return;
    }
    // An assertion and not an expectation, because the lines below dereference f.
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(DescribeFault(*f), GetParam().described);
    // What is described parses back to the same fault.
    std::optional<Fault> again = ParseFault(DescribeFault(*f));
    ASSERT_TRUE(again);
    EXPECT_EQ(DescribeFault(*again), GetParam().described);
}

// Descriptions are in a normal form: extra blanks go, 0x80 becomes 128 and a lone backslash is
// doubled. Blanks inside a garbage text are kept. Numbers must be whole and in range, so "5x" and
// 4294967296, one more than 32 bits hold, are refused, as are words in capitals and arguments too
// many or too few.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultLanguage,
    ::testing::Values(ParseCase{"silent", "silent"}, ParseCase{"  delay   500 ", "delay 500"},
                      ParseCase{"split 3 20", "split 3 20"}, ParseCase{"prompt <", "prompt <"},
                      ParseCase{"undefined", "undefined"}, ParseCase{"long 300", "long 300"},
                      ParseCase{"garbage XYZ", "garbage XYZ"}, ParseCase{"garbage a b\\r\\x01", "garbage a b\\r\\x01"},
                      ParseCase{"stale old>", "stale old>"}, ParseCase{"error 4", "error 4"},
                      ParseCase{"error 0x80", "error 128"}, ParseCase{"warning 2", "warning 2"},
                      ParseCase{"unplug", "unplug"}, ParseCase{"plug", "plug"}, ParseCase{"clear", "clear"},
                      ParseCase{"always delay 200", "always delay 200"}, ParseCase{"always silent", "always silent"},
                      ParseCase{"", nullptr}, ParseCase{"loud", nullptr}, ParseCase{"delay", nullptr},
                      ParseCase{"delay -5", nullptr}, ParseCase{"delay 5x", nullptr}, ParseCase{"delay 1 2", nullptr},
                      ParseCase{"split 0 10", nullptr}, ParseCase{"split 3", nullptr},
                      ParseCase{"prompt", nullptr}, ParseCase{"prompt <>", nullptr}, ParseCase{"silent now", nullptr},
                      ParseCase{"garbage", nullptr}, ParseCase{"garbage \\q", nullptr},
                      ParseCase{"garbage \\x4", nullptr}, ParseCase{"error 0xZZ", nullptr},
                      ParseCase{"error 4294967296", nullptr}, ParseCase{"always unplug", nullptr},
                      ParseCase{"always", nullptr}, ParseCase{"SILENT", nullptr},
                      // Descriptions parse back: escapes in a prompt, blanks at a text's ends.
                      ParseCase{"prompt \\", "prompt \\\\"}, ParseCase{"prompt \\\\", "prompt \\\\"},
                      ParseCase{"prompt \\x01", "prompt \\x01"}, ParseCase{"prompt \\x0102", nullptr},
                      ParseCase{"garbage \\x20a\\x20", "garbage \\x20a\\x20"},
                      // The bounds: an hour of delay or gap, 2 MiB of length or pieces.
                      ParseCase{"delay 3600000", "delay 3600000"}, ParseCase{"delay 3600001", nullptr},
                      ParseCase{"delay 9223372036854775807", nullptr}, ParseCase{"delay 99999999999999999999", nullptr},
                      ParseCase{"long 2097152", "long 2097152"}, ParseCase{"long 2097153", nullptr},
                      ParseCase{"long 2000000000", nullptr}, ParseCase{"split 2097152 3600000", "split 2097152 3600000"},
                      ParseCase{"split 2097153 1", nullptr}, ParseCase{"split 2 3600001", nullptr},
                      ParseCase{"split 2 9223372036854775807", nullptr}));

TEST(FaultRefusal, SaysTheBoundAndShowsTheLineOnOneShortLine) {
    std::string error;
    EXPECT_FALSE(ParseFault("long 2000000000", &error));
    EXPECT_NE(error.find("2097152"), std::string::npos) << error;
    EXPECT_FALSE(ParseFault("delay 4000000", &error));
    EXPECT_NE(error.find("3600000"), std::string::npos) << error;
    // The refused text carries an escape sequence, a bell and a line break before 100000 letters;
    // the message that quotes it has to be cut short and hold printable ASCII only.
    EXPECT_FALSE(ParseFault("\x1b]0;title\x07\r\n" + std::string(100000, 'x'), &error));
    EXPECT_LT(error.size(), 100u);
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison, so they
    // are caught as well.
    for (char c : error) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << error;
}

// ---- faults on replies ------------------------------------------------------------

constexpr std::int64_t kNow = 1000; // every case writes its command at this time; replies take 1 ms

// The times in expected are absolute, not counted from the command: a delay of 500 on a command at
// 1000 gives 1501, with the 1 ms that a reply takes.
struct ReplyCase {
    const char* name;
    std::vector<Fault> faults;
    const char* command;
    std::vector<Piece> expected;
    const char* after = nullptr; // the next query of TSET1, when given: its reply
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }


class ReplyFaults : public ::testing::TestWithParam<ReplyCase> {};

// Each case gets a fresh session and injects its faults in the listed order before the command
// goes in; the order matters for cases such as ClearEndsAlways, where the last fault undoes the
// earlier ones.
TEST_P(ReplyFaults, ShapeTheReply) {
    const ReplyCase& k = GetParam();
    Session s(Quiet());
    for (const Fault& f : k.faults) s.Inject(f);
    EXPECT_EQ(s.Received(k.command, kNow), k.expected);
    // The follow-up query tells two things apart: whether a one-shot fault is used up, and whether
    // a setting took effect although its reply was disturbed.
    if (k.after) {
        // Five seconds on, so the longest delay in the table, 500 ms, can no longer hold this
        // reply back.
        std::vector<Piece> next = s.Received("TSET1?\r", kNow + 5000);
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next[0].bytes, k.after);
    }
}

// Long counts the whole reply, line end and prompt included: 4 + 294 + 2 = 300 bytes. It is
// defined ahead of the table because the table copies it during initialisation.
const std::string kLong = "25.0" + std::string(294, '#') + "\r>";

// Split cuts a reply into nearly equal pieces with the larger ones last, so the 6 bytes of
// "25.0\r>" in 4 pieces are 1, 1, 2 and 2; with fewer bytes than pieces there is one piece for
// each byte. Silent drops the reply of a command that was carried out, whereas Undefined keeps the
// command from being carried out at all. Long pads but does not cut.
const ReplyCase kReplyCases[] = {
    {"NoFault", {}, "TSET1?\r", {{1001, "25.0\r>"}}},
    {"Silent", {Fault::Silent()}, "TSET1?\r", {}, "25.0\r>"},
    {"SilentSettingStillTakesEffect", {Fault::Silent()}, "TSET1=300\r", {}, "30.0\r>"},
    {"Delay", {Fault::Delay(500)}, "TSET1?\r", {{1501, "25.0\r>"}}, "25.0\r>"},
    {"Split", {Fault::Split(3, 20)}, "TSET1?\r", {{1001, "25"}, {1021, ".0"}, {1041, "\r>"}}},
    {"SplitUnevenly", {Fault::Split(4, 5)}, "TSET1?\r", {{1001, "2"}, {1006, "5"}, {1011, ".0"}, {1016, "\r>"}}},
    {"SplitMoreThanBytes", {Fault::Split(9, 5)}, "TSET1=1\r", {{1001, ">"}}},
    {"DelayThenSplit", {Fault::Delay(100), Fault::Split(2, 50)}, "TSET1?\r", {{1101, "25."}, {1151, "0\r>"}}},
    {"OtherPrompt", {Fault::Prompt('<')}, "TSET1?\r", {{1001, "25.0\r<"}}, "25.0\r>"},
    {"OtherPromptOnASetting", {Fault::Prompt('<')}, "TSET1=300\r", {{1001, "<"}}, "30.0\r>"},
    {"Undefined", {Fault::Undefined()}, "TSET1?\r", {{1001, "CMD_NOT_DEFINED\r>"}}, "25.0\r>"},
    {"UndefinedSettingDoesNothing", {Fault::Undefined()}, "TSET1=300\r", {{1001, "CMD_NOT_DEFINED\r>"}}, "25.0\r>"},
    {"Long", {Fault::Long(300)}, "TSET1?\r", {{1001, kLong}}, "25.0\r>"},
    {"LongOnASetting", {Fault::Long(4)}, "TSET1=1\r", {{1001, "###>"}}},
    {"LongShorterThanTheReplyChangesNothing", {Fault::Long(3)}, "TSET1?\r", {{1001, "25.0\r>"}}},
    {"Garbage", {Fault::Garbage("XYZ")}, "TSET1?\r", {{1001, "XYZ25.0\r>"}}, "25.0\r>"},
    {"AlwaysStays", {Fault::Garbage("!").Always()}, "TSET1?\r", {{1001, "!25.0\r>"}}, "!25.0\r>"},
    {"ClearEndsAlways", {Fault::Delay(9).Always(), Fault::Silent(), Fault::Clear()}, "TSET1?\r", {{1001, "25.0\r>"}}},
    {"ErrorBits", {Fault::Error(kErrSensorOpen1)}, "ERR?\r", {{1001, "4\r>"}}},
    {"ErrorBitsInTheStatus", {Fault::Error(kErrSupply)}, "ST?\r", {{1001, "64\r>"}}},
    {"ErrorZeroClears", {Fault::Error(4), Fault::Error(0)}, "ERR?\r", {{1001, "0\r>"}}},
    {"WarningBits", {Fault::Warning(2)}, "WARN?\r", {{1001, "2\r>"}}},
    {"WarningBitsInTheStatus", {Fault::Warning(2)}, "ST?\r", {{1001, "128\r>"}}},
    {"ClearClearsBits", {Fault::Warning(2), Fault::Error(1), Fault::Clear()}, "ST?\r", {{1001, "0\r>"}}},
    {"Unplugged", {Fault::Unplug()}, "TSET1=300\r", {}},
    {"PluggedAgain", {Fault::Unplug(), Fault::Plug()}, "TSET1?\r", {{1001, "25.0\r>"}}},
    {"StaleDoesNotTouchReplies", {Fault::Stale("old>")}, "TSET1?\r", {{1001, "25.0\r>"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReplyFaults, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Session, ReplyFaultsWaitForTheNextReplyAndShowWhatIsPending) {
    Session s(Quiet());
    s.Inject(Fault::Delay(5));
    // Always puts a fault on the second list, which replies do not use up; the plain delay waits
    // on the first.
    s.Inject(Fault::Split(2, 1).Always());
    EXPECT_EQ(s.nextReplyFaults().size(), 1u);
    EXPECT_EQ(s.everyReplyFaults().size(), 1u);
    // A single reply empties the list of one-shot faults, whatever the command was.
    s.Received("ST?\r", 0);
    EXPECT_TRUE(s.nextReplyFaults().empty());
    EXPECT_EQ(s.everyReplyFaults().size(), 1u);
}

// Faults built in code skip the parser: the session keeps their numbers within the same bounds.
TEST(Session, FaultNumbersBeyondTheirBoundsAreHeldAtThem) {
    Session s(Quiet());
    // Long(INT64_MAX) has to come down to kMaxFaultBytes before the filler is built, or the
    // session would ask for an impossible amount of memory.
    s.Inject(Fault::Long(INT64_MAX));
    std::vector<Piece> p = s.Received("KB?\r", 0);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].bytes.size(), static_cast<std::size_t>(kMaxFaultBytes));
    s.Inject(Fault::Delay(INT64_MAX));
    // Delays add up, and each is limited before the sum is made, which gives twice kMaxFaultMs and
    // not one.
    s.Inject(Fault::Delay(INT64_MAX));
    s.Inject(Fault::Split(2, INT64_MAX));
    p = s.Received("KB?\r", 10000);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].at, 10001 + 2 * kMaxFaultMs); // late, never wrapped round to "at once"
    EXPECT_EQ(p[1].at, p[0].at + kMaxFaultMs);
    // The last piece is due at 10001 + 3 * kMaxFaultMs, far beyond 20000. A negative delay must
    // not pull the new reply ahead of it.
    s.Inject(Fault::Delay(-100));
    EXPECT_GT(s.Received("KB?\r", 20000).at(0).at, p[1].at); // never before the reply ahead of it
}

// Adding an hour to a time 10 ms before INT64_MAX would overflow, so the sum has to stop at the
// maximum. Three rounds show that a reply queued behind one already at that limit stays there too.
TEST(Session, DelaysAtTheEndOfTimeStopThere) {
    Session s(Quiet());
    s.Inject(Fault::Delay(kMaxFaultMs).Always());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.Received("KB?\r", INT64_MAX - 10).at(0).at, INT64_MAX);
}

TEST(Session, RemembersTheLatestCommandsOnly) {
    Session s(Quiet());
    std::string many;
    // A bare carriage return is a command of its own, so this makes 70000 of them, more than the
    // 65536 answers the session keeps at most.
    for (int i = 0; i < 70000; ++i) many += "\r";
    s.Received(many + "KB?\r", 0);
    EXPECT_LE(s.answers().size(), 65536u);
    // The oldest answers are the ones given up; the newest is still at the back.
    EXPECT_EQ(s.answers().back().command, "KB?");
}

// What the session answered to which command: the controller's own reply
// and what the faults made of it, and bytes that went out unasked.
TEST(Session, RecordsEachCommandsReplyAndWhatWasSent) {
    Session s(Quiet());
    s.Received("TSET1?\r", 10);
    s.Inject(Fault::Garbage("xyz"));
    s.Received("TSET1?\r", 20);
    s.Inject(Fault::Silent());
    s.Received("KB?\r", 30);
    // Splitting changes when the bytes go out and not which, so the record shows the reply in one
    // piece.
    s.Inject(Fault::Split(2, 5));
    s.Received("KB?\r", 40);
    s.Inject(Fault::Stale("99.9\r>"));
    // Stale bytes are recorded when they are taken, not when they are injected, hence 50 as the
    // time of an entry without command or reply.
    EXPECT_EQ(s.TakeStale(50), "99.9\r>");
    struct Row {
        std::int64_t at;
        bool unsolicited;
        std::string command, reply, sent;
    };
    // The first number is the time at which the command came in: 10, not the 11 at which its reply
    // is due.
    const Row expected[] = {{10, false, "TSET1?", "25.0\r>", "25.0\r>"},
                            {20, false, "TSET1?", "25.0\r>", "xyz25.0\r>"},
                            {30, false, "KB?", "1\r>", ""},
                            {40, false, "KB?", "1\r>", "1\r>"},
                            {50, true, "", "", "99.9\r>"}};
    // The loop below indexes both lists by the same number, so a difference in size has to end the
    // test here.
    ASSERT_EQ(s.answers().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Answer& a = s.answers()[i];
        EXPECT_EQ(a.at, expected[i].at) << i;
        EXPECT_EQ(a.unsolicited, expected[i].unsolicited) << i;
        EXPECT_EQ(a.command, expected[i].command) << i;
        EXPECT_EQ(a.reply, expected[i].reply) << i;
        EXPECT_EQ(a.sent, expected[i].sent) << i;
    }
}

// Bytes injected in several faults are joined in the order of injection, and taking them empties
// the store, so they cannot go out twice.
TEST(Session, StaleBytesAreTakenOnce) {
    Session s;
    s.Inject(Fault::Stale("ab"));
    s.Inject(Fault::Stale("c"));
    EXPECT_EQ(s.TakeStale(), "abc");
    EXPECT_EQ(s.TakeStale(), "");
}

// ---- framing ----------------------------------------------------------------------

TEST(Session, CommandsCompleteAtTheirCarriageReturn) {
    Session s(Quiet());
    // Without a carriage return nothing is answered; the bytes are kept and joined with those of
    // the next call.
    EXPECT_TRUE(s.Received("TSE", 10).empty());
    EXPECT_TRUE(s.Received("T1=3", 20).empty());
    // This call ends TSET1=300 and brings a whole second command, so two replies come back at
    // once, and the query already sees the new target.
    std::vector<Piece> p = s.Received("00\rTSET1?\r", 30);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].bytes, ">");
    EXPECT_EQ(p[1].bytes, "30.0\r>");
    ASSERT_EQ(s.answers().size(), 2u);
    EXPECT_EQ(s.answers()[0].command, "TSET1=300");
    EXPECT_EQ(s.answers()[1].command, "TSET1?");
}

TEST(Session, RepliesKeepTheirOrder) {
    Session s(Quiet());
    s.Inject(Fault::Delay(100));
    // The delay falls on ST? alone. KB? would be due at 1 by itself but has to wait behind the
    // reply due at 101.
    std::vector<Piece> p = s.Received("ST?\rKB?\r", 0);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].at, 101);
    EXPECT_GE(p[1].at, p[0].at); // no reply overtakes the one before
    // A new command well after the last reply is answered at once again.
    EXPECT_EQ(s.Received("KB?\r", 1000).at(0).at, 1001);
}

TEST(Session, LineFeedsAfterCarriageReturnsAreDropped) {
    Session s(Quiet());
    // If the line feed were kept, the second command would be read as "\nKB?" and not be
    // recognised.
    std::vector<Piece> p = s.Received("KB?\r\nKB?\r\n", 0);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].bytes, "1\r>");
}

// An empty command is not an error: it gets the same bare prompt as a setting that was accepted.
TEST(Session, EmptyCommandAnswersThePrompt) {
    Session s;
    std::vector<Piece> p = s.Received("\r", 0);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].bytes, ">");
}

// A sender that never ends its command must not make the session grow without limit, so only the
// beginning is kept. The command still runs up to its carriage return, which means that the 100000
// letters and the later "?" get one answer between them.
TEST(Session, OverlongCommandIsNotDefinedAndBounded) {
    Session s;
    std::string flood(100000, 'A');
    EXPECT_TRUE(s.Received(flood, 0).empty());
    std::vector<Piece> p = s.Received("?\r", 1);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].bytes, "CMD_NOT_DEFINED\r>");
    // What is recorded is the shortened command, so the record stays small as well.
    EXPECT_LE(s.answers().back().command.size(), 1025u);
    // The next command is whole again.
    EXPECT_EQ(s.Received("KB?\r", 2).at(0).bytes, "1\r>");
}

TEST(Session, ResetForgetsAHalfCommand) {
    Session s;
    s.Received("GARB", 0);
    // Without the reset the remains of the old command would run into the new one as "GARBKB?".
    s.Reset();
    EXPECT_EQ(s.Received("KB?\r", 1).at(0).bytes, "1\r>");
}

TEST(Session, ModelRunsOnTheTimeOfEachCommand) {
    ControllerOptions o = Quiet();
    // At speed 10 the 60000 ms between the first two calls count as 600 model seconds.
    o.speed = 10;
    Session s(o);
    // The first time handed in sets the origin of the model's clock; from then on the model
    // advances by the differences between the times that come with the commands.
    s.Received("EN1=1\rTSET1=400\r", 0);
    s.Received("ST?\r", 60000); // ten minutes of model time later
    EXPECT_EQ(s.Received("TACT1?\r", 60001).at(0).bytes, "40.00\r>");
}

} // namespace
} // namespace rz740::emu::test
