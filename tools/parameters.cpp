#include "parameters.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace rz740ctl {

namespace {

// Adapters from the export signatures to Getter and Setter.
template <auto Fn>
int ChannelFloatGet(const LibraryApi& api, int h, int ch, Value& out) {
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
    int v = 0;
    int r = (api.*Fn)(h, &v);
    if (r == 0) out = Value{ValueType::Int, v, 0};
    return r;
}
template <auto Fn>
int ChannelFloatSet(const LibraryApi& api, int h, int ch, const Value& in) { return (api.*Fn)(h, ch, in.f); }
template <auto Fn>
int ChannelIntSet(const LibraryApi& api, int h, int ch, const Value& in) { return (api.*Fn)(h, ch, in.i); }
template <auto Fn>
int DeviceIntSet(const LibraryApi& api, int h, int, const Value& in) { return (api.*Fn)(h, in.i); }

int EnableSet(const LibraryApi& api, int h, int ch, const Value& in) {
    return api.EnableChannel(h, ch, static_cast<unsigned char>(in.i != 0 ? 1 : 0));
}

using A = LibraryApi;
constexpr ValueType I = ValueType::Int;
constexpr ValueType F = ValueType::Float;

} // namespace

const std::vector<Parameter>& Parameters() {
    static const std::vector<Parameter> table{
        {"enable", true, I, nullptr, EnableSet, "output on (1) or off (0)"},
        {"actual", true, F, ChannelFloatGet<&A::GetActualTemperature>, nullptr, "actual temperature, degC"},
        {"target", true, F, ChannelFloatGet<&A::GetTargetTemperature>, ChannelFloatSet<&A::SetTargetTemperature>, "target temperature, degC"},
        {"max-temperature", true, I, ChannelIntGet<&A::GetMaxTemperature>, ChannelIntSet<&A::SetMaxTemperature>, "upper temperature limit, degC"},
        {"min-temperature", true, I, ChannelIntGet<&A::GetMinTemperature>, ChannelIntSet<&A::SetMinTemperature>, "lower temperature limit, degC"},
        {"voltage", true, F, ChannelFloatGet<&A::GetOutputVoltage>, nullptr, "output voltage, V"},
        {"current", true, I, ChannelIntGet<&A::GetOutputCurrent>, nullptr, "output current, mA"},
        {"current-set", true, I, ChannelIntGet<&A::GetTargetOutputCurrent>, ChannelIntSet<&A::SetOutputCurrent>, "output current in current mode, mA"},
        {"max-voltage", true, F, ChannelFloatGet<&A::GetMaxVoltage>, ChannelFloatSet<&A::SetMaxVoltage>, "voltage limit, V"},
        {"max-current", true, F, ChannelFloatGet<&A::GetMaxCurrent>, ChannelFloatSet<&A::SetMaxCurrent>, "current limit, A"},
        {"mode", true, I, ChannelIntGet<&A::GetMode>, ChannelIntSet<&A::SetMode>, "control mode, 0 to 3"},
        {"sensor-offset", true, F, ChannelFloatGet<&A::GetSensorOffset>, ChannelFloatSet<&A::SetSensorOffset>, "sensor offset, degC"},
        {"sensor-type", true, I, ChannelIntGet<&A::GetSensorType>, ChannelIntSet<&A::SetSensorType>, "sensor type, 0 to 7"},
        {"sensor-parameter", true, I, ChannelIntGet<&A::GetSensorParameter>, ChannelIntSet<&A::SetSensorParameter>, "sensor parameter, 0 to 4"},
        {"ntc-beta", true, F, ChannelFloatGet<&A::GetNtcBeta>, ChannelFloatSet<&A::SetNtcBeta>, "NTC beta"},
        {"ext-beta", true, F, ChannelFloatGet<&A::GetExtBeta>, ChannelFloatSet<&A::SetExtBeta>, "external beta"},
        {"t0", true, F, ChannelFloatGet<&A::GetT0Constant>, ChannelFloatSet<&A::SetT0Constant>, "sensor constant T0"},
        {"r0", true, F, ChannelFloatGet<&A::GetR0Constant>, ChannelFloatSet<&A::SetR0Constant>, "sensor constant R0"},
        {"hart-a", true, F, ChannelFloatGet<&A::GetHartAConstant>, ChannelFloatSet<&A::SetHartAConstant>, "Hart constant A"},
        {"hart-b", true, F, ChannelFloatGet<&A::GetHartBConstant>, ChannelFloatSet<&A::SetHartBConstant>, "Hart constant B"},
        {"hart-c", true, F, ChannelFloatGet<&A::GetHartCConstant>, ChannelFloatSet<&A::SetHartCConstant>, "Hart constant C"},
        {"trigger", true, I, ChannelIntGet<&A::GetTriggerMode>, ChannelIntSet<&A::SetTriggerMode>, "trigger mode, 0 or 1"},
        {"pid-p", true, F, ChannelFloatGet<&A::GetPIDParameterP>, ChannelFloatSet<&A::SetPIDParameterP>, "PID proportional term"},
        {"pid-i", true, F, ChannelFloatGet<&A::GetPIDParameterI>, ChannelFloatSet<&A::SetPIDParameterI>, "PID integral term"},
        {"pid-d", true, F, ChannelFloatGet<&A::GetPIDParameterD>, ChannelFloatSet<&A::SetPIDParameterD>, "PID derivative term"},
        {"pid-period", true, I, ChannelIntGet<&A::GetPIDParameterPeriod>, ChannelIntSet<&A::SetPIDParameterPeriod>, "PID period, ms"},
        {"autotune-state", true, I, ChannelIntGet<&A::GetAutoPIDState>, nullptr, "auto-tuning state"},
        {"autotune-progress", true, I, ChannelIntGet<&A::GetAutoPIDProgress>, nullptr, "auto-tuning progress, %"},
        {"status", false, I, DeviceIntGet<&A::GetStatus>, nullptr, "status word"},
        {"error", false, I, DeviceIntGet<&A::GetErrorMessage>, nullptr, "error word"},
        {"warning", false, I, DeviceIntGet<&A::GetWarningMessage>, nullptr, "warning word"},
        {"channels", false, I, DeviceIntGet<&A::GetChannels>, DeviceIntSet<&A::SetChannels>, "channel coupling, 0 or 1"},
        {"brightness", false, I, DeviceIntGet<&A::GetBrightness>, DeviceIntSet<&A::SetBrightness>, "display brightness"},
        {"knob", false, I, DeviceIntGet<&A::GetKnobState>, DeviceIntSet<&A::SetKnobState>, "knob state, 0 or 1"},
        {"dark", false, I, DeviceIntGet<&A::GetDarkStatus>, DeviceIntSet<&A::SetDarkStatus>, "dark status, 0 or 1"},
        {"quiet", false, I, DeviceIntGet<&A::GetQuietMode>, DeviceIntSet<&A::SetQuietMode>, "quiet mode, 0 or 1"},
    };
    return table;
}

const Parameter* FindParameter(std::string_view name) {
    for (const Parameter& p : Parameters())
        if (name == p.name) return &p;
    return nullptr;
}

std::optional<Value> ParseValue(std::string_view text, ValueType type) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (!text.empty() && *first == '+') ++first; // from_chars takes no plus sign
    Value value{type, 0, 0.0f};
    std::from_chars_result r = type == ValueType::Int ? std::from_chars(first, last, value.i)
                                                      : std::from_chars(first, last, value.f);
    if (text.empty() || r.ec != std::errc{} || r.ptr != last) return std::nullopt;
    if (type == ValueType::Float && !std::isfinite(value.f)) return std::nullopt;
    return value;
}

std::string FormatValue(const Value& value) {
    if (value.type == ValueType::Int) return std::to_string(value.i);
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", static_cast<double>(value.f));
    return text;
}

} // namespace rz740ctl
