// The one model of the controller that every front end is built on: each
// setting and reading with its unit, the library's conversion, the step the
// controller keeps, its fixed range and the limits that other settings put it
// in now; the bits of the status, error and warning words; the control modes
// and auto-tuning states; the members of the monitor record; and each one's
// names for rz740ctl, the Python package and the Tango server. The tables are
// in quantities.cpp; front ends in other languages get them generated from
// ModelJson() (model_json.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rz740/client/codes.h"
#include "rz740/client/function_table.h"

namespace rz740::client {

enum class ValueType { Int, Float };

// A value as the library hands it over: an int or a float.
struct Value {
    ValueType type = ValueType::Int;
    int i = 0;
    float f = 0.0f;
    double AsDouble() const { return type == ValueType::Int ? i : static_cast<double>(f); }
};

// A getter and a setter of one quantity, in the library's units. `channel` is
// ignored by device-wide ones.
using Getter = int (*)(const LibraryApi&, int handle, int channel, Value& out);
using Setter = int (*)(const LibraryApi&, int handle, int channel, const Value& in);

// The export a quantity is read through: its name (for front ends in other
// languages), the call, and what it gives.
struct GetExport {
    const char* name = nullptr; // "GetTargetTemperature"
    Getter call = nullptr;
    ValueType type = ValueType::Int;
    int statusBit = 0; // not 0: the value is this bit of the status word (channel 1's; shifted for channel 2)
};
struct SetExport {
    const char* name = nullptr; // "SetTargetTemperature"; nullptr: read-only
    Setter call = nullptr;
};

// How the library turns the value it is given into the integer it sends.
struct Conversion {
    int factor = 1;         // a float is multiplied by this in single precision and rounded, halves away from zero
    bool truncated = false; // a float has its fraction cut off instead
};

// A closed range in the quantity's shown unit; a side may be infinite.
struct Range {
    double low, high;
};

// The other quantities (by name, same channel) whose values bound a new value now.
struct LiveLimit {
    const char* low = nullptr;    // not below this quantity's value
    const char* high = nullptr;   // not above this quantity's value
    const char* within = nullptr; // within plus or minus this quantity's value
    bool any() const { return low || high || within; }
};

// What the number means beyond its value.
enum class Coding {
    Number,
    Flag,              // 0 or 1: off or on
    Mode,              // a control mode (Choices)
    AutotuneState,     // an auto-tuning state (Choices)
    StatusWord,        // bits (Words)
    ErrorWord,
    WarningWord,
    ChannelStatusWord, // a channel's status member of the monitor record
};

// The front ends a quantity is offered by.
enum FrontEnd : unsigned { kCli = 1, kPython = 2, kTango = 4, kEveryFrontEnd = 7 };

struct Quantity {
    const char* name;      // rz740ctl's name, and the model's key: "target"
    const char* python;    // the Python package's property: "target_temperature"
    const char* tango;     // the Tango attribute: "TargetTemperature" (per channel: "TargetTemperature1")
    unsigned frontEnds;    // FrontEnd bits
    bool perChannel;
    GetExport get;
    SetExport set;         // set.name is nullptr for a reading
    const char* unit;      // the unit shown, "" for none: one unit per kind (degC, A, V, s)
    double scale;          // shown value = library value x scale
    Conversion sent;       // the library's conversion of a float argument
    std::optional<Range> range; // the fixed range of a new value, in the shown unit
    LiveLimit limit;       // the limits other settings put a new value in
    Coding coding;
    const char* help;      // what it is, for people
    ValueType type() const { return get.type; }
    bool readOnly() const { return set.call == nullptr; }
};

// Every quantity, channel ones first, in the order rz740ctl's info prints them.
const std::vector<Quantity>& Quantities();

// The quantity of that name (rz740ctl's), or nullptr.
const Quantity* FindQuantity(std::string_view name);

// The smallest step of a new value that the controller keeps, in the shown
// unit; 0 for a reading.
double Step(const Quantity& q);

// The help text with the meaning of each choice: "control mode: 0 temperature, 1 current, ...".
std::string Description(const Quantity& q);

// Parses a number in the quantity's unit ("." as decimal point); nullopt when it is not one.
// An int quantity shown unscaled takes no fraction.
std::optional<double> ParseNumber(std::string_view text, const Quantity& q);
// The library's value for a shown value (scaled back, rounded to an int where the library takes one).
Value ToLibrary(const Quantity& q, double shown);
// The shown value of a library value.
double Shown(const Quantity& q, const Value& value);

// The shown value with its unit: "31.5 °C", "1.5 A", "3".
std::string FormatShown(const Quantity& q, const Value& value);
// The value as text: an int in decimal, a float with up to 6 significant digits.
std::string FormatValue(const Value& value);
// "0 to 3 °C" or "0 A or more": the fixed range, "" for none.
std::string RangeText(const Quantity& q);
// A shown value with the quantity's unit: "31.5 °C".
std::string WithUnit(const Quantity& q, double value);
// " of channel N" for a channel quantity, "" for a setting of the whole device.
std::string OfChannel(const Quantity& q, int channel);

// The range that the controller's other settings put a new value in now, read
// through the library; nullopt when the quantity has none or it cannot be read.
std::optional<Range> LiveRange(const LibraryApi& api, int handle, const Quantity& q, int channel);

// Why a new value would be refused: outside the quantity's fixed range, or
// outside the limits that the controller holds now.
struct Refusal {
    std::string reason;
    bool limitsUnreadable = false; // the controller's limits could not be read
};
// The refusal of a value outside the fixed range, or nullopt.
std::optional<Refusal> CheckFixedRange(const Quantity& q, double value);
// Whether the library can send a shown value: finite, and what it sends fits a 32-bit integer.
bool Representable(const Quantity& q, double value);
// The refusal of a value the library cannot send, or nullopt.
std::optional<Refusal> CheckRepresentable(const Quantity& q, double value);
// Every check that needs no controller, for a number given as a number: a
// reading, a fraction where the controller keeps whole numbers, the fixed
// range, what the library can send. nullopt when the value passes.
std::optional<Refusal> CheckValueAlone(const Quantity& q, double value);
// The refusal of a value outside `live`, the limits read now, or nullopt.
std::optional<Refusal> CheckLiveRange(const Quantity& q, int channel, double value, const Range& live);
// The fixed range, what the library can send, and the live limits read
// through the library, in this order; nullopt when the value may be set.
std::optional<Refusal> CheckNewValue(const LibraryApi& api, int handle, const Quantity& q, int channel, double value);

// ---- words and choices ----------------------------------------------------------------

enum class Word { Status, Error, Warning, ChannelStatus };

struct Bit {
    int mask;
    int channel;        // 1 or 2 for a channel's bit, 0 for one of the whole device
    const char* text;   // "channel 1 on": rz740ctl, the Tango status, the page
    const char* python; // the flag's member: "CH1_ENABLED"
    const char* note;   // more about it, "" for nothing
};
struct WordTable {
    Word word;
    Coding coding;
    const char* name;   // "status", "error", "warning", "channel-status"
    const char* python; // the flag class: "StatusFlag"
    const char* title;  // "status word"
    std::vector<Bit> bits;
};
const std::vector<WordTable>& Words();
const WordTable& WordOf(Word word);
// The word a coding stands for, or nullopt for a coding that is no word.
std::optional<Word> WordCoded(Coding coding);

struct Choice {
    int code;
    const char* text;   // "temperature"
    const char* python; // the enum member: "TEMPERATURE"
    const char* note;
};
struct ChoiceTable {
    Coding coding;
    const char* name;   // "mode", "autotune-state"
    const char* python; // the enum class: "Mode"
    const char* title;  // "control mode"
    std::vector<Choice> choices;
};
const std::vector<ChoiceTable>& Choices();
// The table of a choice coding, or nullptr for other codings.
const ChoiceTable* ChoicesOf(Coding coding);

// The names of the bits set in a word, none for 0; unknown bits as "bit N".
std::vector<std::string> DecodeWord(Word word, int value);
// DecodeWord joined with ", ", "none" for 0.
std::string DescribeWord(Word word, int value);
// Whether a channel's output is on, from the status word.
bool ChannelEnabled(int status, int channel);
// Whether a channel auto-tunes, from the status word.
bool ChannelTuning(int status, int channel);

// ---- the monitor record -------------------------------------------------------------------

// The eleven members of a MonitorRecord, in order.
struct MonitorField {
    const char* name;   // rz740ctl's: "max-current"
    const char* python; // the Python record's field: "max_current"
    const char* unit;
    double scale;       // shown value = member x scale
    Coding coding;
};
const std::vector<MonitorField>& MonitorFields();
// The members of a record as numbers, in order.
std::vector<double> MonitorValues(const MonitorRecord& record);
// A member's shown value (x its scale), by its name; throws std::out_of_range for an unknown name.
double MonitorShown(const MonitorRecord& record, std::string_view name);

} // namespace rz740::client
