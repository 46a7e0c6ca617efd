// The controller's words and choices by name, and the monitor record's members.
#include <stdexcept>

#include "rz740/client/quantities.h"

namespace rz740::client {

namespace c = codes;

// One table serves decoding, naming and the lookup by coding, so a bit added here is known to all
// of them. The number after each mask is the channel the bit belongs to, and 0 where it belongs to
// none. In the channel status it is 0 throughout, since that word already belongs to one channel.
const std::vector<WordTable>& Words() {
    static const std::vector<WordTable> words{
        {Word::Status, Coding::StatusWord, "status", "StatusFlag", "status word",
         {{c::kStatusEnabled1, 1, "channel 1 on", "CH1_ENABLED", ""},
          {c::kStatusEnabled2, 2, "channel 2 on", "CH2_ENABLED", ""},
          {c::kStatusStable1, 1, "channel 1 stable", "CH1_STABLE", "enabled and within 0.1 \xC2\xB0" "C of its target"},
          {c::kStatusStable2, 2, "channel 2 stable", "CH2_STABLE", ""},
          {c::kStatusTuning1, 1, "channel 1 tuning", "CH1_AUTOTUNING", ""},
          {c::kStatusTuning2, 2, "channel 2 tuning", "CH2_AUTOTUNING", ""},
          {c::kStatusError, 0, "error", "ERROR", "the error word is not 0"},
          {c::kStatusWarning, 0, "warning", "WARNING", "the warning word is not 0"}}},
        {Word::Error, Coding::ErrorWord, "error", "ErrorFlag", "error word",
         {{c::kErrorOutOfRange1, 1, "channel 1 temperature out of range", "CH1_OUT_OF_RANGE",
           "enabled and more than 0.5 \xC2\xB0" "C outside its temperature limits"},
          {c::kErrorOutOfRange2, 2, "channel 2 temperature out of range", "CH2_OUT_OF_RANGE", ""},
          {c::kErrorSensorOpen1, 1, "channel 1 sensor open", "CH1_SENSOR_OPEN", ""},
          {c::kErrorSensorOpen2, 2, "channel 2 sensor open", "CH2_SENSOR_OPEN", ""},
          {c::kErrorOutputOpen1, 1, "channel 1 output open", "CH1_OUTPUT_OPEN", ""},
          {c::kErrorOutputOpen2, 2, "channel 2 output open", "CH2_OUTPUT_OPEN", ""},
          {c::kErrorSupply, 0, "supply fault", "SUPPLY_FAULT", ""},
          {c::kErrorInternal, 0, "internal fault", "INTERNAL_FAULT", ""}}},
        {Word::Warning, Coding::WarningWord, "warning", "WarningFlag", "warning word",
         {{c::kWarningCurrentLimit1, 1, "channel 1 at current limit", "CH1_CURRENT_LIMIT", "output current at its limit"},
          {c::kWarningCurrentLimit2, 2, "channel 2 at current limit", "CH2_CURRENT_LIMIT", ""},
          {c::kWarningVoltageLimit1, 1, "channel 1 at voltage limit", "CH1_VOLTAGE_LIMIT", "output voltage at its limit"},
          {c::kWarningVoltageLimit2, 2, "channel 2 at voltage limit", "CH2_VOLTAGE_LIMIT", ""},
          {c::kWarningTargetOutside1, 1, "channel 1 target outside limits", "CH1_TARGET_OUTSIDE_LIMITS",
           "target outside the temperature limits; the loop uses the nearer limit"},
          {c::kWarningTargetOutside2, 2, "channel 2 target outside limits", "CH2_TARGET_OUTSIDE_LIMITS", ""}}},
        {Word::ChannelStatus, Coding::ChannelStatusWord, "channel-status", "ChannelStatus", "channel status",
         {{c::kChannelOn, 0, "on", "ENABLED", ""},
          {c::kChannelStable, 0, "stable", "STABLE", ""},
          {c::kChannelTuning, 0, "tuning", "AUTOTUNING", ""},
          {c::kChannelResultReady, 0, "tuning result ready", "AUTOTUNE_RESULT_READY", ""}}},
    };
    return words;
}

// For callers that name a word outright: a word without a table is a mistake in the program, so
// this throws rather than giving back nothing.
const WordTable& WordOf(Word word) {
    for (const WordTable& t : Words())
        if (t.word == word) return t;
    throw std::logic_error("no such word");
}

// Having no word is a normal answer here: codings such as Number, Flag and Mode are not made of
// bits.
std::optional<Word> WordCoded(Coding coding) {
    for (const WordTable& t : Words())
        if (t.coding == coding) return t.word;
    return std::nullopt;
}

// Values that stand for one choice out of several, as against the words above, where several bits
// can be set at once. The codes are compared as whole numbers, not as masks.
const std::vector<ChoiceTable>& Choices() {
    static const std::vector<ChoiceTable> choices{
        {Coding::Mode, "mode", "Mode", "control mode",
         {{c::kModeTemperature, "temperature", "TEMPERATURE", "hold the target temperature"},
          {c::kModeCurrent, "current", "CURRENT", "drive the constant current of the current set point"},
          {c::kModeHeatOnly, "heat only", "HEAT_ONLY", ""},
          {c::kModeCoolOnly, "cool only", "COOL_ONLY", ""}}},
        {Coding::AutotuneState, "autotune-state", "AutotuneState", "auto-tuning state",
         {{c::kTuneIdle, "idle", "IDLE", ""},
          {c::kTuneRunning, "running", "RUNNING", ""},
          {c::kTuneDone, "done", "DONE", "the result waits to be read and applied"},
          {c::kTuneAborted, "aborted", "ABORTED", ""},
          {c::kTuneFailed, "failed", "FAILED", "the channel was disabled at the start or during the run"}}},
    };
    return choices;
}

// Null means that the coding has no named choices, which is the case for plain numbers. The
// pointer leads into the static table and stays valid.
const ChoiceTable* ChoicesOf(Coding coding) {
    for (const ChoiceTable& t : Choices())
        if (t.coding == coding) return &t;
    return nullptr;
}

// Names follow the bit number from low to high, not the order of the table. A set bit without an
// entry is kept as "bit 9", say, so an unexpected word does not look like 0. A word of 0 gives an
// empty list.
std::vector<std::string> DecodeWord(Word word, int value) {
    const WordTable& table = WordOf(word);
    std::vector<std::string> names;
    // As unsigned, bit 31 can be tested like the others; for a negative int it is the sign.
    auto bits = static_cast<unsigned>(value);
    for (int n = 0; n < 32; ++n) {
        if ((bits & (1u << n)) == 0) continue;
        const char* name = nullptr;
        for (const Bit& bit : table.bits)
            if (static_cast<unsigned>(bit.mask) == (1u << n)) name = bit.text;
        names.push_back(name ? name : "bit " + std::to_string(n));
    }
    return names;
}

// The names in one line, separated by commas. A word of 0 gives "none" rather than an empty text.
std::string DescribeWord(Word word, int value) {
    std::string text;
    for (const std::string& name : DecodeWord(word, value)) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

// Takes a status word that was read before and does no reading itself, so one reading can answer
// for both channels and for tuning as well.
bool ChannelEnabled(int status, int channel) { return (status & c::ChannelBit(c::kStatusEnabled1, channel)) != 0; }

bool ChannelTuning(int status, int channel) { return (status & c::ChannelBit(c::kStatusTuning1, channel)) != 0; }

// The order is a contract with MonitorValues: entry i here describes value i there. A field that
// is added, removed or moved must change in both, or values appear under the wrong name and scale.
// The names match those of the quantities where both exist, but the scale is that of the record:
// max-current comes in milliamperes here, while its quantity uses amperes.
const std::vector<MonitorField>& MonitorFields() {
    static const std::vector<MonitorField> fields{
        {"actual", "temperature", "\xC2\xB0" "C", 1, Coding::Number},
        {"target", "target_temperature", "\xC2\xB0" "C", 1, Coding::Number},
        {"current", "current", "A", 0.001, Coding::Number},
        {"max-current", "max_current", "A", 0.001, Coding::Number},
        {"mode", "mode", "", 1, Coding::Mode},
        {"enable", "enabled", "", 1, Coding::Flag},
        {"voltage", "voltage", "V", 1, Coding::Number},
        {"max-voltage", "max_voltage", "V", 1, Coding::Number},
        {"channel-status", "status", "", 1, Coding::ChannelStatusWord},
        {"error", "error", "", 1, Coding::ErrorWord},
        {"warning", "warning", "", 1, Coding::WarningWord},
    };
    return fields;
}

// The raw members as doubles, without scale, in the order of MonitorFields. The unit is applied in
// MonitorShown.
std::vector<double> MonitorValues(const MonitorRecord& r) {
    return {r.value1, r.value2, static_cast<double>(r.value3), static_cast<double>(r.value4),
            static_cast<double>(r.value5), static_cast<double>(r.value6), r.value7, r.value8,
            static_cast<double>(r.value9), static_cast<double>(r.value10), static_cast<double>(r.value11)};
}

// The position of the name picks the value: "max-current" is the fourth field and so takes value4,
// and 1250 times 0.001 gives 1.25 A. An unknown name throws, so that a misspelling does not pass
// as a reading of 0.
double MonitorShown(const MonitorRecord& record, std::string_view name) {
    const std::vector<MonitorField>& fields = MonitorFields();
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (name == fields[i].name) return MonitorValues(record)[i] * fields[i].scale;
    throw std::out_of_range("no monitor field " + std::string(name));
}

} // namespace rz740::client
