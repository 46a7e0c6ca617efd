// The command language: every text the library sends is known, and each
// command gives its reply in the controller's units and changes what it should.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "command/command_table.h"
#include "emulator/command_set.h"
#include "emulator/number_text.h"
#include "scenario.h"

namespace rz740::emu::test {
namespace {

// ---- the vocabulary ---------------------------------------------------------------

std::vector<std::string> LibraryTexts() {
    std::vector<std::string> texts;
// RZ740_COMMANDS calls the macro it is given once per table row, and only the text column is used
// here. The texts keep their printf placeholders, so they are formats and not yet commands that
// can be sent.
#define RZ740_TEXT(id, name, text) texts.emplace_back(text);
    RZ740_COMMANDS(RZ740_TEXT)
#undef RZ740_TEXT
    return texts;
}

// Fails in both directions: for a text the emulator lacks and for one the library does not send. A
// command added to one side must be added to the other.
TEST(CommandSet, KnowsExactlyTheTextsTheLibrarySends) {
    std::vector<std::string> library = LibraryTexts();
    std::vector<std::string> known = KnownCommandTexts();
    // Order does not matter, so both lists are sorted; comparing them as vectors still catches a
    // text that is listed twice on one side only.
    std::sort(library.begin(), library.end());
    std::sort(known.begin(), known.end());
    EXPECT_EQ(known, library);
}

// Every text, formatted as the library formats it, gets a well-framed answer.
TEST(CommandSet, AnswersEveryLibraryTextInItsForm) {
    // One controller serves all texts, so each command meets the state that the earlier rows left
    // behind.
    Controller c(Quiet());
    for (const std::string& text : LibraryTexts()) {
        char command[32];
        // The 0 fills the placeholder of a setting; a text without one ignores the extra argument.
        // 0 also lies inside the ranges of the settings that refuse values, such as the modes 0 to
        // 3.
        std::snprintf(command, sizeof command, text.c_str(), 0);
        std::string reply = c.Execute(command);
        bool query = text.find('?') != std::string::npos;
        if (query) {
            // One character of value plus "\r>" is the least a query can give. The assertion ends
            // the test before the substr and the index below could reach outside a shorter reply.
            ASSERT_GE(reply.size(), 3u) << text;
            EXPECT_EQ(reply.substr(reply.size() - 2), "\r>") << text;
            char first = reply[0];
            // The framing alone would let "CMD_NOT_DEFINED\r>" through, since it also ends in
            // "\r>". Its first letter gives it away: values start with a digit or a minus sign,
            // and the identification starts with Q.
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(first)) || first == '-' || first == 'Q') << text;
        } else {
            EXPECT_EQ(reply, ">") << text;
        }
    }
}

// ---- replies and state ------------------------------------------------------------

struct CommandCase {
    const char* name;
    std::vector<Step> steps;
    // Reads the model directly, so a row can show that a command changed the stored value and not
    // only the text of a later reply.
    std::function<int(const Controller&)> state = nullptr; // optional
    // Compared only when state is set; in the other rows its 0 means nothing.
    int expected = 0;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandReplies : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandReplies, AnswerAndState) {
    const CommandCase& k = GetParam();
    ControllerOptions options = Quiet();
    // Fixed here because the Identification row expects exactly these two values in its reply.
    options.serialNumber = "EMU00042";
    options.firmware = "2.1.0";
    Controller c(options);
    RunSteps(c, k.steps);
    // An empty std::function tests false, and calling one would throw, so rows without a state
    // reader must skip the check.
    if (k.state) {
        EXPECT_EQ(k.state(c), k.expected);
    }
}

// The result is in tenths of a degree: an expected 250 stands for 25.0.
int Target1(const Controller& c) { return c.channel(1).settings.targetTenths; }
int Mode1(const Controller& c) { return c.channel(1).settings.mode; }

// Settings travel as scaled integers and come back with a decimal point: TSET1=250 reads 25.0 and
// CMAX1=1500 reads 1.500. Range rows try the last accepted value and the first refused one, such
// as 7 and 8 for TYPE2, then read back to show that a refusal left the old value. 2147483648 is
// one above the largest int and is refused, not wrapped. CURR1= writes the set point that CSET1?
// returns, while CURR1? reads the output, 0 here. Names must be unique and free of punctuation, as
// they become test names.
const CommandCase kCommandCases[] = {
    {"Identification", {Send("IDN?", "Quorvane,RZ740,EMU00042,2.1.0\r>")}},
    {"TargetStoredInTenths", {Send("TSET1=250", ">"), Send("TSET1?", "25.0\r>")}, Target1, 250},
    {"TargetNegative", {Send("TSET2=-33", ">"), Send("TSET2?", "-3.3\r>")}},
    {"TargetBelowOneDegree", {Send("TSET1=-5", ">"), Send("TSET1?", "-0.5\r>")}, Target1, -5},
    {"TargetExtreme", {Send("TSET1=-2147483648", ">"), Send("TSET1?", "-214748364.8\r>")}, Target1, INT_MIN},
    {"CurrentLimitInThousandths", {Send("CMAX1=1500", ">"), Send("CMAX1?", "1.500\r>")}},
    {"VoltageLimitInTenths", {Send("VMAX2=125", ">"), Send("VMAX2?", "12.5\r>")}},
    {"HartInTenThousandths", {Send("HARTA1=12", ">"), Send("HARTA1?", "0.0012\r>"), Send("HARTC2=-30000", ">"),
                              Send("HARTC2?", "-3.0000\r>")}},
    {"PidGainsInHundredths", {Send("KP1=150", ">"), Send("KP1?", "1.50\r>"), Send("TI2=13", ">"), Send("TI2?", "0.13\r>"),
                              Send("TD1=101", ">"), Send("TD1?", "1.01\r>")}},
    {"PidTuple", {Send("KP1=275"), Send("PERIOD1=500"), Send("PID1?", "2.75 0.25 0.75 500\r>"),
                  Send("PID2?", "1.50 0.25 0.75 1000\r>")}},
    {"TruncatedConstants", {Send("BETA1=397", ">"), Send("BETA1?", "397\r>"), Send("EXTBETA2=-1", ">"),
                            Send("EXTBETA2?", "-1\r>"), Send("T0CH1=30", ">"), Send("T0CH1?", "30\r>"),
                            Send("R0CH2=4700", ">"), Send("R0CH2?", "4700\r>")}},
    {"OffsetInTenths", {Send("OFFSET1=-15", ">"), Send("OFFSET1?", "-1.5\r>")}},
    {"TemperatureLimitsWhole", {Send("TMAX1=-5", ">"), Send("TMAX1?", "-5\r>"), Send("TMIN2=10", ">"),
                                Send("TMIN2?", "10\r>")}},
    {"OutputCurrentSetpoint", {Send("CURR1=750", ">"), Send("CSET1?", "750\r>"), Send("CURR1?", "0\r>")},
     [](const Controller& c) { return c.channel(1).settings.currentSetMilli; }, 750},
    {"ModeInRange", {Send("MOD1=3", ">"), Send("MOD1?", "3\r>")}, Mode1, 3},
    {"ModeOutOfRangeRefused", {Send("MOD1=4", "CMD_NOT_DEFINED\r>"), Send("MOD1=-1", "CMD_NOT_DEFINED\r>"),
                               Send("MOD1?", "0\r>")}, Mode1, 0},
    {"SensorTypeRange", {Send("TYPE2=7", ">"), Send("TYPE2=8", "CMD_NOT_DEFINED\r>"), Send("TYPE2?", "7\r>")}},
    {"SensorParameterRange", {Send("PARA1=4", ">"), Send("PARA1=5", "CMD_NOT_DEFINED\r>"), Send("PARA1?", "4\r>")}},
    {"TriggerIsAFlag", {Send("TRIG1=1", ">"), Send("TRIG1=2", "CMD_NOT_DEFINED\r>"), Send("TRIG1?", "1\r>")}},
    {"DeviceFlags", {Send("CHANNELS=1", ">"), Send("CHANNELS=2", "CMD_NOT_DEFINED\r>"), Send("CHANNELS?", "1\r>"),
                     Send("KB=0", ">"), Send("KB?", "0\r>"), Send("DARK=1", ">"), Send("DARK?", "1\r>"),
                     Send("QUIET=1", ">"), Send("QUIET?", "1\r>")}},
    {"BrightnessAnyInteger", {Send("BRIGHT=-5", ">"), Send("BRIGHT?", "-5\r>")},
     [](const Controller& c) { return c.device().brightness; }, -5},
    {"EnableStoresTheByte", {Send("EN2=255", ">"), Send("ST?", "10\r>")},
     [](const Controller& c) { return c.channel(2).enabled; }, 255},
    {"FactoryValues", {Send("TSET1?", "25.0\r>"), Send("TACT1?", "25.00\r>"), Send("TMIN1?", "0\r>"),
                       Send("TMAX1?", "80\r>"), Send("CMAX2?", "2.000\r>"), Send("VMAX2?", "8.0\r>"),
                       Send("BRIGHT?", "50\r>"), Send("KB?", "1\r>"), Send("VOLT1?", "0.00\r>"),
                       Send("APID1PAR?", "0.00 0.00 0.00 0\r>"), Send("APID1ST?", "0\r>"),
                       Send("APID2PGS?", "0\r>"), Send("ST?", "0\r>"), Send("ERR?", "0\r>"), Send("WARN?", "0\r>")}},
    {"MalformedValuesChangeNothing", {Send("TSET1=", "CMD_NOT_DEFINED\r>"), Send("TSET1=abc", "CMD_NOT_DEFINED\r>"),
                                      Send("TSET1=+5", "CMD_NOT_DEFINED\r>"), Send("TSET1=25.0", "CMD_NOT_DEFINED\r>"),
                                      Send("TSET1=2147483648", "CMD_NOT_DEFINED\r>"),
                                      Send("TSET1=1 ", "CMD_NOT_DEFINED\r>")}, Target1, 250},
    {"UnknownTexts", {Send("EN1?", "CMD_NOT_DEFINED\r>"), Send("tset1?", "CMD_NOT_DEFINED\r>"),
                      Send("TSET3?", "CMD_NOT_DEFINED\r>"), Send("TSET1", "CMD_NOT_DEFINED\r>"),
                      Send("TACT1=5", "CMD_NOT_DEFINED\r>"), Send("CSET1=5", "CMD_NOT_DEFINED\r>"),
                      Send("COPYPARA!", "CMD_NOT_DEFINED\r>"), Send("LOADFACT", "CMD_NOT_DEFINED\r>"),
                      Send("PID1DEF", "CMD_NOT_DEFINED\r>"), Send("?", "CMD_NOT_DEFINED\r>"),
                      Send("=5", "CMD_NOT_DEFINED\r>")}},
    {"AutotuneSwitchesRefuseOtherValues", {Send("APID1EN=2", "CMD_NOT_DEFINED\r>"),
                                           Send("APID1APP=-1", "CMD_NOT_DEFINED\r>"), Send("APID1ST?", "0\r>")}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CommandReplies, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both forms are in use: Session strips the carriage return before it calls Execute, while tests
// here often pass it along.
TEST(CommandSet, TrailingCarriageReturnIsOptional) {
    Controller c(Quiet());
    EXPECT_EQ(c.Execute("TSET1?"), c.Execute("TSET1?\r"));
    EXPECT_EQ(c.Execute("TSET1=300"), ">");
    EXPECT_EQ(c.channel(1).settings.targetTenths, 300);
}

// ---- the monitor report -----------------------------------------------------------

std::vector<std::string> Fields(std::string reply) {
    std::vector<std::string> out;
    // Needs a reply of at least two bytes; a shorter one would make the length wrap around and
    // keep the whole text.
    reply = reply.substr(0, reply.size() - 2); // "\r>"
    std::size_t start = 0;
    // Empty fields are kept, so "1,,3\r>" gives "1", "" and "3" and the position of each later
    // field stays right.
    for (std::size_t comma; (comma = reply.find(',', start)) != std::string::npos; start = comma + 1)
        out.push_back(reply.substr(start, comma - start));
    // The last field has no comma after it, so the loop leaves it over; a reply without commas
    // ends up here as a single field.
    out.push_back(reply.substr(start));
    return out;
}

TEST(Monitor, TwentyTwoFieldsOfTheDocumentedTypes) {
    Controller c(Quiet());
    // The two channels get different settings, so a report that mixed them up would fail. The
    // minute of model time lets channel 1 settle at its new target of 30.0.
    RunSteps(c, {Send("EN1=1"), Send("TSET1=300"), Send("MOD2=1"), Send("CMAX2=1500"), Wait(60000)});
    std::string reply = c.Execute("MONITOR?\r");
    ASSERT_EQ(reply.substr(reply.size() - 2), "\r>");
    std::vector<std::string> f = Fields(reply);
    ASSERT_EQ(f.size(), 22u) << reply;
    // One channel's layout of 11 fields, used twice: field i belongs to entry i % 11, so index 14
    // is checked like index 3. A decimal point is what marks a float.
    const bool isFloat[11] = {true, true, false, false, false, false, true, true, false, false, false};
    for (std::size_t i = 0; i < 22; ++i) {
        EXPECT_FALSE(f[i].empty()) << i;
        EXPECT_EQ(f[i].find('.') != std::string::npos, isFloat[i % 11]) << "field " << i + 1 << ": " << f[i];
    }
    EXPECT_EQ(f[0], "30.00");  // actual
    EXPECT_EQ(f[1], "30.0");   // target
    EXPECT_EQ(f[3], "2000");   // current limit, mA
    EXPECT_EQ(f[5], "1");      // enabled
    EXPECT_EQ(f[7], "8.0");    // voltage limit
    // An exact match, so a further status bit on channel 1 would fail too.
    EXPECT_EQ(f[8], std::to_string(kChEnabled | kChStable));
    // Channel 2 starts at index 11; its current limit was set to 1500, while channel 1 above still
    // shows the factory 2000.
    EXPECT_EQ(f[11 + 3], "1500");
    EXPECT_EQ(f[11 + 4], "1"); // mode
    EXPECT_EQ(f[11 + 5], "0");
    // No model time passes between the two requests, so both must report the same current.
    EXPECT_EQ(std::stoi(f[2]), std::stoi(c.Execute("CURR1?\r")));
}

// The library reads the monitor report into a 256-byte buffer: even the widest
// values must fit, or no host could ever read it.
TEST(Monitor, WidestValuesStillFitTheLibrarysBuffer) {
    Controller c(Quiet());
    for (int n = 1; n <= 2; ++n) {
        // The extremes go straight into the settings, so the test does not depend on which values
        // the commands accept.
        ChannelSettings& s = c.channel(n).settings;
        // INT_MIN is the longest int in text, 11 characters with its sign, and a decimal point
        // adds one more: -214748364.8.
        s.targetTenths = s.maxCurrentMilli = s.maxVoltageTenths = s.offsetTenths = INT_MIN;
        s.minTemperature = INT_MIN;
        s.maxTemperature = INT_MAX;
        s.mode = kModeCurrent;
        s.currentSetMilli = INT_MIN;
        c.Enable(n, 1);
    }
    // INT_MAX sets all 31 value bits, which drives the error and warning words towards their
    // longest text as well.
    c.SetInjectedBits(INT_MAX, INT_MAX);
    c.AdvanceModel(3600 * 1000);
    std::string reply = c.Execute("MONITOR?\r");
    // Strictly less than 256, so that a terminating null still fits behind the reply.
    EXPECT_LT(reply.size(), 256u) << reply;
    // Shows that the report stayed short without losing fields.
    EXPECT_EQ(Fields(reply).size(), 22u);
}

// ---- numbers ----------------------------------------------------------------------

struct FixedCase {
    // The value times ten to the power of decimals: 12 with 4 decimals is 0.0012.
    long long scaled;
    int decimals;
    const char* text;
};

void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.text; }

class FixedText : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedText, Formats) { EXPECT_EQ(FormatFixed(GetParam().scaled, GetParam().decimals), GetParam().text); }

// The rows aim at the edges of integer formatting. For -5 with one decimal the whole part is -5 /
// 10 = 0, which has no sign, so the minus must be added separately. LLONG_MIN has no positive
// counterpart in long long, so plain negation would overflow.
INSTANTIATE_TEST_SUITE_P(Cases, FixedText,
                         ::testing::Values(FixedCase{250, 1, "25.0"}, FixedCase{-5, 1, "-0.5"}, FixedCase{0, 2, "0.00"},
                                           FixedCase{1500, 3, "1.500"}, FixedCase{12, 4, "0.0012"},
                                           FixedCase{-7, 0, "-7"}, FixedCase{LLONG_MIN, 0, "-9223372036854775808"},
                                           FixedCase{INT_MIN, 1, "-214748364.8"}));

TEST(NumberText, ReadingsRoundHalfAwayFromZero) {
    // 25.005 has no exact binary form, so the last digit may come out as 0 or 1; only the first
    // four characters are compared.
    EXPECT_EQ(FormatReading(25.005, 2).substr(0, 4), "25.0");
    // A small negative reading that rounds to zero must lose its minus sign as well.
    EXPECT_EQ(FormatReading(-0.004, 2), "0.00");
    EXPECT_EQ(FormatReading(-1.5, 0), "-2");
    EXPECT_EQ(FormatReading(1e300, 2), "0.00"); // beyond any reading: no undefined conversion
}

// The entire text must be a number that fits an int: a sign without digits, a leading space or a
// trailing letter refuses it. Leading zeros are decimal, so "007" is 7, and INT_MIN passes while
// one above INT_MAX does not.
TEST(NumberText, ParsesWholeIntegersOnly) {
    EXPECT_EQ(ParseInt("-2147483648"), INT_MIN);
    EXPECT_EQ(ParseInt("007"), 7);
    EXPECT_FALSE(ParseInt(""));
    EXPECT_FALSE(ParseInt("-"));
    EXPECT_FALSE(ParseInt("2147483648"));
    EXPECT_FALSE(ParseInt("1x"));
    EXPECT_FALSE(ParseInt(" 1"));
}

} // namespace
} // namespace rz740::emu::test
