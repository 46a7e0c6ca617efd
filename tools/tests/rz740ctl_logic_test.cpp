// rz740ctl's own logic: the listing parser, values, the parameter table,
// where the library is looked for, and JSON text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "chart.h"
#include "devices.h"
#include "library.h"
#include "parameters.h"
#include "text_table.h"
#include "tool_error.h"

namespace rz740ctl {
namespace {

using ::testing::ElementsAre;

TEST(ParseListing, PairsOfNameAndDetails) {
    auto entries = ParseListing("AB12,abcd&ef12&RZ740 Temperature Controller&Quorvane&COM5&COM,COM1,&&&&COM1&COM");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "AB12");
    EXPECT_EQ(entries[0].vendorId, "abcd");
    EXPECT_EQ(entries[0].productId, "ef12");
    EXPECT_EQ(entries[0].product, "RZ740 Temperature Controller");
    EXPECT_EQ(entries[0].manufacturer, "Quorvane");
    EXPECT_EQ(entries[0].port, "COM5");
    EXPECT_EQ(entries[0].tag, "COM");
    EXPECT_EQ(entries[1].name, "COM1");
    EXPECT_EQ(entries[1].vendorId, "");
    EXPECT_EQ(entries[1].port, "COM1");
}

TEST(ParseListing, ANameContainingTheTagMakesNoBogusEntry) {
    // The library pairs every item containing "rz740" with the item before it, so
    // a serial number RZ740-0042 adds the pair (previous details, RZ740-0042).
    std::string first = "S1,v&p&RZ740 Temperature Controller&M&COM5&COM";
    std::string second = "RZ740-0042,v&p&RZ740 Temperature Controller&M&COM6&COM";
    auto entries = ParseListing(first + ",v&p&RZ740 Temperature Controller&M&COM5&COM,RZ740-0042," + second);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "S1");
    EXPECT_EQ(entries[1].name, "RZ740-0042");
    EXPECT_EQ(entries[1].port, "COM6");
    EXPECT_TRUE(ParseListing("a&b,c&d").empty());        // details where the name belongs
    EXPECT_TRUE(ParseListing("name,v&p&x").empty());      // details cut short
}

TEST(ParseListing, EmptyAndUnpairedTexts) {
    EXPECT_TRUE(ParseListing("").empty());
    EXPECT_EQ(ParseListing("A,x&y&p&m&COM2&COM,dangling").size(), 1u);
    EXPECT_TRUE(ParseListing("A,onlyvendor").empty()); // not an entry's shape
}

TEST(ChooseDevice, BySerialOrPortOrFirst) {
    auto entries = ParseListing("S1,v&p&P&M&COM5&COM,S2,v&p&P&M&COM6&COM");
    EXPECT_EQ(ChooseDevice(entries, "").name, "S1");
    EXPECT_EQ(ChooseDevice(entries, "S2").name, "S2");
    EXPECT_EQ(ChooseDevice(entries, "COM6").name, "S2");
    EXPECT_THROW(ChooseDevice(entries, "com6"), ToolError); // exact, as the library compares
}

TEST(ChooseDevice, ByTheNodeALinkLeadsTo) {
    auto entries = ParseListing("S1,v&p&P&M&/dev/ttyACM0&COM,S2,v&p&P&M&/dev/ttyACM1&COM");
    EXPECT_EQ(ChooseDevice(entries, "/dev/serial/by-id/usb-S2-if00", "/dev/ttyACM1").name, "S2");
    EXPECT_EQ(ChooseDevice(entries, "S1", "/dev/ttyACM1").name, "S1") << "the text itself comes first";
    EXPECT_THROW(ChooseDevice(entries, "/dev/serial/by-id/other", "/dev/ttyUSB0"), ToolError);
    EXPECT_THROW(ChooseDevice(entries, "/dev/serial/by-id/dangling", ""), ToolError);
}

TEST(ChooseDevice, NoControllerIsExitCodeThree) {
    try {
        ChooseDevice({}, "");
        FAIL();
    } catch (const ToolError& e) {
        EXPECT_EQ(e.exitCode(), kExitNoController);
    }
}

struct NumberCase {
    const char* parameter;
    const char* text;
    bool ok;
    double shown;  // what ParseNumber gives
    double library; // what reaches the library
};
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.parameter << " \"" << c.text << '"'; }

class ParseNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParseNumberTest, InTheParametersUnitAndToTheLibrarysUnit) {
    const Parameter* p = FindParameter(GetParam().parameter);
    ASSERT_NE(p, nullptr);
    auto v = ParseNumber(GetParam().text, *p);
    ASSERT_EQ(v.has_value(), GetParam().ok);
    if (!v) return;
    EXPECT_NEAR(*v, GetParam().shown, 1e-9);
    EXPECT_NEAR(ToLibrary(*p, *v).AsDouble(), GetParam().library, 1e-4);
}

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
                                           // pid-period is shown in s and sent in ms
                                           NumberCase{"pid-period", "1.25", true, 1.25, 1250}));

TEST(Parameters, ShownInOneUnitPerQuantity) {
    Value milliamps{ValueType::Int, 1500, 0};
    EXPECT_EQ(FormatShown(*FindParameter("current"), milliamps), "1.5 A");
    EXPECT_EQ(FormatShown(*FindParameter("max-current"), Value{ValueType::Float, 0, 2.0f}), "2 A");
    EXPECT_EQ(FormatShown(*FindParameter("target"), Value{ValueType::Float, 0, 31.5f}), "31.5 \xC2\xB0" "C");
    EXPECT_EQ(FormatShown(*FindParameter("pid-period"), Value{ValueType::Int, 1000, 0}), "1 s");
    EXPECT_EQ(FormatShown(*FindParameter("mode"), Value{ValueType::Int, 2, 0}), "2");
    EXPECT_EQ(RangeText(*FindParameter("sensor-type")), "0 to 7");
    EXPECT_EQ(RangeText(*FindParameter("max-current")), "0 A or more");
}

struct WordCase {
    Word word;
    int value;
    const char* text;
};

TEST(DescribeWord, NamesEachBitAndUnknownOnesByNumber) {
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
    EXPECT_TRUE(ChannelEnabled(2, 2));
    EXPECT_FALSE(ChannelEnabled(2, 1));
}

TEST(MonitorFields, ElevenNamedMembersInTheRecordsOrder) {
    ASSERT_EQ(MonitorFields().size(), 11u);
    MonitorRecord r{25.5f, 30.0f, 1500, 2000, 0, 1, 3.5f, 8.0f, 3, 0, 16};
    auto values = MonitorValues(r);
    ASSERT_EQ(values.size(), 11u);
    EXPECT_EQ(std::string(MonitorFields()[3].name), "max-current");
    EXPECT_DOUBLE_EQ(values[3] * MonitorFields()[3].scale, 2.0);
    EXPECT_DOUBLE_EQ(values[10], 16);
}

TEST(Parameters, NamesAreUniqueAndEachCanBeReadOrWritten) {
    std::set<std::string> names;
    for (const Parameter& p : Parameters()) {
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
        EXPECT_TRUE(p.get || p.set) << p.name;
        EXPECT_EQ(FindParameter(p.name), &p);
    }
    EXPECT_EQ(FindParameter("no-such"), nullptr);
}

TEST(FormatValue, IntsPlainFloatsShort) {
    EXPECT_EQ(FormatValue({ValueType::Int, -12, 0}), "-12");
    EXPECT_EQ(FormatValue({ValueType::Float, 0, 25.3f}), "25.3");
    EXPECT_EQ(FormatValue({ValueType::Float, 0, 0.0011f}), "0.0011");
}

TEST(LibraryCandidates, ExplicitPathAloneOtherwiseNextToTheToolThenTheBuild) {
    LibraryChoice explicitPath;
    explicitPath.path = "/opt/lib/custom.so";
    EXPECT_THAT(LibraryCandidates(explicitPath, "/bin", "/build/sim/x"), ElementsAre("/opt/lib/custom.so"));
    LibraryChoice simulated;
    simulated.simulated = true;
    std::string file = SharedLibraryFileName(kSimulatedBase);
    std::string sep(1, PathSeparator());
    auto candidates = LibraryCandidates(simulated, "/b/tools", "/b/sim/built");
    ASSERT_EQ(candidates.size(), 4u);
    EXPECT_EQ(candidates[0], "/b/tools" + sep + file);
    EXPECT_EQ(candidates[3], "/b/sim/built");
}

TEST(Printable, DeviceTextsCannotDriveTheTerminal) {
    EXPECT_EQ(Printable("SIM00001"), "SIM00001");
    EXPECT_EQ(Printable("M\xC3\xBCller"), "M\xC3\xBCller"); // UTF-8 letters stay
    EXPECT_EQ(Printable("\x1b]0;owned\x07x"), "\\x1b]0;owned\\x07x");  // OSC
    EXPECT_EQ(Printable("a\x1b[2Jb\r\n"), "a\\x1b[2Jb\\x0d\\x0a"); // CSI, line ends
    EXPECT_EQ(Printable("\xC2\x9b" "1m"), "\\x9b1m");                   // C1 CSI as UTF-8
    EXPECT_EQ(Printable("a\\b\x7f"), "a\\x5cb\\x7f");
}

TEST(ReadMonitorLog, RowsOfEveryRunInOrderLostAndAbsurdOnesSkipped) {
    std::istringstream in(
        "# device SIM00001 on COM5\n"
        "timestamp,seconds,ch1_actual_c,ch1_target_c,ch1_current_a,ch1_voltage_v,ch2_actual_c,ch2_target_c,"
        "ch2_current_a,ch2_voltage_v,reading\n"
        "t,0.0,25,30,0,0,24,20,0,0,ok\n"
        "t,1.0,,,,,,,,,lost\n"
        "t,2.0,27,30,0,0,23,20,0,0,ok\n"
        "# start (appended)\n"
        "t,0.5,28,30,0,0,22,20,0,0,ok\n"
        "t,1.5,1e308,30,0,0,22,20,0,0,ok\n");
    MonitorLog log = ReadMonitorLog(in, "log.csv");
    EXPECT_EQ(log.device, "SIM00001 on COM5");
    ASSERT_EQ(log.rows.size(), 3u);
    EXPECT_DOUBLE_EQ(log.rows[1].seconds, 2.0);
    EXPECT_DOUBLE_EQ(log.rows[2].seconds, 2.5); // drawn after the run before
    EXPECT_DOUBLE_EQ(log.rows[2].actual[0], 28);
    EXPECT_DOUBLE_EQ(log.rows[2].target[1], 20);
    std::string svg = ChartSvg(log);
    EXPECT_THAT(svg, ::testing::EndsWith("</svg>\n"));
    EXPECT_EQ(svg.find("nan"), std::string::npos);

    std::istringstream foreign("a,b\n1,2\n");
    EXPECT_THROW(ReadMonitorLog(foreign, "x.csv"), ToolError);
}

TEST(TextTable, PadsColumnsAndTrimsLineEnds) {
    TextTable table({"A", "BB", ""});
    table.Add({"ccc", "d", ""});
    std::ostringstream out;
    table.Print(out);
    EXPECT_EQ(out.str(), "A    BB\nccc  d\n");
}

} // namespace
} // namespace rz740ctl
