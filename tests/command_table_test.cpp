// The command vocabulary: ids, texts and their forms.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>

#include "command/command_table.h"
#include "command/instrument.h"

namespace rz740::test {
namespace {

// Checks the table that maps command ids to ASCII command texts and the formatter that puts a
// value into a setting. Sweeps over every id prove the rules all texts share, a parameterised
// suite ties single constants to their ids and texts, and the last tests hold the length limits of
// a formatted command in a ReplyBuffer. The tests share no state, so they can run in any order.
bool EndsWith(const std::string& text, const std::string& end) {
    // The size test must come first: for a text shorter than the ending the unsigned subtraction
    // would wrap, and compare would throw for a start position beyond the text.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(CommandTable, HoldsExactlyTheIds0To126) {
    CommandTable table;
    EXPECT_EQ(table.Size(), 127u);
    for (int id = 0; id <= 126; ++id) {
        EXPECT_TRUE(table.Contains(id)) << id;
        EXPECT_GT(std::strlen(table.Text(id)), 1u) << id;
    }
    // The two neighbours of the valid range and the extremes of int. An unknown id has to give an
    // empty string and not a null pointer, which EXPECT_STREQ would tell apart from "".
    for (int id : {-1, 127, INT_MIN, INT_MAX}) {
        EXPECT_FALSE(table.Contains(id)) << id;
        EXPECT_STREQ(table.Text(id), "") << id;
    }
}

TEST(CommandTable, EveryTextIsAsciiWithOneFinalCarriageReturnAndAKnownForm) {
    CommandTable table;
    std::set<std::string> seen;
    for (int id = 0; id <= 126; ++id) {
        std::string text = table.Text(id);
        SCOPED_TRACE(id);
        EXPECT_TRUE(seen.insert(text).second) << "duplicate text " << text;
        // find returns the first '\r', so equality with the last index proves both that the text
        // ends with one and that none stands earlier.
        EXPECT_EQ(text.find('\r'), text.size() - 1);
        EXPECT_EQ(text.find('\n'), std::string::npos);
        for (char c : text.substr(0, text.size() - 1)) EXPECT_TRUE(c > 0x20 && c < 0x7f) << int(c);
        bool query = EndsWith(text, "?\r"), setting = EndsWith(text, "=%d\r"), action = EndsWith(text, "!\r");
        EXPECT_TRUE(query || setting || action || text == "COPYPARA\r") << text;
        // A '%' occurs in settings and nowhere else, so a query or an action passed through
        // FormatCommand has no place for the value.
        EXPECT_EQ(text.find('%') != std::string::npos, setting) << text;
        // "EXTBETA1=%d\r" reaches this limit: 8 letters and digits, '=', two for %d and the final
        // '\r' make 12.
        EXPECT_LE(text.size(), 12u);
    }
}

// The numbering does not follow one pattern: these ids pin the irregular places.
struct IdCase {
    std::int32_t id;
    std::int32_t named;
    const char* text;
};

void PrintTo(const IdCase& c, std::ostream* os) { *os << c.id; }

class CommandIds : public ::testing::TestWithParam<IdCase> {};

TEST_P(CommandIds, NameTheControllersText) {
    const IdCase& c = GetParam();
    EXPECT_EQ(c.named, c.id);
    EXPECT_STREQ(CommandTable().Text(c.id), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, CommandIds,
    ::testing::Values(IdCase{0, kIdnQuery, "IDN?\r"}, IdCase{3, kChannelsSet, "CHANNELS=%d\r"},
                      IdCase{4, kCopyPara, "COPYPARA\r"}, IdCase{9, kTact1Query, "TACT1?\r"},
                      IdCase{10, kTset2Query, "TSET2?\r"}, IdCase{21, kVolt1Query, "VOLT1?\r"},
                      IdCase{23, kCurr1Query, "CURR1?\r"}, IdCase{26, kCset2Query, "CSET2?\r"},
                      IdCase{35, kCurr1Set, "CURR1=%d\r"}, IdCase{36, kCurr2Set, "CURR2=%d\r"},
                      IdCase{58, kExtBeta1Set, "EXTBETA1=%d\r"}, IdCase{64, kT0Ch2Set, "T0CH2=%d\r"},
                      IdCase{92, kQuietSet, "QUIET=%d\r"}, IdCase{93, kPid1Query, "PID1?\r"},
                      IdCase{100, kApid1ParQuery, "APID1PAR?\r"}, IdCase{101, kApid1AppSet, "APID1APP=%d\r"},
                      IdCase{107, kPid1Def, "PID1DEF!\r"}, IdCase{108, kPid2Query, "PID2?\r"},
                      IdCase{115, kApid2ParQuery, "APID2PAR?\r"}, IdCase{118, kApid2EnSet, "APID2EN=%d\r"},
                      IdCase{122, kPid2Def, "PID2DEF!\r"}, IdCase{123, kMonitorQuery, "MONITOR?\r"},
                      IdCase{125, kWarnQuery, "WARN?\r"}, IdCase{126, kLoadFact, "LOADFACT!\r"}),
    [](const auto& info) { return std::to_string(info.param.id); });

TEST(FormatCommand, EverySettingWithTheWidestValueFits21Characters) {
    CommandTable table;
    for (int id = 0; id <= 126; ++id) {
        ReplyBuffer command;
        // INT_MIN is the widest value, 11 characters with its sign. In place of the two characters
        // of %d it adds 9, so a text of 12 grows to 21.
        FormatCommand(table.Text(id), INT_MIN, command);
        EXPECT_LE(std::strlen(command), 21u) << id;
    }
    ReplyBuffer command;
    FormatCommand(table.Text(kChannelsSet), INT_MIN, command);
    EXPECT_STREQ(command, "CHANNELS=-2147483648\r");
}

TEST(FormatCommand, ATextBeyondTheBufferIsCutAndTerminated) {
    // The full command would have 303 characters: 300 letters, "=5" and '\r'. The cut therefore
    // loses the final '\r' too, and the last byte of the buffer is kept for the terminator.
    std::string longText(300, 'A');
    longText += "=%d\r";
    ReplyBuffer command;
    FormatCommand(longText, 5, command);
    EXPECT_EQ(std::strlen(command), kReplySize - 1);
    EXPECT_EQ(command[kReplySize - 1], '\0');
}

} // namespace
} // namespace rz740::test
