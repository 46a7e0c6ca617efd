#include "device_words.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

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
        std::string name;
        for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(DescribeWords, NamesEachChannelsState) {
    EXPECT_EQ(DescribeWords({1 | 4 | 2, 0, 0}), "Channel 1: holding its target\nChannel 2: approaching its target");
    EXPECT_EQ(DescribeWords({2 | 32, 0, 0}), "Channel 1: disabled\nChannel 2: auto-tuning");
}

TEST(DescribeWords, NamesEverySetErrorAndWarningBit) {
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

} // namespace
} // namespace rz740tango
