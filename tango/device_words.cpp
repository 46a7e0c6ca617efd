/*
 * Turns the controller's status, error and warning words into a device condition, a readable
 * status text and a decision on which requests are allowed. ConditionOf reduces the words to one
 * of five conditions, and RefusalOf looks that condition up in a fixed table to give null or the
 * reason for refusing. DescribeWords builds the text from the same words and status bits. Nothing
 * here keeps state or calls the controller.
 */
#include "device_words.h"

#include <cstdio>
#include <string>
#include <vector>

#include "rz740/client/codes.h"
#include "rz740/client/quantities.h"

namespace rz740tango {

namespace {

namespace codes = rz740::codes;
// Indexed by channel minus 1, as are the two arrays below.
constexpr int kEnabled[] = {codes::kStatusEnabled1, codes::kStatusEnabled2};
constexpr int kStable[] = {codes::kStatusStable1, codes::kStatusStable2};
constexpr int kTuning[] = {codes::kStatusTuning1, codes::kStatusTuning2};

// "Error word 0x41: channel 1 temperature out of range, supply fault"
std::string DescribeWord(const char* title, rz740::client::Word word, int value) {
    char hex[16];
    // At least two digits, so 5 gives 0x05 and 65 gives 0x41. The longest result, 0x and eight
    // digits with the NUL, takes 11 of the 16 bytes.
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(value));
    return std::string(title) + " word " + hex + ": " + rz740::client::DescribeWord(word, value);
}

// The channel must be 1 or 2, as it indexes the bit arrays. The order of the tests sets what is
// reported: a disabled channel is only that, whatever its other bits say, and tuning hides the
// stable bit.
std::string DescribeChannel(int channel, int status) {
    std::string text = "Channel " + std::to_string(channel) + ": ";
    int i = channel - 1;
    if ((status & kEnabled[i]) == 0) return text + "disabled";
    if ((status & kTuning[i]) != 0) return text + "auto-tuning";
    return text + ((status & kStable[i]) != 0 ? "holding its target" : "approaching its target");
}

// Which requests each state permits; nullptr: permitted, else why not. The
// state table in docs/TANGO.md shows the same (a test compares them).
constexpr const char* kYes = nullptr;
constexpr const char* kNotInFault = "clear the fault first (the status says what it is)";
// The rows below are filled by position, so the order of these members must match the table's
// columns.
struct Rule {
    Request request;
    const char* on;
    const char* moving;
    const char* alarm;
    const char* fault;
    const char* off;
};
constexpr Rule kRules[] = {
    //                         ON    MOVING ALARM FAULT OFF
    {Request::Read,            kYes, kYes, kYes, kYes, kYes},
    {Request::Write,           kYes, kYes, kYes, kYes, kYes},
    {Request::SwitchOn,        kYes, kYes, kYes, kNotInFault, kYes},
    {Request::Autotune,        kYes, kYes, kYes, kNotInFault, "enable the channel first"},
    {Request::AbortAutotune,   kYes, kYes, kYes, kYes, kYes},
    {Request::LoadDefaultPID,  kYes, kYes, kYes, kYes, kYes},
    {Request::FactoryReset,    kYes, kYes, kYes, kYes, kYes},
    {Request::CopyParameters,  kYes, kYes, kYes, "it may switch channel 2 on: clear the fault first", kYes},
};

const Rule& RuleOf(Request request) {
    for (const Rule& rule : kRules)
        if (rule.request == request) return rule;
    // A request without a row gets the first rule, that of Read, which permits it in every state;
    // a new request that needs refusing must have its own row.
    return kRules[0];
}

} // namespace

// Null means permitted. Otherwise the text is a literal that stays valid for the whole run and
// need not be copied or freed.
const char* RefusalOf(Request request, DeviceCondition condition) {
    const Rule& rule = RuleOf(request);
    switch (condition) {
    case DeviceCondition::On: return rule.on;
    case DeviceCondition::Moving: return rule.moving;
    case DeviceCondition::Alarm: return rule.alarm;
    case DeviceCondition::Fault: return rule.fault;
    case DeviceCondition::Off: return rule.off;
    }
    return nullptr;
}

// True for a request whose row is null throughout, such as FactoryReset; SwitchOn fails it because
// of its fault column alone.
bool PermittedInEveryState(Request request) {
    const Rule& rule = RuleOf(request);
    return !rule.on && !rule.moving && !rule.alarm && !rule.fault && !rule.off;
}

// An error outranks a warning, and either outranks the channels. Disabled channels are skipped:
// with channel 1 enabled and stable and channel 2 disabled the result is On, but with channel 2
// enabled and not yet stable it is Moving.
DeviceCondition ConditionOf(const DeviceWords& words) {
    if (words.error != 0) return DeviceCondition::Fault;
    if (words.warning != 0) return DeviceCondition::Alarm;
    bool anyEnabled = false, allSettled = true;
    for (int i = 0; i < 2; ++i) {
        if ((words.status & kEnabled[i]) == 0) continue;
        anyEnabled = true;
        if ((words.status & kStable[i]) == 0 || (words.status & kTuning[i]) != 0) allSettled = false;
    }
    // Tested first because allSettled is still true when no channel was looked at, which would
    // otherwise give On.
    if (!anyEnabled) return DeviceCondition::Off;
    return allSettled ? DeviceCondition::On : DeviceCondition::Moving;
}

// Gives two channel lines, plus one for each word that is not zero, so two to four lines without a
// trailing newline.
std::string DescribeWords(const DeviceWords& words) {
    std::string text = DescribeChannel(1, words.status) + "\n" + DescribeChannel(2, words.status);
    if (words.error != 0) text += "\n" + DescribeWord("Error", rz740::client::Word::Error, words.error);
    if (words.warning != 0) text += "\n" + DescribeWord("Warning", rz740::client::Word::Warning, words.warning);
    return text;
}

} // namespace rz740tango
