// The controller's status, error and warning words and the monitor record, as names.
#include <cstddef>

#include "parameters.h"

namespace rz740ctl {

namespace {

// One named bit. BitName compares masks for equality, so each mask must hold a single bit.
struct Bit {
    int mask;
    const char* name;
};

constexpr Bit kStatusBits[] = {
    {1 << 0, "channel 1 on"},     {1 << 1, "channel 2 on"},     {1 << 2, "channel 1 stable"},
    {1 << 3, "channel 2 stable"}, {1 << 4, "channel 1 tuning"}, {1 << 5, "channel 2 tuning"},
    {1 << 6, "error"},            {1 << 7, "warning"},
};
constexpr Bit kErrorBits[] = {
    {1 << 0, "channel 1 temperature out of range"}, {1 << 1, "channel 2 temperature out of range"},
    {1 << 2, "channel 1 sensor open"},              {1 << 3, "channel 2 sensor open"},
    {1 << 4, "channel 1 output open"},              {1 << 5, "channel 2 output open"},
    {1 << 6, "supply fault"},                       {1 << 7, "internal fault"},
};
constexpr Bit kWarningBits[] = {
    {1 << 0, "channel 1 at current limit"},  {1 << 1, "channel 2 at current limit"},
    {1 << 2, "channel 1 at voltage limit"},  {1 << 3, "channel 2 at voltage limit"},
    {1 << 4, "channel 1 target outside limits"}, {1 << 5, "channel 2 target outside limits"},
};
// One channel's own word, numbered differently from the status word: the value 2 is "stable" here
// but "channel 2 on" there.
constexpr Bit kChannelBits[] = {
    {1 << 0, "on"}, {1 << 1, "stable"}, {1 << 2, "tuning"}, {1 << 3, "tuning result ready"},
};

struct WordTable {
    Word word;
    const Bit* bits;
    std::size_t count;
};
constexpr WordTable kWords[] = {
    {Word::Status, kStatusBits, std::size(kStatusBits)},
    {Word::Error, kErrorBits, std::size(kErrorBits)},
    {Word::Warning, kWarningBits, std::size(kWarningBits)},
    {Word::ChannelStatus, kChannelBits, std::size(kChannelBits)},
};

// Returns null for a bit without a name, and for a word that has no table; DecodeWord then falls
// back to the bit's number.
const char* BitName(Word word, int mask) {
    for (const WordTable& t : kWords)
        if (t.word == word)
            for (std::size_t i = 0; i < t.count; ++i)
                if (t.bits[i].mask == mask) return t.bits[i].name;
    return nullptr;
}

} // namespace

// Names come in order of rising bits, and unknown bits are kept rather than dropped. A status of
// 69 (1 + 4 + 64) gives "channel 1 on", "channel 1 stable", "error"; 256 gives "bit 8".
std::vector<std::string> DecodeWord(Word word, int value) {
    std::vector<std::string> names;
    // Unsigned, so that bit 31 of a negative value is tested like the others.
    auto bits = static_cast<unsigned>(value);
    for (int n = 0; n < 32; ++n) {
        if ((bits & (1u << n)) == 0) continue;
        const char* name = BitName(word, static_cast<int>(1u << n));
        names.push_back(name ? name : "bit " + std::to_string(n));
    }
    return names;
}

std::string DescribeWord(Word word, int value) {
    std::string text;
    for (const std::string& name : DecodeWord(word, value)) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

// Channels count from 1 and use the two lowest status bits: with a status of 2, channel 2 is on
// and channel 1 off. A channel of 3 would read a "stable" bit instead.
bool ChannelEnabled(int status, int channel) { return (status & (1 << (channel - 1))) != 0; }

const std::vector<MonitorField>& MonitorFields() {
    // The degree sign is a literal of its own because "\xB0C" would be read as one hexadecimal
    // escape, with the C as a digit.
    static const std::vector<MonitorField> fields{
        {"actual", "\xC2\xB0" "C", 1}, {"target", "\xC2\xB0" "C", 1}, {"current", "A", 0.001},
        {"max-current", "A", 0.001}, {"mode", "", 1}, {"enable", "", 1}, {"voltage", "V", 1},
        {"max-voltage", "V", 1}, {"channel-status", "", 1}, {"error", "", 1}, {"warning", "", 1},
    };
    return fields;
}

// The order must match MonitorFields entry by entry, eleven in each. Values are passed on
// unscaled: a value3 of 1500 stays 1500, although its field carries 0.001.
std::vector<double> MonitorValues(const MonitorRecord& r) {
    return {r.value1, r.value2, static_cast<double>(r.value3), static_cast<double>(r.value4),
            static_cast<double>(r.value5), static_cast<double>(r.value6), r.value7, r.value8,
            static_cast<double>(r.value9), static_cast<double>(r.value10), static_cast<double>(r.value11)};
}

} // namespace rz740ctl
