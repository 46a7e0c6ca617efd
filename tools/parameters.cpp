/*
 * Describes the controller's parameters in one table and does the conversions and checks from its
 * rows. A new value goes from text through ParseNumber to a number in the shown unit, through
 * CheckNewValue against fixed and live limits, and through ToLibrary to the int or float that the
 * row's setter passes on. A reading comes back from the row's getter as a Value, which FormatShown
 * scales and labels. Getters and setters return the library's code, where 0 is success.
 */
#include "parameters.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>

namespace rz740ctl {

namespace {

// Adapters from the export signatures to Getter and Setter.
template <auto Fn>
int ChannelFloatGet(const LibraryApi& api, int h, int ch, Value& out) {
    // Fn selects a LibraryApi member at compile time, so each instantiation is a plain function
    // whose address fits the table. `out` is written only on success; after a failure the caller's
    // Value is unchanged.
    float v = 0;
    int r = (api.*Fn)(h, ch, &v);
    if (r == 0) out = Value{ValueType::Float, 0, v};
    return r;
}
template <auto Fn>
int ChannelIntGet(const LibraryApi& api, int h, int ch, Value& out) {
    int v = 0;
    int r = (api.*Fn)(h, ch, &v);
    if (r == 0) out = Value{ValueType::Int, v, 0};
    return r;
}
template <auto Fn>
int DeviceIntGet(const LibraryApi& api, int h, int, Value& out) {
    // The unnamed channel argument is ignored: it is there so that device-wide getters share the
    // Getter signature.
    int v = 0;
    int r = (api.*Fn)(h, &v);
    if (r == 0) out = Value{ValueType::Int, v, 0};
    return r;
}
// Reads only in.f, as the int setters read only in.i. The Value must therefore be of the row's
// type, which ToLibrary sees to; with the wrong type the setter would send the unused member, 0.
template <auto Fn>
int ChannelFloatSet(const LibraryApi& api, int h, int ch, const Value& in) { return (api.*Fn)(h, ch, in.f); }
template <auto Fn>
int ChannelIntSet(const LibraryApi& api, int h, int ch, const Value& in) { return (api.*Fn)(h, ch, in.i); }
template <auto Fn>
int DeviceIntSet(const LibraryApi& api, int h, int, const Value& in) { return (api.*Fn)(h, in.i); }

// Has its own adapter because EnableChannel takes an unsigned char. The row's 0 to 1 range keeps
// the cast from losing anything, provided CheckNewValue ran first.
int EnableSet(const LibraryApi& api, int h, int ch, const Value& in) {
    return api.EnableChannel(h, ch, static_cast<unsigned char>(in.i));
}

// The output's state is a bit of the status word; there is no getter of its own.
int EnableGet(const LibraryApi& api, int h, int ch, Value& out) {
    int status = 0;
    int r = api.GetStatus(h, &status);
    if (r == 0) out = Value{ValueType::Int, ChannelEnabled(status, ch) ? 1 : 0, 0};
    return r;
}

// The target lies between the channel's temperature limits.
std::optional<Range> TargetLimits(const LibraryApi& api, int h, int ch) {
    int low = 0, high = 0;
    // One failed read gives no range at all, which CheckNewValue turns into a refusal, so a target
    // is not accepted against half-known limits.
    if (api.GetMinTemperature(h, ch, &low) != 0 || api.GetMaxTemperature(h, ch, &high) != 0) return std::nullopt;
    return Range{static_cast<double>(low), static_cast<double>(high)};
}
// Only the lower side is bounded, by the minimum that the controller holds now; infinity leaves
// the upper side open.
std::optional<Range> MaxTemperatureLimits(const LibraryApi& api, int h, int ch) {
    int low = 0;
    if (api.GetMinTemperature(h, ch, &low) != 0) return std::nullopt;
    return Range{static_cast<double>(low), std::numeric_limits<double>::infinity()};
}
// The mirror case, and it makes order matter when both limits move. To go from 10..20 to 30..40,
// set the maximum first: a minimum of 30 is refused while the maximum is still 20.
std::optional<Range> MinTemperatureLimits(const LibraryApi& api, int h, int ch) {
    int high = 0;
    if (api.GetMaxTemperature(h, ch, &high) != 0) return std::nullopt;
    return Range{-std::numeric_limits<double>::infinity(), static_cast<double>(high)};
}
// A set current, heating or cooling, stays within the current limit.
std::optional<Range> CurrentLimits(const LibraryApi& api, int h, int ch) {
    // max-current is a float in amperes, while current-set is an int scaled by 0.001. No
    // conversion is needed here because CheckNewValue compares in the shown unit: a maximum of 1.5
    // gives -1.5 to 1.5 A.
    float max = 0;
    if (api.GetMaxCurrent(h, ch, &max) != 0) return std::nullopt;
    return Range{-static_cast<double>(max), static_cast<double>(max)};
}

using A = LibraryApi;
constexpr ValueType I = ValueType::Int;
constexpr ValueType F = ValueType::Float;
constexpr double kInf = std::numeric_limits<double>::infinity();
// No fixed range: CheckNewValue skips the first test and RangeText gives an empty string.
constexpr std::optional<Range> kAny = std::nullopt;
constexpr std::optional<Range> kFlag = Range{0, 1};
// Zero is accepted too, since both ends of a Range belong to it.
constexpr std::optional<Range> kPositive = Range{0, kInf};
// The literal is split because C is a hex digit: written in one piece, the escape would run on
// into it.
constexpr const char* kC = "\xC2\xB0" "C";

} // namespace

// The table is built on the first call and stays constant until the program ends, so pointers to
// its rows remain valid. In each row the type must agree with the adapters: it decides which
// member of Value ToLibrary fills, and the setter reads that member without checking. A null
// setter marks a reading that cannot be set. Ranges are in the shown unit, not the library's.
const std::vector<Parameter>& Parameters() {
    // name, channel, type, get, set, unit, scale, step, range, limits, help
    static const std::vector<Parameter> table{
        {"enable", true, I, EnableGet, EnableSet, "", 1, 1, kFlag, nullptr, "output on (1) or off (0)"},
        {"actual", true, F, ChannelFloatGet<&A::GetActualTemperature>, nullptr, kC, 1, 0, kAny, nullptr, "actual temperature"},
        {"target", true, F, ChannelFloatGet<&A::GetTargetTemperature>, ChannelFloatSet<&A::SetTargetTemperature>, kC, 1, 0.1, kAny, TargetLimits, "target temperature, within min-temperature to max-temperature"},
        {"max-temperature", true, I, ChannelIntGet<&A::GetMaxTemperature>, ChannelIntSet<&A::SetMaxTemperature>, kC, 1, 1, kAny, MaxTemperatureLimits, "upper temperature limit, not below min-temperature"},
        {"min-temperature", true, I, ChannelIntGet<&A::GetMinTemperature>, ChannelIntSet<&A::SetMinTemperature>, kC, 1, 1, kAny, MinTemperatureLimits, "lower temperature limit, not above max-temperature"},
        {"voltage", true, F, ChannelFloatGet<&A::GetOutputVoltage>, nullptr, "V", 1, 0, kAny, nullptr, "output voltage"},
        {"current", true, I, ChannelIntGet<&A::GetOutputCurrent>, nullptr, "A", 0.001, 0, kAny, nullptr, "output current (positive heats)"},
        {"current-set", true, I, ChannelIntGet<&A::GetTargetOutputCurrent>, ChannelIntSet<&A::SetOutputCurrent>, "A", 0.001, 0.001, kAny, CurrentLimits, "output current in current mode, within +-max-current"},
        {"max-voltage", true, F, ChannelFloatGet<&A::GetMaxVoltage>, ChannelFloatSet<&A::SetMaxVoltage>, "V", 1, 0.1, kPositive, nullptr, "voltage limit"},
        {"max-current", true, F, ChannelFloatGet<&A::GetMaxCurrent>, ChannelFloatSet<&A::SetMaxCurrent>, "A", 1, 0.001, kPositive, nullptr, "current limit"},
        {"mode", true, I, ChannelIntGet<&A::GetMode>, ChannelIntSet<&A::SetMode>, "", 1, 1, Range{0, 3}, nullptr, "control mode: 0 temperature, 1 current, 2 heat only, 3 cool only"},
        {"sensor-offset", true, F, ChannelFloatGet<&A::GetSensorOffset>, ChannelFloatSet<&A::SetSensorOffset>, kC, 1, 0.1, kAny, nullptr, "added to the sensor reading"},
        {"sensor-type", true, I, ChannelIntGet<&A::GetSensorType>, ChannelIntSet<&A::SetSensorType>, "", 1, 1, Range{0, 7}, nullptr, "sensor type (see the library header)"},
        {"sensor-parameter", true, I, ChannelIntGet<&A::GetSensorParameter>, ChannelIntSet<&A::SetSensorParameter>, "", 1, 1, Range{0, 4}, nullptr, "sensor parameter"},
        {"ntc-beta", true, F, ChannelFloatGet<&A::GetNtcBeta>, ChannelFloatSet<&A::SetNtcBeta>, "K", 1, 1, kAny, nullptr, "NTC beta (whole kelvins)"},
        {"ext-beta", true, F, ChannelFloatGet<&A::GetExtBeta>, ChannelFloatSet<&A::SetExtBeta>, "K", 1, 1, kAny, nullptr, "external sensor beta (whole kelvins)"},
        {"t0", true, F, ChannelFloatGet<&A::GetT0Constant>, ChannelFloatSet<&A::SetT0Constant>, kC, 1, 1, kAny, nullptr, "sensor reference temperature T0 (whole degrees)"},
        {"r0", true, F, ChannelFloatGet<&A::GetR0Constant>, ChannelFloatSet<&A::SetR0Constant>, "ohm", 1, 1, kAny, nullptr, "sensor resistance R0 at T0 (whole ohms)"},
        {"hart-a", true, F, ChannelFloatGet<&A::GetHartAConstant>, ChannelFloatSet<&A::SetHartAConstant>, "", 1, 0.0001, kAny, nullptr, "Steinhart-Hart constant A"},
        {"hart-b", true, F, ChannelFloatGet<&A::GetHartBConstant>, ChannelFloatSet<&A::SetHartBConstant>, "", 1, 0.0001, kAny, nullptr, "Steinhart-Hart constant B"},
        {"hart-c", true, F, ChannelFloatGet<&A::GetHartCConstant>, ChannelFloatSet<&A::SetHartCConstant>, "", 1, 0.0001, kAny, nullptr, "Steinhart-Hart constant C"},
        {"trigger", true, I, ChannelIntGet<&A::GetTriggerMode>, ChannelIntSet<&A::SetTriggerMode>, "", 1, 1, kFlag, nullptr, "trigger mode"},
        {"pid-p", true, F, ChannelFloatGet<&A::GetPIDParameterP>, ChannelFloatSet<&A::SetPIDParameterP>, "", 1, 0.01, kAny, nullptr, "PID proportional term"},
        {"pid-i", true, F, ChannelFloatGet<&A::GetPIDParameterI>, ChannelFloatSet<&A::SetPIDParameterI>, "", 1, 0.01, kAny, nullptr, "PID integral term"},
        {"pid-d", true, F, ChannelFloatGet<&A::GetPIDParameterD>, ChannelFloatSet<&A::SetPIDParameterD>, "", 1, 0.01, kAny, nullptr, "PID derivative term"},
        {"pid-period", true, I, ChannelIntGet<&A::GetPIDParameterPeriod>, ChannelIntSet<&A::SetPIDParameterPeriod>, "s", 0.001, 0.001, kPositive, nullptr, "PID control period"},
        {"autotune-state", true, I, ChannelIntGet<&A::GetAutoPIDState>, nullptr, "", 1, 0, kAny, nullptr, "auto-tuning: 0 idle, 1 running, 2 done, 3 aborted, 4 failed"},
        {"autotune-progress", true, I, ChannelIntGet<&A::GetAutoPIDProgress>, nullptr, "%", 1, 0, kAny, nullptr, "auto-tuning progress"},
        {"status", false, I, DeviceIntGet<&A::GetStatus>, nullptr, "", 1, 0, kAny, nullptr, "status word"},
        {"error", false, I, DeviceIntGet<&A::GetErrorMessage>, nullptr, "", 1, 0, kAny, nullptr, "error word"},
        {"warning", false, I, DeviceIntGet<&A::GetWarningMessage>, nullptr, "", 1, 0, kAny, nullptr, "warning word"},
        {"channels", false, I, DeviceIntGet<&A::GetChannels>, DeviceIntSet<&A::SetChannels>, "", 1, 1, kFlag, nullptr, "1: channel 2 follows channel 1's target"},
        {"brightness", false, I, DeviceIntGet<&A::GetBrightness>, DeviceIntSet<&A::SetBrightness>, "", 1, 1, kPositive, nullptr, "display brightness"},
        {"knob", false, I, DeviceIntGet<&A::GetKnobState>, DeviceIntSet<&A::SetKnobState>, "", 1, 1, kFlag, nullptr, "1: the knob is enabled"},
        {"dark", false, I, DeviceIntGet<&A::GetDarkStatus>, DeviceIntSet<&A::SetDarkStatus>, "", 1, 1, kFlag, nullptr, "1: the display is dark"},
        {"quiet", false, I, DeviceIntGet<&A::GetQuietMode>, DeviceIntSet<&A::SetQuietMode>, "", 1, 1, kFlag, nullptr, "1: quiet mode"},
    };
    return table;
}

// The match is exact, including case. The result points into the static table, so the caller does
// not own it.
const Parameter* FindParameter(std::string_view name) {
    for (const Parameter& p : Parameters())
        if (name == p.name) return &p;
    return nullptr;
}

std::optional<double> ParseNumber(std::string_view text, const Parameter& p) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (!text.empty() && *first == '+') ++first; // from_chars takes no plus sign
    double value = 0;
    std::from_chars_result r = std::from_chars(first, last, value);
    // A lone "+" leaves nothing to read and fails here, as do trailing characters such as "20C",
    // and "inf" or "nan", which from_chars itself accepts.
    if (text.empty() || r.ec != std::errc{} || r.ptr != last || !std::isfinite(value)) return std::nullopt;
    // Converted only to test that the library's type can hold it; the function still returns the
    // number in the shown unit.
    double library = value / p.scale;
    // Keeps the cast to int in ToLibrary within range. 3000000 A for current-set would be about
    // 3000000000 library units, above INT_MAX, and is refused.
    if (p.type == ValueType::Int && std::fabs(library) > INT_MAX) return std::nullopt;
    // "20.5" for max-temperature is refused rather than silently rounded. Scaled parameters are
    // exempt because dividing by 0.001 can leave a tiny fraction even for a good value; ToLibrary
    // rounds it away.
    if (p.type == ValueType::Int && p.scale == 1 && library != std::trunc(library)) return std::nullopt;
    // Beyond this the cast to float in ToLibrary would have no valid result; 1e39 is refused, for
    // example.
    if (p.type == ValueType::Float && std::fabs(library) > std::numeric_limits<float>::max()) return std::nullopt;
    return value;
}

// Expects a number that ParseNumber accepted, as the casts do not test the range again.
Value ToLibrary(const Parameter& p, double shown) {
    double library = shown / p.scale;
    // Rounds to the nearest instead of truncating, so a quotient just under a whole number does
    // not lose a unit. For current-set, -1.2346 A becomes -1234.6 and then -1235.
    if (p.type == ValueType::Int) return Value{ValueType::Int, static_cast<int>(std::llround(library)), 0};
    return Value{ValueType::Float, 0, static_cast<float>(library)};
}

// The inverse of ToLibrary, without rounding: a library current of 1500 gives 1.5 A.
double Shown(const Parameter& p, const Value& value) { return value.AsDouble() * p.scale; }

std::string FormatNumber(double value) {
    char text[32];
    // Six digits hide the noise of a float widened to double: 0.1f prints as "0.1". Larger numbers
    // lose digits, so 1234567 becomes "1.23457e+06".
    std::snprintf(text, sizeof text, "%.6g", value == 0 ? 0.0 : value); // no "-0"
    return text;
}

std::string FormatShown(const Parameter& p, const Value& value) {
    // Unscaled values go through FormatValue so that ints keep all their digits; status words and
    // other large ints would be shortened by FormatNumber.
    std::string number = p.scale == 1 ? FormatValue(value) : FormatNumber(Shown(p, value));
    return *p.unit ? number + " " + p.unit : number;
}

std::string FormatValue(const Value& value) {
    if (value.type == ValueType::Int) return std::to_string(value.i);
    return FormatNumber(static_cast<double>(value.f));
}

std::string RangeText(const Parameter& p) {
    // Empty also for parameters whose limits come from the controller, since only the fixed range
    // is looked at.
    if (!p.range) return "";
    std::string unit = *p.unit ? std::string(" ") + p.unit : "";
    // An open upper end is put in words: max-voltage gives "0 V or more" and not a range up to
    // "inf".
    if (std::isinf(p.range->high)) return FormatNumber(p.range->low) + unit + " or more";
    return FormatNumber(p.range->low) + " to " + FormatNumber(p.range->high) + unit;
}

// Takes a number already in the shown unit, unlike FormatShown, which scales a library value
// first.
std::string WithUnit(const Parameter& p, double value) {
    return FormatNumber(value) + (*p.unit ? std::string(" ") + p.unit : "");
}

std::string OfChannel(const Parameter& p, int channel) {
    // The leading space lets the result follow a name directly, and the empty string leaves the
    // name as it is.
    return p.perChannel ? " of channel " + std::to_string(channel) : std::string{};
}

// `value` is a finite number in the shown unit, as ParseNumber returns it, not a library value.
// The fixed range comes first because it needs no exchange with the controller; the live limits
// are read anew on each call, so a changed limit counts at once for the next value.
std::optional<Refusal> CheckNewValue(const LibraryApi& api, int handle, const Parameter& p, int channel, double value) {
    // Both ends are allowed. A mode of 4 gives "mode takes 0 to 3, not 4".
    if (p.range && (value < p.range->low || value > p.range->high))
        return Refusal{p.name + std::string(" takes ") + RangeText(p) + ", not " + WithUnit(p, value)};
    if (p.limits == nullptr) return std::nullopt;
    std::optional<Range> limits = p.limits(api, handle, channel);
    // The true sets limitsUnreadable, so a caller can tell a failed read from a value that is out
    // of bounds.
    if (!limits) return Refusal{"the limits of " + std::string(p.name) + " cannot be read", true};
    if (value >= limits->low && value <= limits->high) return std::nullopt;
    // Names only the limit that was crossed. With limits of 15 to 35, a target of 40 on channel 1
    // reads "target of channel 1 40 °C is above 35 °C, the controller's limit", followed by the
    // help text in brackets.
    bool below = value < limits->low;
    return Refusal{std::string(p.name) + OfChannel(p, channel) + " " + WithUnit(p, value) + (below ? " is below " : " is above ") +
                   WithUnit(p, below ? limits->low : limits->high) + ", the controller's limit (" + p.help + ")"};
}

} // namespace rz740ctl
