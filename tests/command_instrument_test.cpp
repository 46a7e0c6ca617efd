// The Instrument operations over a scripted line, and the two reply parsers.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "command/instrument.h"
#include "command/monitor_reply.h"
#include "command/pid_tuple.h"
#include "support/virtual_fixture.h"

namespace rz740::test {
namespace {

// Exercises Instrument against a scripted line, and the two reply parsers on plain strings without
// a port. In the command tests a reply or a silence is queued first, one operation runs, and then
// the result code, the exact text written and the caller's target are compared. Targets start at
// marker values, so that a failure which still stores something is noticed. The parser suites need
// none of this set-up and derive directly from GoogleTest's own fixtures.
class InstrumentTest : public VirtualMachineTest {
protected:
    void SetUp() override {
        VirtualMachineTest::SetUp();
        SeedSerialPort("COM5", "SN0001");
        line = AttachScripted("COM5");
        instrument = std::make_unique<Instrument>();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // instrument without checking that it opened.
        ASSERT_EQ(instrument->OpenPort("SN0001", kProduct, kMaker, 115200, 1), PortResult::kOk);
    }
    void TearDown() override {
        // Destroying the instrument closes its port, so this comes before the base class takes its
        // turn. If a test has already reset the pointer, this does nothing.
        instrument.reset();
        VirtualMachineTest::TearDown();
    }
    std::shared_ptr<ScriptedLine> line;
    std::unique_ptr<Instrument> instrument;
};

TEST_F(InstrumentTest, OpenKeepsTheTextAndThePortHandle) {
    EXPECT_EQ(instrument->PortName(), "SN0001");
    EXPECT_EQ(instrument->PortHandle(), 0);
    // With 127 commands the ids run from 0 to 126, which makes 127 the first id outside the table.
    EXPECT_EQ(instrument->Commands().Size(), 127u);
}

TEST_F(InstrumentTest, DestroyingItClosesItsPort) {
    instrument.reset();
    EXPECT_EQ(vm.OpenHandleCount(), 0u);
    // The entry stays in the device table at index 0 and is only marked closed, so the index
    // remains usable after the instrument is gone.
    EXPECT_FALSE(DeviceTable().at(0)->IsOpen());
}

TEST(InstrumentWithoutPort, FailedOpenHoldsNoPort) {
    // This test does not use the fixture, so it clears the state left in the library by earlier
    // tests itself.
    ResetLibraryState();
    Instrument instrument;
    EXPECT_EQ(instrument.OpenPort("SN0404", kProduct, kMaker, 9600, 1), PortResult::kUnknownDevice);
    EXPECT_EQ(instrument.PortHandle(), -1);
    EXPECT_EQ(instrument.PortName(), "");
    // The marker -1 is checked at the end to show that a getter without a port leaves its target
    // alone.
    float value = -1;
    EXPECT_EQ(instrument.GetFloat(kTact1Query, &value), PortResult::kNotOpen);
    EXPECT_EQ(instrument.Execute(kCopyPara), PortResult::kNotOpen);
    EXPECT_EQ(value, -1);
}

// ---- Set and Execute ------------------------------------------------------------

struct SendCase {
    const char* name;
    // Chooses between Execute and Set; for Execute the value member is ignored.
    bool execute;
    std::int32_t id;
    std::int32_t value;
    const char* reply;
    const char* sent;
    PortResult result;
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class InstrumentSend : public InstrumentTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(InstrumentSend, WritesTheTextAndGivesZeroOrMinusOne) {
    const SendCase& c = GetParam();
    // The script must be in place before the operation, which reads its answer during the call. A
    // null reply stands for a controller that never answers.
    if (c.reply) line->Reply(c.reply); else line->Silence();
    PortResult result = c.execute ? instrument->Execute(c.id) : instrument->Set(c.id, c.value);
    EXPECT_EQ(result, c.result);
    // Comparing the whole list demands exactly one write, so a command repeated after a timeout or
    // an undefined reply would fail here.
    EXPECT_EQ(line->writes, std::vector<std::string>{c.sent});
}

// A Set builds name, equals sign, decimal value and carriage return: TMAX1 with -5 gives
// "TMAX1=-5\r". INT32_MIN gives the longest number, 11 characters with its sign. Either > or <
// ends a reply, and the undefined marker is recognised with or without a carriage return before
// the prompt. COPYPARA goes out without the exclamation mark that the other executed commands here
// carry.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstrumentSend,
    ::testing::Values(SendCase{"Negative", false, kTmax1Set, -5, ">", "TMAX1=-5\r", PortResult::kOk},
                      SendCase{"Zero", false, kTmax1Set, 0, ">", "TMAX1=0\r", PortResult::kOk},
                      SendCase{"Widest", false, kChannelsSet, INT32_MIN, ">", "CHANNELS=-2147483648\r", PortResult::kOk},
                      SendCase{"Largest", false, kBrightSet, INT32_MAX, "\r>", "BRIGHT=2147483647\r", PortResult::kOk},
                      SendCase{"LessThanPromptEnds", false, kKbSet, 1, "<", "KB=1\r", PortResult::kOk},
                      SendCase{"SetUndefined", false, kDarkSet, 1, "CMD_NOT_DEFINED\r>", "DARK=1\r", PortResult::kUndefinedCommand},
                      SendCase{"SetTimesOut", false, kDarkSet, 1, nullptr, "DARK=1\r", PortResult::kTimedOut},
                      SendCase{"Execute", true, kLoadFact, 0, ">", "LOADFACT!\r", PortResult::kOk},
                      SendCase{"ExecuteBare", true, kCopyPara, 0, ">", "COPYPARA\r", PortResult::kOk},
                      SendCase{"ExecuteUndefined", true, kPid2Def, 0, "CMD_NOT_DEFINED>", "PID2DEF!\r", PortResult::kUndefinedCommand},
                      SendCase{"ExecuteTimesOut", true, kPid1Def, 0, nullptr, "PID1DEF!\r", PortResult::kTimedOut}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Getters ---------------------------------------------------------------------

enum class Getter { Float, Int, Text };

struct GetCase {
    const char* name;
    Getter getter;
    const char* reply; // nullptr: the controller stays silent
    PortResult result;
    const char* stored; // what the target holds afterwards, as text; "untouched" when unchanged
};

void PrintTo(const GetCase& c, std::ostream* os) { *os << c.name; }

class InstrumentGet : public InstrumentTest, public ::testing::WithParamInterface<GetCase> {};

std::string Shown(float value) {
    // Nine significant digits tell any two floats apart, so 25.3 appears as 25.2999992, its
    // nearest float. The longest such text is about 15 characters, well within the array.
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

TEST_P(InstrumentGet, StoresOnlyOnSuccess) {
    const GetCase& c = GetParam();
    if (c.reply) line->Reply(c.reply); else line->Silence();
    std::string stored;
    PortResult result = PortResult::kOk;
    if (c.getter == Getter::Float) {
        // -123.25 is exact in binary, so the comparison below is reliable. No case may use a reply
        // that yields a marker value, or a successful store would be shown as untouched.
        float value = -123.25f;
        result = instrument->GetFloat(kTact1Query, &value);
        stored = value == -123.25f ? "untouched" : Shown(value);
    } else if (c.getter == Getter::Int) {
        std::int32_t value = -12345;
        result = instrument->GetInt(kTmax1Query, &value);
        stored = value == -12345 ? "untouched" : std::to_string(value);
    } else {
        char text[kReplySize];
        // Only the first character is examined afterwards, so a Text case must not expect a reply
        // that begins with x. An empty reply still counts as stored, because its terminating zero
        // replaces that x.
        std::memset(text, 'x', sizeof text);
        result = instrument->GetText(kIdnQuery, text);
        stored = text[0] == 'x' ? "untouched" : std::string(text);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(stored, c.stored);
    // One query is sent whatever the outcome; a malformed or missing reply does not lead to a
    // second attempt.
    EXPECT_EQ(line->writes.size(), 1u);
}

// A number may be followed by other text but not preceded by any, apart from blanks. In ">7" the
// prompt ends the reply before the digit, so nothing is left to read. An integer is refused when a
// fraction follows, as in 12.7, but one too large is clamped to 2147483647. GetText drops a
// closing > yet keeps a closing <, and it keeps the carriage return.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstrumentGet,
    ::testing::Values(GetCase{"Float", Getter::Float, "25.3\r>", PortResult::kOk, "25.2999992"},
                      GetCase{"FloatAfterBlanks", Getter::Float, "   -0.5\r>", PortResult::kOk, "-0.5"},
                      GetCase{"FloatPointFirst", Getter::Float, ".5\r>", PortResult::kOk, "0.5"},
                      GetCase{"FloatWithTextAfterIt", Getter::Float, "25.3 C\r>", PortResult::kOk, "25.2999992"},
                      GetCase{"FloatEndedByLessThan", Getter::Float, "42.5<", PortResult::kOk, "42.5"},
                      // A reply that does not begin with a number is not this query's answer.
                      GetCase{"FloatLetters", Getter::Float, "abc\r>", PortResult::kMalformedReply, "untouched"},
                      GetCase{"FloatGarbageFirst", Getter::Float, "xyz25.3\r>", PortResult::kMalformedReply, "untouched"},
                      GetCase{"FloatSignOnly", Getter::Float, "-\r>", PortResult::kMalformedReply, "untouched"},
                      GetCase{"FloatInfinity", Getter::Float, "inf\r>", PortResult::kMalformedReply, "untouched"},
                      GetCase{"FloatEmpty", Getter::Float, "\r>", PortResult::kMalformedReply, "untouched"},
                      GetCase{"FloatNumberAfterPrompt", Getter::Float, ">7", PortResult::kMalformedReply, "untouched"},
                      GetCase{"FloatUndefined", Getter::Float, "CMD_NOT_DEFINED\r>", PortResult::kUndefinedCommand, "untouched"},
                      GetCase{"FloatTimesOut", Getter::Float, nullptr, PortResult::kTimedOut, "untouched"},
                      // A fraction is no integer quantity's answer (another query's, read out of turn).
                      GetCase{"IntWithAFraction", Getter::Int, "12.7>", PortResult::kMalformedReply, "untouched"},
                      GetCase{"IntWithTextAfterIt", Getter::Int, "12 mA\r>", PortResult::kOk, "12"},
                      GetCase{"IntAfterBlanks", Getter::Int, "  -7\r>", PortResult::kOk, "-7"},
                      GetCase{"IntClamps", Getter::Int, "99999999999\r>", PortResult::kOk, "2147483647"},
                      GetCase{"IntLetters", Getter::Int, "ERR\r>", PortResult::kMalformedReply, "untouched"},
                      GetCase{"IntPointFirst", Getter::Int, ".5\r>", PortResult::kMalformedReply, "untouched"},
                      GetCase{"IntUndefined", Getter::Int, "CMD_NOT_DEFINED\r>", PortResult::kUndefinedCommand, "untouched"},
                      GetCase{"IntTimesOut", Getter::Int, nullptr, PortResult::kTimedOut, "untouched"},
                      GetCase{"TextKeepsCarriageReturn", Getter::Text, "RZ740 v1.2\r>", PortResult::kOk, "RZ740 v1.2\r"},
                      GetCase{"TextEndedByLessThan", Getter::Text, "busy<", PortResult::kOk, "busy<"},
                      GetCase{"TextEmpty", Getter::Text, ">", PortResult::kOk, ""},
                      GetCase{"TextUndefined", Getter::Text, "CMD_NOT_DEFINED\r>", PortResult::kUndefinedCommand, "untouched"},
                      GetCase{"TextTimesOut", Getter::Text, nullptr, PortResult::kTimedOut, "untouched"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstrumentTest, TextOfTheLongestReplyThatFitsIsCopiedWhole) {
    // 254 letters and the prompt make 255 characters. The prompt is removed from the copy, so all
    // 254 letters must arrive, followed by the terminating zero.
    line->Reply(std::string(254, 'a') + ">");
    char text[kReplySize];
    ASSERT_EQ(instrument->GetText(kIdnQuery, text), PortResult::kOk);
    EXPECT_EQ(std::string(text), std::string(254, 'a'));
}

TEST_F(InstrumentTest, AReplyBeyondTheReplyBufferFailsAndLeavesTheTargetAlone) {
    line->Reply(std::string(300, 'a') + ">");
    char text[kReplySize];
    std::memset(text, 'x', sizeof text);
    // An overlong reply is an error of its own and is not cut to fit, so a caller never receives
    // part of an answer as if it were whole.
    EXPECT_EQ(instrument->GetText(kIdnQuery, text), PortResult::kReplyTooLong);
    EXPECT_EQ(text[0], 'x');
}

TEST_F(InstrumentTest, PIDTupleRefusesOtherIdsWithoutSending) {
    float p = 9, i = 9, d = 9;
    std::int32_t period = 9;
    // The first three ids are real commands that do not return a tuple, and -1 and 127 lie just
    // outside the table on either side. No reply is queued, since none of these calls may reach
    // the line.
    for (std::int32_t id : std::initializer_list<std::int32_t>{kKp1Query, kMonitorQuery, kPid1Def, -1, 127})
        EXPECT_EQ(instrument->GetPIDTuple(id, &p, &i, &d, &period), PortResult::kBadArgument) << id;
    // Checked once after the loop, because the history would hold a write from any of the five
    // calls.
    EXPECT_TRUE(line->writes.empty());
    EXPECT_EQ(p, 9);
    EXPECT_EQ(period, 9);
}

TEST_F(InstrumentTest, PIDTupleOfEachTupleQuery) {
    const std::pair<std::int32_t, const char*> queries[] = {
        {kPid1Query, "PID1?\r"}, {kPid2Query, "PID2?\r"}, {kApid1ParQuery, "APID1PAR?\r"}, {kApid2ParQuery, "APID2PAR?\r"}};
    for (const auto& [id, text] : queries) {
        // The line keeps its history between passes; without clearing it, the second pass would
        // find two writes where one is expected.
        line->writes.clear();
        line->Reply("1.5 0.25 0.75 1000\r>");
        // Declared inside the loop so that values from the previous query cannot satisfy the
        // checks of this one.
        float p = 0, i = 0, d = 0;
        std::int32_t period = 0;
        ASSERT_EQ(instrument->GetPIDTuple(id, &p, &i, &d, &period), PortResult::kOk) << text;
        EXPECT_EQ(line->writes, std::vector<std::string>{text});
        EXPECT_EQ(p, 1.5f);
        EXPECT_EQ(i, 0.25f);
        EXPECT_EQ(d, 0.75f);
        EXPECT_EQ(period, 1000);
    }
}

TEST_F(InstrumentTest, PIDTupleFailureStoresNothing) {
    // The error arrives as an ordinary reply, so this shows that it is recognised before any of
    // the four targets is written.
    line->Reply("CMD_NOT_DEFINED\r>");
    float p = 9, i = 9, d = 9;
    std::int32_t period = 9;
    EXPECT_EQ(instrument->GetPIDTuple(kPid1Query, &p, &i, &d, &period), PortResult::kUndefinedCommand);
    EXPECT_EQ(p, 9);
    EXPECT_EQ(i, 9);
    EXPECT_EQ(d, 9);
    EXPECT_EQ(period, 9);
}

// ---- ParsePIDTuple ---------------------------------------------------------------

struct TupleCase {
    const char* name;
    const char* reply;
    bool parsed;
    // The expected result; for a refused reply it repeats the -7 markers, so the same four
    // comparisons serve both outcomes.
    PIDTuple tuple;
};

void PrintTo(const TupleCase& c, std::ostream* os) { *os << c.name; }

class PIDTupleParse : public ::testing::TestWithParam<TupleCase> {};

TEST_P(PIDTupleParse, ReadsTheFourFields) {
    const TupleCase& c = GetParam();
    // The markers reveal a parser that fills some fields before it finds a later one to be wrong.
    PIDTuple tuple{-7.0f, -7.0f, -7.0f, -7};
    EXPECT_EQ(ParsePIDTuple(c.reply, tuple), c.parsed);
    EXPECT_EQ(tuple.p, c.tuple.p);
    EXPECT_EQ(tuple.i, c.tuple.i);
    EXPECT_EQ(tuple.d, c.tuple.d);
    EXPECT_EQ(tuple.period, c.tuple.period);
}

// Fields are split at single spaces only. "1\t2 3 4 5" therefore has four fields, the first being
// "1\t2", which reads as 1. "1  2 3 4" has five, one of them empty, and a space before the
// carriage return also starts a fifth. The period follows integer rules: 4.9 is refused and a
// number too large becomes 2147483647. Long fields are read to their end, so none of their digits
// spill into the next value.
INSTANTIATE_TEST_SUITE_P(
    Cases, PIDTupleParse,
    ::testing::Values(TupleCase{"FourFields", "1.5 0.25 0.75 1000\r>", true, {1.5f, 0.25f, 0.75f, 1000}},
                      TupleCase{"NoCarriageReturn", "1 2 3 4>", true, {1.0f, 2.0f, 3.0f, 4}},
                      TupleCase{"TabIsNoSeparator", "1\t2 3 4 5\r>", true, {1.0f, 3.0f, 4.0f, 5}},
                      TupleCase{"FractionalPeriod", "1 2 3 4.9\r>", false, {-7.0f, -7.0f, -7.0f, -7}},
                      // Any other shape is not a tuple's answer (another query's, or garbage).
                      TupleCase{"OneNumber", "25.3\r>", false, {-7.0f, -7.0f, -7.0f, -7}},
                      TupleCase{"TwoFields", "1.5 0.25\r>", false, {-7.0f, -7.0f, -7.0f, -7}},
                      TupleCase{"FiveFields", "1 2 3 4 5\r>", false, {-7.0f, -7.0f, -7.0f, -7}},
                      TupleCase{"DoubleSpaceMakesAnEmptyField", "1  2 3 4\r>", false, {-7.0f, -7.0f, -7.0f, -7}},
                      TupleCase{"TrailingSpace", "1 2 3 4 \r>", false, {-7.0f, -7.0f, -7.0f, -7}},
                      TupleCase{"Letters", "P I D T\r>", false, {-7.0f, -7.0f, -7.0f, -7}},
                      TupleCase{"PeriodWithoutDigits", "1 2 3 .5\r>", false, {-7.0f, -7.0f, -7.0f, -7}},
                      TupleCase{"NegativeValues", "-1.5 -2 -3 -4\r>", true, {-1.5f, -2.0f, -3.0f, -4}},
                      TupleCase{"LongFieldReadWhole", "1.00000000000000000000001 0.1234567890123456789 0 7\r>",
                                true, {1.0f, 0.123456789f, 0.0f, 7}},
                      TupleCase{"LongDigitsNotCut", "12345678901234567890 0 0 12345678901234567890\r>",
                                true, {12345678901234567890.0f, 0.0f, 0.0f, 2147483647}},
                      TupleCase{"Empty", "", false, {-7.0f, -7.0f, -7.0f, -7}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Monitor reply ---------------------------------------------------------------

// n comma-separated numbers 1 to n (field 1 as "1.5", field 12 as "12.5").
std::string Fields(int n) {
    std::string text;
    for (int k = 1; k <= n; ++k) {
        if (k > 1) text += ",";
        // Fields 1 and 12 are the first values of the two records, 11 fields apart, and their
        // halves show that they are read as floats. Fields(3) gives "1.5,2,3".
        text += (k == 1 || k == 12) ? std::to_string(k) + ".5" : std::to_string(k);
    }
    return text;
}

// The text with its second field emptied: two commas in a row.
std::string WithSecondFieldEmpty(std::string text) {
    // Needs a text with at least two commas. In "1.5,2,3" they stand at 3 and 5, so one character
    // is erased from position 4, leaving "1.5,,3".
    std::size_t first = text.find(','), second = text.find(',', first + 1);
    text.erase(first + 1, second - first - 1);
    return text;
}

struct MonitorCase {
    const char* name;
    // A std::string and not a plain pointer, because the replies are put together at run time and
    // the case has to own its text.
    std::string reply;
    bool parsed;
};

void PrintTo(const MonitorCase& c, std::ostream* os) { *os << c.name; }

class MonitorSplit : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(MonitorSplit, NeedsExactly22Tokens) {
    const MonitorCase& c = GetParam();
    MonitorRecord first{}, second{};
    // Only value3 carries a marker; it stands for the whole record when a refused reply must leave
    // both records unchanged.
    first.value3 = second.value3 = -99;
    EXPECT_EQ(SplitMonitorReply(c.reply, first, second), c.parsed);
    if (!c.parsed) {
        EXPECT_EQ(first.value3, -99);
        EXPECT_EQ(second.value3, -99);
        // The values below hold only for a reply that was accepted.
        return;
    }
    EXPECT_EQ(first.value1, 1.5f);
    EXPECT_EQ(first.value2, 2.0f);
    EXPECT_EQ(first.value3, 3);
    EXPECT_EQ(first.value11, 11);
    // The second record starts at field 12, so its member n holds field n + 11: value7 is 18 and
    // value11 is 22.
    EXPECT_EQ(second.value1, 12.5f);
    EXPECT_EQ(second.value7, 18.0f);
    EXPECT_EQ(second.value11, 22);
}

// Runs of commas count as one separator, so leading commas add no token and an emptied field
// reduces the count to 21. A comma after the last number turns the remaining "\r>" into a 23rd
// token, and the reply is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorSplit,
    ::testing::Values(MonitorCase{"TwentyTwo", Fields(22) + "\r>", true},
                      MonitorCase{"TwentyTwoNoCarriageReturn", Fields(22) + ">", true},
                      MonitorCase{"LeadingComma", "," + Fields(22) + "\r>", true},
                      MonitorCase{"LeadingCommas", ",,," + Fields(22) + "\r>", true},
                      MonitorCase{"TwentyOne", Fields(21) + "\r>", false},
                      MonitorCase{"TwentyThree", Fields(23) + "\r>", false},
                      MonitorCase{"TrailingCommaMakesTheRest23rd", Fields(22) + ",\r>", false},
                      MonitorCase{"EmptyFieldIsNoToken", WithSecondFieldEmpty(Fields(22)) + "\r>", false},
                      MonitorCase{"OnlyCommas", ",,,,", false},
                      MonitorCase{"Empty", "", false},
                      MonitorCase{"HundredFields", Fields(100) + "\r>", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share the name of the parameterised suite, because that one is registered with
// its prefix as Cases/MonitorSplit.
TEST(MonitorSplit, MembersAreConvertedByTheirType) {
    std::string reply = "1.5,2.5,3.9,-4,5e1,6,7.25,-8.5,9.9,x,11";
    // The right-hand side is built before anything is appended, so the result is the 11 fields
    // twice, joined by a comma and ended once by the prompt.
    reply += "," + reply + "\r>";
    MonitorRecord first{}, second{};
    ASSERT_TRUE(SplitMonitorReply(reply, first, second));
    for (const MonitorRecord* r : {&first, &second}) {
        EXPECT_EQ(r->value1, 1.5f);
        EXPECT_EQ(r->value2, 2.5f);
        // Integer members keep the leading whole number: 3.9 gives 3, and 5e1 gives 5 because
        // reading stops at the e. This is more lenient than GetInt, which refuses a fraction.
        EXPECT_EQ(r->value3, 3);
        EXPECT_EQ(r->value4, -4);
        EXPECT_EQ(r->value5, 5);
        EXPECT_EQ(r->value6, 6);
        EXPECT_EQ(r->value7, 7.25f);
        EXPECT_EQ(r->value8, -8.5f);
        EXPECT_EQ(r->value9, 9);
        // The field "x" has no digits and becomes 0 without failing the reply; only the number of
        // tokens decides whether a reply is accepted.
        EXPECT_EQ(r->value10, 0);
        EXPECT_EQ(r->value11, 11);
    }
}

} // namespace
} // namespace rz740::test
