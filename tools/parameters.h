// The controller's settings and readings by name, with one unit per quantity
// (degrees C, A, V, s), their ranges and the conversion to and from the
// library's own units; and the decoding of the status, error and warning
// words. rz740ctl's get, set, info and monitor use it; it depends on the
// library's function table only, so other front ends can use it too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library_api.h"

namespace rz740ctl {

enum class ValueType { Int, Float };

// A value as the library hands it over: an int or a float.
struct Value {
    ValueType type = ValueType::Int;
    int i = 0;
    float f = 0.0f;
    double AsDouble() const { return type == ValueType::Int ? i : static_cast<double>(f); }
};

// A getter and a setter of one parameter, in the library's units; either may be null.
using Getter = int (*)(const LibraryApi&, int handle, int channel, Value& out);
using Setter = int (*)(const LibraryApi&, int handle, int channel, const Value& in);

// The closed range that a new value must lie in, in the parameter's unit.
struct Range {
    double low, high;
};
// A range that depends on other settings of the controller; nullopt when it cannot be read.
using LimitReader = std::optional<Range> (*)(const LibraryApi&, int handle, int channel);

struct Parameter {
    const char* name;
    bool perChannel;
    ValueType type;      // what the library takes and gives
    Getter get;
    Setter set;
    const char* unit;    // the unit shown, "" for none
    double scale;        // shown value = library value x scale
    double step;         // the smallest step the controller keeps, in the unit (0: any)
    std::optional<Range> range; // fixed limits of a new value
    LimitReader limits;  // limits taken from the controller, or nullptr
    const char* help;    // what it is
};

// Every parameter, channel ones first, in the order info prints them.
const std::vector<Parameter>& Parameters();

// The parameter of that name, or nullptr.
const Parameter* FindParameter(std::string_view name);

// Parses a number in the parameter's unit ("." as decimal point); nullopt when it is not one.
// An int parameter shown unscaled takes no fraction.
std::optional<double> ParseNumber(std::string_view text, const Parameter& p);
// The library's value for a shown value (scaled back, rounded to an int where the library takes one).
Value ToLibrary(const Parameter& p, double shown);
// The shown value of a library value.
double Shown(const Parameter& p, const Value& value);

// A number with up to 6 significant digits, no exponent for everyday sizes.
std::string FormatNumber(double value);
// The shown value with its unit: "31.5 °C", "1.5 A", "3".
std::string FormatShown(const Parameter& p, const Value& value);
// The value as text: an int in decimal, a float with up to 6 significant digits.
std::string FormatValue(const Value& value);

// "(1 to 3) °C" style range text for help.
std::string RangeText(const Parameter& p);
// A shown value with the parameter's unit: "31.5 °C".
std::string WithUnit(const Parameter& p, double value);
// " of channel N" for a channel parameter, "" for a setting of the whole device.
std::string OfChannel(const Parameter& p, int channel);

// Why a new value would be refused: outside the parameter's fixed range, or
// outside the limits that the controller holds now (read through the library).
struct Refusal {
    std::string reason;
    bool limitsUnreadable = false; // the controller's limits could not be read
};
// nullopt when the value may be set.
std::optional<Refusal> CheckNewValue(const LibraryApi& api, int handle, const Parameter& p, int channel, double value);

// ---- status, error and warning words --------------------------------------------------

enum class Word { Status, Error, Warning, ChannelStatus };
// The names of the bits set in a word, "none" for 0; unknown bits as "bit N".
std::vector<std::string> DecodeWord(Word word, int value);
// DecodeWord joined with ", ".
std::string DescribeWord(Word word, int value);
// Whether a channel's output is on, from the status word.
bool ChannelEnabled(int status, int channel);

// ---- the monitor record -------------------------------------------------------------------

// Names and units of the eleven members of a MonitorRecord, in order.
struct MonitorField {
    const char* name;
    const char* unit;
    double scale; // shown value = member x scale
};
const std::vector<MonitorField>& MonitorFields();
// The members of a record as numbers, in order.
std::vector<double> MonitorValues(const MonitorRecord& record);

} // namespace rz740ctl
