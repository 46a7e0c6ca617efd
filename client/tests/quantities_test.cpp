// The quantity model: its tables agree with each other and with what the
// library does, values parse and convert in one unit per quantity, refusals
// say why, and the words and the monitor record are named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "rz740/client/model_json.h"
#include "rz740/client/quantities.h"
#include "rz740/client/text.h"

namespace rz740::client {
namespace {

TEST(Quantities, NamesAreUniquePerFrontEndAndLimitsNameQuantitiesOfTheSameScope) {
    std::set<std::string> names, python, tango;
    for (const Quantity& q : Quantities()) {
        // Insert reports false in second when the name was already there, so a duplicate fails at
        // the row that repeats it.
        EXPECT_TRUE(names.insert(q.name).second) << q.name;
        EXPECT_TRUE(python.insert(q.python).second) << q.python;
        EXPECT_TRUE(tango.insert(q.tango).second) << q.tango;
        // Comparing addresses shows that the lookup returns the table's own row and not another
        // row or a copy.
        EXPECT_EQ(FindQuantity(q.name), &q);
        EXPECT_NE(q.get.call, nullptr) << q.name;
        // A setter's name and its call are both present or both null; a row with only one would be
        // shown as settable without being so, or the reverse.
        EXPECT_EQ(q.set.name == nullptr, q.set.call == nullptr) << q.name;
        // Each side of a limit may name another quantity, and null means that it names none.
        for (const char* bound : {q.limit.low, q.limit.high, q.limit.within}) {
            if (bound == nullptr) continue;
            const Quantity* b = FindQuantity(bound);
            ASSERT_NE(b, nullptr) << q.name << " is bounded by " << bound;
            // A bound is compared directly with the value, so it must have the same scope and
            // unit: a limit per channel cannot bound a device setting, nor can one in mA bound a
            // value in A.
            EXPECT_EQ(b->perChannel, q.perChannel) << q.name;
            EXPECT_STREQ(b->unit, q.unit) << q.name << " and its bound " << bound;
        }
    }
    EXPECT_EQ(FindQuantity("no-such"), nullptr);
}

// One text typed for a quantity and what should become of it. When ok is false the two numbers are
// not looked at.
struct NumberCase {
    const char* quantity;
    const char* text;
    bool ok;
    double shown;   // what ParseNumber gives
    double library; // what reaches the library
};
// GoogleTest finds this by argument type and uses it to show a failing case readably instead of as
// raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.quantity << " \"" << c.text << '"'; }

class ParseNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParseNumberTest, InTheQuantitysUnitAndToTheLibrarysUnit) {
    const Quantity* q = FindQuantity(GetParam().quantity);
    ASSERT_NE(q, nullptr);
    auto v = ParseNumber(GetParam().text, *q);
    ASSERT_EQ(v.has_value(), GetParam().ok);
    if (!v) return;
    EXPECT_NEAR(*v, GetParam().shown, 1e-9);
    // The tolerance is wider than for the parsed number, which leaves room for a value carried as
    // a float.
    EXPECT_NEAR(ToLibrary(*q, *v).AsDouble(), GetParam().library, 1e-4);
}

// The refused numbers each break a different rule: 2.5 is no integer, 99999999999 does not fit 32
// bits, 1e39 exceeds the largest float of about 3.4e38, and 12abc has text left over. For
// current-set, -0.0004 A is -0.4 mA and rounds to 0, while 0.0015 A is 1.5 mA and rounds to 2.
INSTANTIATE_TEST_SUITE_P(Values, ParseNumberTest,
                         ::testing::Values(NumberCase{"mode", "3", true, 3, 3},
                                           NumberCase{"mode", "+2", true, 2, 2},
                                           NumberCase{"mode", "2.5", false, 0, 0},
                                           NumberCase{"brightness", "99999999999", false, 0, 0},
                                           NumberCase{"mode", "", false, 0, 0},
                                           NumberCase{"mode", "12abc", false, 0, 0},
                                           NumberCase{"target", "25.5", true, 25.5, 25.5},
                                           NumberCase{"target", "1e3", true, 1000, 1000},
                                           NumberCase{"target", "nan", false, 0, 0},
                                           NumberCase{"target", "inf", false, 0, 0},
                                           NumberCase{"target", "1e39", false, 0, 0},
                                           NumberCase{"target", "25,5", false, 0, 0},
                                           // current-set is shown in A and sent in mA
                                           NumberCase{"current-set", "1.5", true, 1.5, 1500},
                                           NumberCase{"current-set", "-0.0004", true, -0.0004, 0},
                                           NumberCase{"current-set", "0.0015", true, 0.0015, 2}, // halves away from zero
                                           // pid-period is shown in s and sent in ms
                                           NumberCase{"pid-period", "1.25", true, 1.25, 1250}));

TEST(Quantities, ShownInOneUnitPerQuantity) {
    // The type says which of the two numbers counts: the second member for Int, the third for
    // Float. Current arrives as 1500 mA and is divided by 1000, whereas max-current below arrives
    // in A and stays as it is.
    Value milliamps{ValueType::Int, 1500, 0};
    EXPECT_EQ(FormatShown(*FindQuantity("current"), milliamps), "1.5 A");
    EXPECT_EQ(FormatShown(*FindQuantity("max-current"), Value{ValueType::Float, 0, 2.0f}), "2 A");
    // The literal is split because a hex escape takes in every hex digit that follows, and the C
    // of the unit is one.
    EXPECT_EQ(FormatShown(*FindQuantity("target"), Value{ValueType::Float, 0, 31.5f}), "31.5 \xC2\xB0" "C");
    EXPECT_EQ(FormatShown(*FindQuantity("pid-period"), Value{ValueType::Int, 1000, 0}), "1 s");
    EXPECT_EQ(FormatShown(*FindQuantity("mode"), Value{ValueType::Int, 2, 0}), "2");
    EXPECT_EQ(RangeText(*FindQuantity("sensor-type")), "0 to 7");
    // An open upper side is worded as "or more", since infinity would mean nothing to a user.
    EXPECT_EQ(RangeText(*FindQuantity("max-voltage")), "0 V or more");
    EXPECT_EQ(RangeText(*FindQuantity("max-current")), "0 to 5 A");
}

TEST(Quantities, StepsFollowTheLibrarysConversion) {
    // The step is the smallest change that survives the conversion: current-set goes out in whole
    // mA, so it moves by 0.001 A. A quantity that can only be read has step 0.
    const std::pair<const char*, double> steps[] = {
        {"target", 0.1}, {"max-current", 0.001}, {"current-set", 0.001}, {"pid-period", 0.001}, {"pid-p", 0.01},
        {"hart-a", 0.0001}, {"ntc-beta", 1}, {"mode", 1}, {"actual", 0}};
    for (const auto& [name, step] : steps) EXPECT_DOUBLE_EQ(Step(*FindQuantity(name)), step) << name;
}

TEST(Description, NamesEveryChoice) {
    EXPECT_EQ(Description(*FindQuantity("mode")), "control mode: 0 temperature, 1 current, 2 heat only, 3 cool only");
    EXPECT_EQ(Description(*FindQuantity("autotune-state")), "auto-tuning: 0 idle, 1 running, 2 done, 3 aborted, 4 failed");
    // Without named choices the help text comes back unchanged.
    EXPECT_EQ(Description(*FindQuantity("target")), FindQuantity("target")->help);
}

struct RefusalCase {
    const char* quantity;
    double value;
    const char* reason; // "" for none
};

TEST(CheckValueAlone, RefusesWhatNeedsNoControllerToTell) {
    // The ends belong to the range, so 5 A passes. The last group passes the plain range check but
    // overflows once scaled: hart-a 2.1e5 becomes 2.1e9 and fits below 2147483647, 2.2e5 becomes
    // 2.2e9 and does not. In the same way 3e6 A would be 3e9 mA.
    const RefusalCase cases[] = {
        {"max-current", 2000, "max-current takes 0 to 5 A, not 2000 A"},
        {"max-current", -1, "max-current takes 0 to 5 A, not -1 A"},
        {"max-current", 5, ""},
        {"max-voltage", -5, "max-voltage takes 0 V or more, not -5 V"},
        {"brightness", -1, "brightness takes 0 or more, not -1"},
        {"pid-p", -1, "pid-p takes 0 or more, not -1"},
        {"pid-period", 1, ""},
        {"mode", 4, "mode takes 0 to 3, not 4"},
        {"max-temperature", 80.5, "max-temperature takes an integer, not 80.5"},
        {"target", NAN, "target takes a finite number, not nan"},
        {"actual", 1, "actual can only be read"},
        // beyond what the library can send: 3e8 x 10 and 2.2e5 x 10000 exceed a 32-bit integer
        {"target", 3e8, "target 3e+08 \xC2\xB0" "C is beyond what the controller can hold"},
        {"hart-a", 2.2e5, "hart-a 220000 is beyond what the controller can hold"},
        {"hart-a", 2.1e5, ""},
        {"ntc-beta", 2.2e9, "ntc-beta 2.2e+09 K is beyond what the controller can hold"},
        {"current-set", 3e6, "current-set 3e+06 A is beyond what the controller can hold"},
    };
    for (const RefusalCase& c : cases) {
        std::optional<Refusal> refusal = CheckValueAlone(*FindQuantity(c.quantity), c.value);
        // No refusal is compared as an empty text, so accepted and refused values share one table.
        EXPECT_EQ(refusal ? refusal->reason : "", c.reason) << c.quantity << " " << c.value;
    }
}

TEST(CheckLiveRange, NamesTheLimitAndWhatSetsIt) {
    const Quantity& target = *FindQuantity("target");
    // The range is handed in, as it depends on settings of the controller at the time. The reason
    // names the side that was crossed, the channel, and the help text that tells which setting
    // moves the limit.
    EXPECT_EQ(CheckLiveRange(target, 1, 500, Range{0, 80})->reason,
              "target of channel 1 500 \xC2\xB0" "C is above 80 \xC2\xB0" "C, the controller's limit "
              "(target temperature, within min-temperature to max-temperature)");
    EXPECT_EQ(CheckLiveRange(*FindQuantity("current-set"), 2, -3, Range{-2, 2})->reason,
              "current-set of channel 2 -3 A is below -2 A, the controller's limit (output current in current mode, "
              "within +-max-current)");
    // A value equal to the limit is still accepted.
    EXPECT_FALSE(CheckLiveRange(target, 1, 80, Range{0, 80}));
}

struct WordCase {
    Word word;
    int value;
    const char* text;
};

TEST(DescribeWord, NamesEachBitAndUnknownOnesByNumber) {
    // Names are joined in rising bit order: 1 | 4 | 64 sets bits 0, 2 and 6. A bit without a name
    // is given by its number, so nothing set in the word is lost. The lowest int has only bit 31
    // set; it is written as a subtraction because 2147483648 does not fit an int.
    const WordCase cases[] = {
        {Word::Status, 0, "none"},
        {Word::Status, 128, "warning"},
        {Word::Status, 1 | 4 | 64, "channel 1 on, channel 1 stable, error"},
        {Word::Warning, 16, "channel 1 target outside limits"},
        {Word::Error, 1 << 7, "internal fault"},
        {Word::Error, 1 << 12, "bit 12"},
        {Word::Status, -2147483647 - 1, "bit 31"},
        {Word::ChannelStatus, 8, "tuning result ready"},
    };
    for (const WordCase& c : cases) EXPECT_EQ(DescribeWord(c.word, c.value), c.text) << c.value;
    // The word comes first and the channel second. In the status word 2 is the enable bit of
    // channel 2, so the same word says that channel 1 is off.
    EXPECT_TRUE(ChannelEnabled(2, 2));
    EXPECT_FALSE(ChannelEnabled(2, 1));
    EXPECT_TRUE(ChannelTuning(32, 2));
}

TEST(Words, ChannelBitsComeInPairsOneApart) {
    for (const WordTable& w : Words())
        for (const Bit& b : w.bits)
            if (b.channel == 1) {
                // The bit of channel 2 must sit directly above that of channel 1, so a mask for
                // channel 1 can be shifted by one place to get the other.
                auto twin = std::find_if(w.bits.begin(), w.bits.end(), [&](const Bit& o) { return o.mask == b.mask << 1; });
                ASSERT_NE(twin, w.bits.end()) << b.text;
                EXPECT_EQ(twin->channel, 2) << twin->text;
            }
}

TEST(MonitorFields, ElevenNamedMembersInTheRecordsOrder) {
    ASSERT_EQ(MonitorFields().size(), 11u);
    // The members are filled by position, so this line depends on their order in the record. The
    // 2000 is the current limit in mA and the final 16 is the warning word.
    MonitorRecord r{25.5f, 30.0f, 1500, 2000, 0, 1, 3.5f, 8.0f, 3, 0, 16};
    auto values = MonitorValues(r);
    ASSERT_EQ(values.size(), 11u);
    // The shown value is converted like the quantity itself: 2000 mA gives 2 A.
    EXPECT_DOUBLE_EQ(MonitorShown(r, "max-current"), 2.0);
    EXPECT_DOUBLE_EQ(MonitorShown(r, "warning"), 16);
    EXPECT_THROW(MonitorShown(r, "bogus"), std::out_of_range);
}

TEST(FormatValue, IntsPlainFloatsShort) {
    EXPECT_EQ(FormatValue({ValueType::Int, -12, 0}), "-12");
    // Widened to double, 25.3f is about 25.299999, so a float must be written with few digits to
    // read as 25.3.
    EXPECT_EQ(FormatValue({ValueType::Float, 0, 25.3f}), "25.3");
    EXPECT_EQ(FormatValue({ValueType::Float, 0, 0.0011f}), "0.0011");
    // Negative zero compares equal to zero but would print its sign.
    EXPECT_EQ(FormatNumber(-0.0), "0");
}

TEST(Printable, DeviceTextsCannotDriveTheTerminal) {
    EXPECT_EQ(Printable("SIM00001"), "SIM00001");
    EXPECT_EQ(Printable("M\xC3\xBCller"), "M\xC3\xBCller"); // UTF-8 letters stay
    EXPECT_EQ(Printable("\x1b]0;owned\x07x"), "\\x1b]0;owned\\x07x");  // OSC
    EXPECT_EQ(Printable("a\x1b[2Jb\r\n"), "a\\x1b[2Jb\\x0d\\x0a"); // CSI, line ends
    EXPECT_EQ(Printable("\xC2\x9b" "1m"), "\\x9b1m");                   // C1 CSI as UTF-8
    // The backslash is escaped too, otherwise a device text spelling out \x1b could not be told
    // from a real escape byte.
    EXPECT_EQ(Printable("a\\b\x7f"), "a\\x5cb\\x7f");
}

TEST(IdentificationText, TheReplysLineEndIsNotPartOfIt) {
    const char reply[] = "Quorvane,RZ740,SIM00001,1.0.0\r";
    // The size counts the closing NUL, as it would for a caller's buffer.
    EXPECT_EQ(IdentificationText(reply, sizeof reply), "Quorvane,RZ740,SIM00001,1.0.0");
    EXPECT_EQ(IdentificationText("A,B\r\n\r", 8), "A,B");
    const char full[4] = {'a', 'b', 'c', 'd'}; // no NUL: at most size - 1 bytes are read
    EXPECT_EQ(IdentificationText(full, sizeof full), "abc");
    // With size 0 there is no byte to read, and size - 1 would wrap round to a huge count.
    EXPECT_EQ(IdentificationText(full, 0), "");
}

TEST(ModelJson, InfiniteSidesAreNullAndEveryTableIsThere) {
    nlohmann::json model = ModelJson();
    // Indexing a missing key adds a null, and null counts as empty, so an absent table fails here
    // as well.
    for (const char* table : {"quantities", "words", "choices", "monitor", "failures"})
        EXPECT_FALSE(model[table].empty()) << table;
    nlohmann::json maxVoltage;
    for (const auto& q : model["quantities"])
        if (q["name"] == "max-voltage") maxVoltage = q;
    EXPECT_EQ(maxVoltage["range"]["low"], 0.0);
    // JSON has no infinity, so a side without a bound is written as null.
    EXPECT_TRUE(maxVoltage["range"]["high"].is_null());
    EXPECT_EQ(maxVoltage["set"], "SetMaxVoltage");
    // The library's voltage is sent in tenths, so 1 V becomes 10.
    EXPECT_EQ(maxVoltage["factor"], 10);
}

} // namespace
} // namespace rz740::client
