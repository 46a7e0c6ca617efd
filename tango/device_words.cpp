#include "device_words.h"

#include <cstdio>
#include <string>
#include <vector>

#include "parameters.h"

namespace rz740tango {

namespace {

constexpr int kEnabled[] = {1, 2}, kStable[] = {4, 8}, kTuning[] = {16, 32};

// "Error word 0x41: channel 1 temperature out of range, supply fault"
std::string DescribeWord(const char* title, rz740ctl::Word word, int value) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(value));
    return std::string(title) + " word " + hex + ": " + rz740ctl::DescribeWord(word, value);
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
    if (words.error != 0) text += "\n" + DescribeWord("Error", rz740ctl::Word::Error, words.error);
    if (words.warning != 0) text += "\n" + DescribeWord("Warning", rz740ctl::Word::Warning, words.warning);
    return text;
}

} // namespace rz740tango
