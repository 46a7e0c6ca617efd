// rz740ctl's own logic: the listing parser, values, the parameter table,
// where the library is looked for, and JSON text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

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

TEST(ParseListing, EmptyAndUnpairedTexts) {
    EXPECT_TRUE(ParseListing("").empty());
    EXPECT_EQ(ParseListing("A,x&y&p&m&COM2&COM,dangling").size(), 1u);
    auto shortDetails = ParseListing("A,onlyvendor");
    ASSERT_EQ(shortDetails.size(), 1u);
    EXPECT_EQ(shortDetails[0].port, ""); // missing fields read as empty, no crash
}

TEST(ChooseDevice, BySerialOrPortOrFirst) {
    auto entries = ParseListing("S1,v&p&P&M&COM5&COM,S2,v&p&P&M&COM6&COM");
    EXPECT_EQ(ChooseDevice(entries, "").name, "S1");
    EXPECT_EQ(ChooseDevice(entries, "S2").name, "S2");
    EXPECT_EQ(ChooseDevice(entries, "COM6").name, "S2");
    EXPECT_THROW(ChooseDevice(entries, "com6"), ToolError); // exact, as the library compares
    EXPECT_THROW(ChooseDevice({}, ""), ToolError);
}

struct ValueCase {
    const char* text;
    ValueType type;
    bool ok;
    double value;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ParseValueTest, AcceptsOnlyWholeNumbersOfTheType) {
    auto v = ParseValue(GetParam().text, GetParam().type);
    ASSERT_EQ(v.has_value(), GetParam().ok);
    if (!v) return;
    double got = v->type == ValueType::Int ? v->i : v->f;
    EXPECT_NEAR(got, GetParam().value, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Values, ParseValueTest,
                         ::testing::Values(ValueCase{"42", ValueType::Int, true, 42},
                                           ValueCase{"-7", ValueType::Int, true, -7},
                                           ValueCase{"+3", ValueType::Int, true, 3},
                                           ValueCase{"2.5", ValueType::Int, false, 0},
                                           ValueCase{"99999999999", ValueType::Int, false, 0},
                                           ValueCase{"", ValueType::Int, false, 0},
                                           ValueCase{"12abc", ValueType::Int, false, 0},
                                           ValueCase{"25.5", ValueType::Float, true, 25.5},
                                           ValueCase{"-0.0011", ValueType::Float, true, -0.0011},
                                           ValueCase{"1e3", ValueType::Float, true, 1000},
                                           ValueCase{"nan", ValueType::Float, false, 0},
                                           ValueCase{"inf", ValueType::Float, false, 0},
                                           ValueCase{"25,5", ValueType::Float, false, 0}));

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

TEST(JsonString, EscapesQuotesBackslashesAndControls) {
    EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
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
