#include "device_words.h"

#include <cstdio>
#include <string>
#include <vector>

namespace rz740tango {

namespace {

constexpr int kEnabled[] = {1, 2}, kStable[] = {4, 8}, kTuning[] = {16, 32};

const std::vector<std::pair<int, const char*>>& ErrorBits() {
    static const std::vector<std::pair<int, const char*>> bits{
        {1, "channel 1 temperature outside its limits"}, {2, "channel 2 temperature outside its limits"},
        {4, "channel 1 sensor open"},                    {8, "channel 2 sensor open"},
        {16, "channel 1 output open"},                   {32, "channel 2 output open"},
        {64, "supply fault"},                            {128, "internal fault"}};
    return bits;
}

const std::vector<std::pair<int, const char*>>& WarningBits() {
    static const std::vector<std::pair<int, const char*>> bits{
        {1, "channel 1 current at its limit"},  {2, "channel 2 current at its limit"},
        {4, "channel 1 voltage at its limit"},  {8, "channel 2 voltage at its limit"},
        {16, "channel 1 target outside the temperature limits"},
        {32, "channel 2 target outside the temperature limits"}};
    return bits;
}

// "Error word 0x41: channel 1 temperature outside its limits, supply fault"
std::string DescribeWord(const char* title, int word, const std::vector<std::pair<int, const char*>>& bits) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(word));
    std::string text = std::string(title) + " word " + hex + ":";
    const char* separator = " ";
    int named = 0;
    for (const auto& [bit, name] : bits) {
        if ((word & bit) == 0) continue;
        text += separator + std::string(name);
        separator = ", ";
        named |= bit;
    }
    if ((word & ~named) != 0) text += std::string(separator) + "unknown bits";
    return text;
}

std::string DescribeChannel(int channel, int status) {
    std::string text = "Channel " + std::to_string(channel) + ": ";
    int i = channel - 1;
    if ((status & kEnabled[i]) == 0) return text + "disabled";
    if ((status & kTuning[i]) != 0) return text + "auto-tuning";
    return text + ((status & kStable[i]) != 0 ? "holding its target" : "approaching its target");
}

} // namespace

DeviceCondition ConditionOf(const DeviceWords& words) {
    if (words.error != 0) return DeviceCondition::Fault;
    if (words.warning != 0) return DeviceCondition::Alarm;
    bool anyEnabled = false, allSettled = true;
    for (int i = 0; i < 2; ++i) {
        if ((words.status & kEnabled[i]) == 0) continue;
        anyEnabled = true;
        if ((words.status & kStable[i]) == 0 || (words.status & kTuning[i]) != 0) allSettled = false;
    }
    if (!anyEnabled) return DeviceCondition::Off;
    return allSettled ? DeviceCondition::On : DeviceCondition::Moving;
}

std::string DescribeWords(const DeviceWords& words) {
    std::string text = DescribeChannel(1, words.status) + "\n" + DescribeChannel(2, words.status);
    if (words.error != 0) text += "\n" + DescribeWord("Error", words.error, ErrorBits());
    if (words.warning != 0) text += "\n" + DescribeWord("Warning", words.warning, WarningBits());
    return text;
}

} // namespace rz740tango
