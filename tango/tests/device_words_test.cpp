/*
 * Checks the translation of the controller's words without a controller or a Tango server, since
 * the functions under test take plain values. One parameterised test covers the choice of
 * condition, including which word wins when several are set, and three tests compare the full
 * status text. The last one reads the table in the document and compares it, cell by cell, with
 * what RefusalOf answers.
 */
#include "device_words.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace rz740tango {
namespace {

struct ConditionCase {
    const char* what;
    DeviceWords words;
    DeviceCondition expected;
};

class ConditionTest : public testing::TestWithParam<ConditionCase> {};

TEST_P(ConditionTest, FollowsTheWords) { EXPECT_EQ(ConditionOf(GetParam().words), GetParam().expected); }

// Status bits: 1, 2 enabled; 4, 8 stable; 16, 32 auto-tuning.
INSTANTIATE_TEST_SUITE_P(Words, ConditionTest, testing::Values(
    ConditionCase{"both disabled", {0, 0, 0}, DeviceCondition::Off},
    ConditionCase{"a stale stable bit of a disabled channel", {4, 0, 0}, DeviceCondition::Off},
    ConditionCase{"one enabled and approaching", {1, 0, 0}, DeviceCondition::Moving},
    ConditionCase{"one enabled and stable", {1 | 4, 0, 0}, DeviceCondition::On},
    ConditionCase{"both enabled, channel 2 approaching", {1 | 2 | 4, 0, 0}, DeviceCondition::Moving},
    ConditionCase{"both enabled and stable", {1 | 2 | 4 | 8, 0, 0}, DeviceCondition::On},
    ConditionCase{"stable but auto-tuning", {2 | 8 | 32, 0, 0}, DeviceCondition::Moving},
    ConditionCase{"a warning while disabled", {0, 0, 0x10}, DeviceCondition::Alarm},
    ConditionCase{"a warning while holding", {1 | 4, 0, 0x01}, DeviceCondition::Alarm},
    ConditionCase{"an error wins over a warning", {1 | 4, 0x40, 0x01}, DeviceCondition::Fault},
    ConditionCase{"an error while disabled", {0, 0x80, 0}, DeviceCondition::Fault}),
    [](const testing::TestParamInfo<ConditionCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a case name, and names must
        // differ within the suite. "both disabled" becomes "both_disabled"; texts that differ only
        // in punctuation would collide.
        std::string name;
        for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(DescribeWords, NamesEachChannelsState) {
    // Channel 1 has its enabled bit 1 and stable bit 4; channel 2 has its enabled bit 2 but not
    // its stable bit 8, so it is still approaching.
    EXPECT_EQ(DescribeWords({1 | 4 | 2, 0, 0}), "Channel 1: holding its target\nChannel 2: approaching its target");
    EXPECT_EQ(DescribeWords({2 | 32, 0, 0}), "Channel 1: disabled\nChannel 2: auto-tuning");
}

TEST(DescribeWords, NamesEverySetErrorAndWarningBit) {
    // 0x41 is 0x40 plus 0x01 and 0x24 is 0x20 plus 0x04, so each word must give two names, the
    // lowest bit first.
    EXPECT_EQ(DescribeWords({0, 0x41, 0x24}),
              "Channel 1: disabled\nChannel 2: disabled\n"
              "Error word 0x41: channel 1 temperature out of range, supply fault\n"
              "Warning word 0x24: channel 1 at voltage limit, channel 2 target outside limits");
}

TEST(DescribeWords, SaysSoWhenABitHasNoName) {
    EXPECT_EQ(DescribeWords({0, 0x300, 0x40}),
              "Channel 1: disabled\nChannel 2: disabled\nError word 0x300: bit 8, bit 9\n"
              "Warning word 0x40: bit 6");
}

// The state table of docs/TANGO.md says what the code's table does: one
// row per request, "yes" or "no" per state.
TEST(StateTable, TheDocumentShowsWhatTheCodePermits) {
    const std::map<std::string, Request> rows{
        {"read an attribute", Request::Read},           {"write a setting", Request::Write},
        {"write true to `EnableN`", Request::SwitchOn}, {"`Autotune`", Request::Autotune},
        {"`AbortAutotune`", Request::AbortAutotune},   {"`LoadDefaultPID`", Request::LoadDefaultPID},
        {"`FactoryReset`", Request::FactoryReset},     {"`CopyParameters`", Request::CopyParameters}};
    // Must keep the order of the heading matched below, because cells are paired with conditions
    // by position.
    const DeviceCondition columns[] = {DeviceCondition::On, DeviceCondition::Moving, DeviceCondition::Alarm,
                                       DeviceCondition::Fault, DeviceCondition::Off};
    std::ifstream document(RZ740_TANGO_DOCUMENT);
    ASSERT_TRUE(document) << RZ740_TANGO_DOCUMENT;
    std::string line;
    bool inTable = false;
    std::map<std::string, int> found;
    while (std::getline(document, line)) {
        // An exact match: a renamed or reordered column means that no row is read, and the count
        // at the end then fails for every request.
        if (line == "| request | ON | MOVING | ALARM | FAULT | OFF |") inTable = true;
        if (!inTable) continue;
        if (line.empty()) break;
        std::vector<std::string> cells;
        std::stringstream row(line);
        for (std::string cell; std::getline(row, cell, '|');) {
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
        }
        // A row splits into seven cells: the empty one before the first bar, the label and five
        // states. The last bar adds none, as nothing follows it. So the label is cells[1] and the
        // states are cells[2] to cells[6].
        if (cells.size() != 7 || rows.count(cells[1]) == 0) continue; // heading and rule
        ++found[cells[1]];
        for (int i = 0; i < 5; ++i) {
            bool permitted = RefusalOf(rows.at(cells[1]), columns[i]) == nullptr;
            EXPECT_EQ(cells[i + 2], permitted ? "yes" : "no") << cells[1] << " in column " << i + 1;
        }
    }
    // Looking up a label that was not found creates a count of 0, so a missing row fails here just
    // as a repeated one does.
    for (const auto& [label, request] : rows) EXPECT_EQ(found[label], 1) << "row " << label;
}

} // namespace
} // namespace rz740tango
