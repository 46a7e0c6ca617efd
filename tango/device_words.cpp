#include "device_words.h"

#include <cstdio>
#include <string>
#include <vector>

#include "rz740/client/codes.h"
#include "rz740/client/quantities.h"

namespace rz740tango {

namespace {

namespace codes = rz740::codes;
constexpr int kEnabled[] = {codes::kStatusEnabled1, codes::kStatusEnabled2};
constexpr int kStable[] = {codes::kStatusStable1, codes::kStatusStable2};
constexpr int kTuning[] = {codes::kStatusTuning1, codes::kStatusTuning2};

// "Error word 0x41: channel 1 temperature out of range, supply fault"
std::string DescribeWord(const char* title, rz740::client::Word word, int value) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(value));
    return std::string(title) + " word " + hex + ": " + rz740::client::DescribeWord(word, value);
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
    if (words.error != 0) text += "\n" + DescribeWord("Error", rz740::client::Word::Error, words.error);
    if (words.warning != 0) text += "\n" + DescribeWord("Warning", rz740::client::Word::Warning, words.warning);
    return text;
}

} // namespace rz740tango
