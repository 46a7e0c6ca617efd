/*
 * Describes the controller's settings and readings in one table, and turns its rows into parsed
 * numbers, texts and refusals. Three forms of a number occur: the shown value in the user's unit,
 * the library's value (shown divided by scale), and the integer the library makes of a float by
 * factor or truncation. Parsing and checks take and give shown values, while ToLibrary makes the
 * library's. ToLibrary checks nothing, so the checks must come first. Live limits are themselves
 * rows of the table and are read from the controller when needed.
 */
#include "rz740/client/quantities.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <climits>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include "rz740/client/text.h"

namespace rz740::client {

namespace {

constexpr ValueType I = ValueType::Int;
constexpr ValueType F = ValueType::Float;

// The export behind a member of the function table, by its signature.
template <auto Member>
using ExportOf = std::remove_cv_t<std::remove_reference_t<decltype(std::declval<const LibraryApi&>().*Member)>>;
using ChannelFloatGet = int(RZ740_CALL*)(int, int, float*);
using ChannelIntGet = int(RZ740_CALL*)(int, int, int*);
using DeviceIntGet = int(RZ740_CALL*)(int, int*);
using ChannelFloatSet = int(RZ740_CALL*)(int, int, float);
using ChannelIntSet = int(RZ740_CALL*)(int, int, int);
using ChannelByteSet = int(RZ740_CALL*)(int, int, unsigned char);
using DeviceIntSet = int(RZ740_CALL*)(int, int);

// The value type follows from the getter's signature: a float pointer gives F, and both int
// signatures, with or without a channel, give I.
template <auto Member>
constexpr ValueType TypeOf() {
    return std::is_same_v<ExportOf<Member>, ChannelFloatGet> ? F : I;
}

// Adapters from the export signatures to Getter and Setter.
template <auto Member>
int GetThrough(const LibraryApi& api, int h, int ch, Value& out) {
    using Fn = ExportOf<Member>;
    // The result of the export is passed on unchanged, and 0 means success. On any other result
    // out keeps what it held, so a caller must test the result before using the value.
    int result = 0;
    if constexpr (std::is_same_v<Fn, ChannelFloatGet>) {
        float v = 0;
        if ((result = (api.*Member)(h, ch, &v)) == 0) out = Value{F, 0, v};
    } else if constexpr (std::is_same_v<Fn, ChannelIntGet>) {
        int v = 0;
        if ((result = (api.*Member)(h, ch, &v)) == 0) out = Value{I, v, 0};
    } else {
        // An export with any other signature stops the build here instead of being called with
        // wrong arguments.
        static_assert(std::is_same_v<Fn, DeviceIntGet>, "not a getter of one value");
        int v = 0;
        if ((result = (api.*Member)(h, &v)) == 0) out = Value{I, v, 0};
    }
    return result;
}

// The setter's own signature picks the member of the value that is sent: f for a float, i for the
// rest. A setter of the whole device drops the channel. The byte form narrows i to eight bits, so
// the row's fixed range has to keep it within 0 to 255; enable, for one, allows 0 to 1.
template <auto Member>
int SetThrough(const LibraryApi& api, int h, int ch, const Value& in) {
    using Fn = ExportOf<Member>;
    if constexpr (std::is_same_v<Fn, ChannelFloatSet>) return (api.*Member)(h, ch, in.f);
    else if constexpr (std::is_same_v<Fn, ChannelIntSet>) return (api.*Member)(h, ch, in.i);
    else if constexpr (std::is_same_v<Fn, ChannelByteSet>) return (api.*Member)(h, ch, static_cast<unsigned char>(in.i));
    else {
        static_assert(std::is_same_v<Fn, DeviceIntSet>, "not a setter of one value");
        return (api.*Member)(h, in.i);
    }
}

// A channel's bit of the status word; the controller has no getter of its own for it.
template <int ChannelOneBit>
int StatusBitGet(const LibraryApi& api, int h, int ch, Value& out) {
    // The whole status word is read for one bit. ChannelBit derives the channel's mask from that
    // of channel 1, and the answer is reduced to 0 or 1, whatever the position of the bit.
    int status = 0;
    int result = api.GetStatus(h, &status);
    if (result == 0) out = Value{I, (status & codes::ChannelBit(ChannelOneBit, ch)) != 0 ? 1 : 0, 0};
    return result;
}

// The export's name and its adapter from one token, so that they cannot disagree.
#define RZ740_GET(fn) GetExport{#fn, &GetThrough<&LibraryApi::fn>, TypeOf<&LibraryApi::fn>()}
#define RZ740_SET(fn) SetExport{#fn, &SetThrough<&LibraryApi::fn>}
// Carries the name of the export that is really called, and the bit of channel 1 as a further
// member, which the other getters leave at its default.
#define RZ740_STATUS_BIT(bit) GetExport{"GetStatus", &StatusBitGet<bit>, I, bit}
constexpr SetExport kReadOnly{};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::optional<Range> kAny = std::nullopt;
// Both ends are allowed. With the whole-number check for integers of scale 1, that leaves exactly
// 0 and 1.
constexpr std::optional<Range> kFlag = Range{0, 1};
// Zero is included. The infinite upper end is what RangeText turns into "or more".
constexpr std::optional<Range> kPositive = Range{0, kInf};
constexpr LiveLimit kNoLimit{};
constexpr Conversion kWhole{};            // an int, sent as it is (or a reading)
// The library cuts off the fraction of such a value, so 3950.7 becomes 3950.
constexpr Conversion kTruncated{1, true};
// The library multiplies by the factor and rounds: with 10, a target of 31.5 becomes 315. These
// functions use the factor for the step and the overflow check, and do not apply it to the value
// they pass on.
constexpr Conversion Scaled(int factor) { return Conversion{factor, false}; }
// The literal is split because a hex escape takes in every hex digit that follows, and C is one.
constexpr const char* kC = "\xC2\xB0" "C";
constexpr unsigned kAll = kEveryFrontEnd;

using C = Coding;

} // namespace

// The table is built once, on the first call, which is safe from several threads, and does not
// change afterwards, so references and pointers to its rows stay valid. Live limits name other
// rows as text. If a row is renamed, the limits that name it must change too: otherwise LiveRange
// finds no such row and CheckNewValue refuses values for the quantity that depends on it.
const std::vector<Quantity>& Quantities() {
    // name, Python, Tango, front ends, per channel, getter, setter, unit, scale, the library's conversion,
    // fixed range, live limit, coding, help
    static const std::vector<Quantity> table{
        {"enable", "enabled", "Enable", kAll, true, RZ740_STATUS_BIT(codes::kStatusEnabled1), RZ740_SET(EnableChannel), "", 1, kWhole, kFlag, kNoLimit, C::Flag, "output on (1) or off (0)"},
        {"actual", "temperature", "ActualTemperature", kAll, true, RZ740_GET(GetActualTemperature), kReadOnly, kC, 1, kWhole, kAny, kNoLimit, C::Number, "actual temperature"},
        {"target", "target_temperature", "TargetTemperature", kAll, true, RZ740_GET(GetTargetTemperature), RZ740_SET(SetTargetTemperature), kC, 1, Scaled(10), kAny, {"min-temperature", "max-temperature"}, C::Number, "target temperature, within min-temperature to max-temperature"},
        {"max-temperature", "max_temperature", "MaxTemperature", kAll, true, RZ740_GET(GetMaxTemperature), RZ740_SET(SetMaxTemperature), kC, 1, kWhole, kAny, {"min-temperature", nullptr}, C::Number, "upper temperature limit, not below min-temperature"},
        {"min-temperature", "min_temperature", "MinTemperature", kAll, true, RZ740_GET(GetMinTemperature), RZ740_SET(SetMinTemperature), kC, 1, kWhole, kAny, {nullptr, "max-temperature"}, C::Number, "lower temperature limit, not above max-temperature"},
        {"voltage", "voltage", "OutputVoltage", kAll, true, RZ740_GET(GetOutputVoltage), kReadOnly, "V", 1, kWhole, kAny, kNoLimit, C::Number, "output voltage"},
        {"current", "current", "OutputCurrent", kAll, true, RZ740_GET(GetOutputCurrent), kReadOnly, "A", 0.001, kWhole, kAny, kNoLimit, C::Number, "output current (positive heats)"},
        {"current-set", "current_setpoint", "CurrentSetpoint", kAll, true, RZ740_GET(GetTargetOutputCurrent), RZ740_SET(SetOutputCurrent), "A", 0.001, kWhole, kAny, {nullptr, nullptr, "max-current"}, C::Number, "output current in current mode, within +-max-current"},
        {"max-voltage", "max_voltage", "VoltageLimit", kAll, true, RZ740_GET(GetMaxVoltage), RZ740_SET(SetMaxVoltage), "V", 1, Scaled(10), kPositive, kNoLimit, C::Number, "voltage limit"},
        {"max-current", "max_current", "CurrentLimit", kAll, true, RZ740_GET(GetMaxCurrent), RZ740_SET(SetMaxCurrent), "A", 1, Scaled(1000), Range{0, codes::kOutputStageMilliamps / 1000.0}, kNoLimit, C::Number, "current limit"},
        {"mode", "mode", "Mode", kAll, true, RZ740_GET(GetMode), RZ740_SET(SetMode), "", 1, kWhole, Range{0, 3}, kNoLimit, C::Mode, "control mode"},
        {"sensor-offset", "sensor_offset", "SensorOffset", kAll, true, RZ740_GET(GetSensorOffset), RZ740_SET(SetSensorOffset), kC, 1, Scaled(10), kAny, kNoLimit, C::Number, "added to the sensor reading"},
        {"sensor-type", "sensor_type", "SensorType", kAll, true, RZ740_GET(GetSensorType), RZ740_SET(SetSensorType), "", 1, kWhole, Range{0, 7}, kNoLimit, C::Number, "sensor type (see the library header)"},
        {"sensor-parameter", "sensor_parameter", "SensorParameter", kAll, true, RZ740_GET(GetSensorParameter), RZ740_SET(SetSensorParameter), "", 1, kWhole, Range{0, 4}, kNoLimit, C::Number, "sensor parameter"},
        {"ntc-beta", "ntc_beta", "NtcBeta", kAll, true, RZ740_GET(GetNtcBeta), RZ740_SET(SetNtcBeta), "K", 1, kTruncated, kAny, kNoLimit, C::Number, "NTC beta (whole kelvins)"},
        {"ext-beta", "ext_beta", "ExtBeta", kAll, true, RZ740_GET(GetExtBeta), RZ740_SET(SetExtBeta), "K", 1, kTruncated, kAny, kNoLimit, C::Number, "external sensor beta (whole kelvins)"},
        {"t0", "t0", "T0", kAll, true, RZ740_GET(GetT0Constant), RZ740_SET(SetT0Constant), kC, 1, kTruncated, kAny, kNoLimit, C::Number, "sensor reference temperature T0 (whole degrees)"},
        {"r0", "r0", "R0", kAll, true, RZ740_GET(GetR0Constant), RZ740_SET(SetR0Constant), "ohm", 1, kTruncated, kAny, kNoLimit, C::Number, "sensor resistance R0 at T0 (whole ohms)"},
        {"hart-a", "hart_a", "HartA", kAll, true, RZ740_GET(GetHartAConstant), RZ740_SET(SetHartAConstant), "", 1, Scaled(10000), kAny, kNoLimit, C::Number, "Steinhart-Hart constant A"},
        {"hart-b", "hart_b", "HartB", kAll, true, RZ740_GET(GetHartBConstant), RZ740_SET(SetHartBConstant), "", 1, Scaled(10000), kAny, kNoLimit, C::Number, "Steinhart-Hart constant B"},
        {"hart-c", "hart_c", "HartC", kAll, true, RZ740_GET(GetHartCConstant), RZ740_SET(SetHartCConstant), "", 1, Scaled(10000), kAny, kNoLimit, C::Number, "Steinhart-Hart constant C"},
        {"trigger", "trigger_mode", "Trigger", kAll, true, RZ740_GET(GetTriggerMode), RZ740_SET(SetTriggerMode), "", 1, kWhole, kFlag, kNoLimit, C::Number, "trigger mode"},
        {"pid-p", "pid_p", "PidP", kAll, true, RZ740_GET(GetPIDParameterP), RZ740_SET(SetPIDParameterP), "", 1, Scaled(100), kPositive, kNoLimit, C::Number, "PID proportional term"},
        {"pid-i", "pid_i", "PidI", kAll, true, RZ740_GET(GetPIDParameterI), RZ740_SET(SetPIDParameterI), "", 1, Scaled(100), kPositive, kNoLimit, C::Number, "PID integral term"},
        {"pid-d", "pid_d", "PidD", kAll, true, RZ740_GET(GetPIDParameterD), RZ740_SET(SetPIDParameterD), "", 1, Scaled(100), kPositive, kNoLimit, C::Number, "PID derivative term"},
        {"pid-period", "pid_period", "PidPeriod", kAll, true, RZ740_GET(GetPIDParameterPeriod), RZ740_SET(SetPIDParameterPeriod), "s", 0.001, kWhole, kPositive, kNoLimit, C::Number, "PID control period"},
        {"autotune-state", "autotune_state", "AutotuneState", kAll, true, RZ740_GET(GetAutoPIDState), kReadOnly, "", 1, kWhole, kAny, kNoLimit, C::AutotuneState, "auto-tuning"},
        {"autotune-progress", "autotune_progress", "AutotuneProgress", kAll, true, RZ740_GET(GetAutoPIDProgress), kReadOnly, "%", 1, kWhole, kAny, kNoLimit, C::Number, "auto-tuning progress"},
        {"stable", "stable", "Stable", kPython | kTango, true, RZ740_STATUS_BIT(codes::kStatusStable1), kReadOnly, "", 1, kWhole, kAny, kNoLimit, C::Flag, "enabled and within 0.1 \xC2\xB0" "C of its target"},
        {"status", "status", "StatusWord", kAll, false, RZ740_GET(GetStatus), kReadOnly, "", 1, kWhole, kAny, kNoLimit, C::StatusWord, "status word"},
        {"error", "errors", "ErrorWord", kAll, false, RZ740_GET(GetErrorMessage), kReadOnly, "", 1, kWhole, kAny, kNoLimit, C::ErrorWord, "error word"},
        {"warning", "warnings", "WarningWord", kAll, false, RZ740_GET(GetWarningMessage), kReadOnly, "", 1, kWhole, kAny, kNoLimit, C::WarningWord, "warning word"},
        {"channels", "channels_linked", "LinkedChannels", kAll, false, RZ740_GET(GetChannels), RZ740_SET(SetChannels), "", 1, kWhole, kFlag, kNoLimit, C::Flag, "1: channel 2 follows channel 1's target"},
        {"brightness", "brightness", "Brightness", kAll, false, RZ740_GET(GetBrightness), RZ740_SET(SetBrightness), "", 1, kWhole, kPositive, kNoLimit, C::Number, "display brightness"},
        {"knob", "knob_state", "Knob", kAll, false, RZ740_GET(GetKnobState), RZ740_SET(SetKnobState), "", 1, kWhole, kFlag, kNoLimit, C::Flag, "1: the knob is enabled"},
        {"dark", "dark_status", "Dark", kAll, false, RZ740_GET(GetDarkStatus), RZ740_SET(SetDarkStatus), "", 1, kWhole, kFlag, kNoLimit, C::Flag, "1: the display is dark"},
        {"quiet", "quiet_mode", "Quiet", kAll, false, RZ740_GET(GetQuietMode), RZ740_SET(SetQuietMode), "", 1, kWhole, kFlag, kNoLimit, C::Flag, "1: quiet mode"},
    };
    return table;
}

#undef RZ740_GET
#undef RZ740_SET
#undef RZ740_STATUS_BIT

namespace {
// Library units per shown unit (1000 mA per A): 0.0015 A times it is 1.5 mA,
// where 0.0015 / 0.001 is a little less and would round to 1.
double PerShown(const Quantity& q) { return 1.0 / q.scale; }
} // namespace

// Gives a pointer into the lasting table, or null for an unknown name, which callers have to test.
// The match is exact, including case.
const Quantity* FindQuantity(std::string_view name) {
    for (const Quantity& q : Quantities())
        if (name == q.name) return &q;
    return nullptr;
}

double Step(const Quantity& q) {
    if (q.readOnly()) return 0;
    if (q.type() == ValueType::Int) return q.scale;
    return q.sent.truncated ? 1 : 1.0 / q.sent.factor;
}

// Quantities with named choices get them appended as code and text, so that help and the messages
// of CheckLiveRange list them from the same table that decodes them.
std::string Description(const Quantity& q) {
    const ChoiceTable* choices = ChoicesOf(q.coding);
    if (choices == nullptr) return q.help;
    std::string text = std::string(q.help) + ":";
    for (std::size_t i = 0; i < choices->choices.size(); ++i)
        text += (i ? ", " : " ") + std::to_string(choices->choices[i].code) + " " + choices->choices[i].text;
    return text;
}

// Gives the number in shown units, not the library's. The whole text must be a number: "5x", an
// empty text, "inf" and "nan" give nothing. Ranges are not looked at here.
std::optional<double> ParseNumber(std::string_view text, const Quantity& q) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (!text.empty() && *first == '+') ++first; // from_chars takes no plus sign
    double value = 0;
    std::from_chars_result r = std::from_chars(first, last, value);
    if (text.empty() || r.ec != std::errc{} || r.ptr != last || !std::isfinite(value)) return std::nullopt;
    double library = value * PerShown(q);
    // The bound is tested in library units, before ToLibrary narrows to int: for current-set,
    // 3000000 A would be 3000000000 mA, more than an int holds.
    if (q.type() == ValueType::Int && std::fabs(library) > INT_MAX) return std::nullopt;
    // Only integers of scale 1 must be whole: 1.5 is no mode. For current-set 0.0015 A passes,
    // although it is 1.5 mA, and ToLibrary rounds it to 2.
    if (q.type() == ValueType::Int && q.scale == 1 && library != std::trunc(library)) return std::nullopt;
    if (q.type() == ValueType::Float && std::fabs(library) > std::numeric_limits<float>::max()) return std::nullopt;
    return value;
}

// Needs a value that has passed the checks, since the casts do not test the range. Integers round
// with halves away from zero, so 0.0015 A gives 2 mA and -0.0015 A gives -2 mA. A float is passed
// in the library's unit without the factor, which the library applies itself.
Value ToLibrary(const Quantity& q, double shown) {
    double library = shown * PerShown(q);
    if (q.type() == ValueType::Int) return Value{ValueType::Int, static_cast<int>(std::llround(library)), 0};
    return Value{ValueType::Float, 0, static_cast<float>(library)};
}

// The way back from ToLibrary: a reading of 1250 mA with scale 0.001 is shown as 1.25 A.
double Shown(const Quantity& q, const Value& value) { return value.AsDouble() * q.scale; }

// With scale 1 an integer keeps all its digits. FormatNumber has six significant digits and would
// turn 1234567 into 1.23457e+06.
std::string FormatShown(const Quantity& q, const Value& value) {
    std::string number = q.scale == 1 ? FormatValue(value) : FormatNumber(Shown(q, value));
    return *q.unit ? number + " " + q.unit : number;
}

std::string FormatValue(const Value& value) {
    if (value.type == ValueType::Int) return std::to_string(value.i);
    return FormatNumber(static_cast<double>(value.f));
}

// Gives "0 to 5 A" for a closed range, "0 V or more" if the upper end is infinite, and an empty
// text if there is no fixed range.
std::string RangeText(const Quantity& q) {
    if (!q.range) return "";
    std::string unit = *q.unit ? std::string(" ") + q.unit : "";
    if (std::isinf(q.range->high)) return FormatNumber(q.range->low) + unit + " or more";
    return FormatNumber(q.range->low) + " to " + FormatNumber(q.range->high) + unit;
}

std::string WithUnit(const Quantity& q, double value) {
    return FormatNumber(value) + (*q.unit ? std::string(" ") + q.unit : "");
}

std::string OfChannel(const Quantity& q, int channel) {
    return q.perChannel ? " of channel " + std::to_string(channel) : std::string{};
}

// Reads the present limits from the controller, so each call costs one exchange per named bound.
// Nothing is returned both for a quantity without live limits and for a failed read; a caller that
// must tell them apart asks limit.any() first, as CheckNewValue does.
std::optional<Range> LiveRange(const LibraryApi& api, int handle, const Quantity& q, int channel) {
    if (!q.limit.any()) return std::nullopt;
    // The bound is read on the same channel and converted by its own row's scale, so it compares
    // directly with a shown value.
    auto read = [&](const char* name) -> std::optional<double> {
        const Quantity* bound = FindQuantity(name);
        Value value;
        if (bound == nullptr || bound->get.call(api, handle, channel, value) != 0) return std::nullopt;
        return Shown(*bound, value);
    };
    // A side without a named bound stays infinite: max-temperature has only a lower bound,
    // min-temperature only an upper one.
    Range range{-kInf, kInf};
    for (auto [name, side] : {std::pair{q.limit.low, &range.low}, std::pair{q.limit.high, &range.high}}) {
        if (name == nullptr) continue;
        std::optional<double> value = read(name);
        // One unreadable bound voids the whole range. Leaving that side infinite instead would let
        // a value pass unchecked.
        if (!value) return std::nullopt;
        *side = *value;
    }
    // A symmetric limit replaces both sides: a max-current of 1.25 A gives current-set the range
    // -1.25 to 1.25 A.
    if (q.limit.within) {
        std::optional<double> value = read(q.limit.within);
        if (!value) return std::nullopt;
        range = Range{-*value, *value};
    }
    return range;
}

// Both ends belong to the range. The test asks whether the value lies inside, rather than outside,
// so that NaN, which fails both comparisons, is refused wherever a range is set.
std::optional<Refusal> CheckFixedRange(const Quantity& q, double value) {
    if (!q.range || (value >= q.range->low && value <= q.range->high)) return std::nullopt;
    return Refusal{q.name + std::string(" takes ") + RangeText(q) + ", not " + WithUnit(q, value)};
}

// Tells whether the integer that finally goes out fits 32 bits. A target of 3e8 is a fine float,
// but times 10 it is 3e9, above 2147483647, so it is not representable.
bool Representable(const Quantity& q, double value) {
    if (!std::isfinite(value)) return false;
    double library = value * PerShown(q);
    constexpr double kLow = std::numeric_limits<std::int32_t>::min(), kHigh = std::numeric_limits<std::int32_t>::max();
    auto fits = [&](double sent) { return sent >= kLow && sent <= kHigh; };
    // The clamp keeps llround within what a long long holds. A clamped value is still far outside
    // 32 bits, so the answer stays no.
    if (q.type() == ValueType::Int) return fits(static_cast<double>(std::llround(std::clamp(library, -1e18, 1e18))));
    if (std::fabs(library) > std::numeric_limits<float>::max()) return false;
    // As the library converts: in single precision, then truncated or rounded with halves away from zero.
    float single = static_cast<float>(library);
    if (q.sent.truncated) return fits(std::trunc(static_cast<double>(single)));
    // The product is taken in single precision and can overflow to infinity, hence the test for a
    // finite result before the range.
    float product = single * static_cast<float>(q.sent.factor);
    return std::isfinite(product) && fits(std::round(static_cast<double>(product)));
}

std::optional<Refusal> CheckRepresentable(const Quantity& q, double value) {
    if (Representable(q, value)) return std::nullopt;
    return Refusal{q.name + std::string(" ") + WithUnit(q, value) + " is beyond what the controller can hold"};
}

// The checks that need no controller. Finiteness comes before the comparisons, so that NaN and
// infinity get their own message. The order also decides which reason is given when several apply:
// a read-only quantity is refused as such, whatever the value.
std::optional<Refusal> CheckValueAlone(const Quantity& q, double value) {
    if (q.readOnly()) return Refusal{q.name + std::string(" can only be read")};
    if (!std::isfinite(value)) return Refusal{q.name + std::string(" takes a finite number, not ") + FormatNumber(value)};
    if (q.type() == ValueType::Int && q.scale == 1 && value != std::trunc(value))
        return Refusal{q.name + std::string(" takes an integer, not ") + FormatNumber(value)};
    if (std::optional<Refusal> fixed = CheckFixedRange(q, value)) return fixed;
    return CheckRepresentable(q, value);
}

// Compares with limits the caller has already read and does no reading itself. A value equal to a
// limit passes. The message names the limit that was crossed: for target 500 against 80, that it
// is above 80.
std::optional<Refusal> CheckLiveRange(const Quantity& q, int channel, double value, const Range& live) {
    if (value >= live.low && value <= live.high) return std::nullopt;
    bool below = value < live.low;
    return Refusal{std::string(q.name) + OfChannel(q, channel) + " " + WithUnit(q, value) +
                   (below ? " is below " : " is above ") + WithUnit(q, below ? live.low : live.high) +
                   ", the controller's limit (" + Description(q) + ")"};
}

// The cheap checks come first, so a value that is wrong by itself is refused without any exchange
// with the controller. The limits are read anew for each value, because they are settings that can
// change.
std::optional<Refusal> CheckNewValue(const LibraryApi& api, int handle, const Quantity& q, int channel, double value) {
    if (std::optional<Refusal> fixed = CheckFixedRange(q, value)) return fixed;
    if (std::optional<Refusal> beyond = CheckRepresentable(q, value)) return beyond;
    if (!q.limit.any()) return std::nullopt;
    std::optional<Range> live = LiveRange(api, handle, q, channel);
    // Limits that cannot be read refuse the value instead of letting it through. The true marks
    // this refusal apart from those that concern the value itself.
    if (!live) return Refusal{"the limits of " + std::string(q.name) + " cannot be read", true};
    return CheckLiveRange(q, channel, value, *live);
}

} // namespace rz740::client
