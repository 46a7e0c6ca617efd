#include "attribute_table.h"

#include <cmath>
#include <cstring>

namespace rz740tango {

namespace {

using rz740ctl::LibraryApi;

// The controller's status word: channel n enabled is bit n-1, stable bit n+1.
constexpr int kEnabledBit = 0;
constexpr int kStableBit = 2;

int Rounded(double value) { return static_cast<int>(std::lround(value)); }

// Readers and writers of the library's value shapes; Scale turns the
// library's unit into the device's (1000: mA or ms shown as A or s).
template <typename T, auto Member, int Scale = 1>
int ReadChannel(const Target& t, Value& v) {
    T value = 0;
    int result = (t.api.*Member)(t.handle, t.channel, &value);
    if (result == 0) v.number = static_cast<double>(value) / Scale;
    return result;
}

template <auto Member>
int ReadDeviceInt(const Target& t, Value& v) {
    int value = 0;
    int result = (t.api.*Member)(t.handle, &value);
    if (result == 0) v.number = value;
    return result;
}

template <auto Member>
int WriteChannelFloat(const Target& t, const Value& v) {
    return (t.api.*Member)(t.handle, t.channel, static_cast<float>(v.number));
}

template <auto Member, int Scale = 1>
int WriteChannelInt(const Target& t, const Value& v) {
    return (t.api.*Member)(t.handle, t.channel, Rounded(v.number * Scale));
}

template <auto Member>
int WriteDeviceInt(const Target& t, const Value& v) {
    return (t.api.*Member)(t.handle, Rounded(v.number));
}

template <int Bit>
int ReadStatusBit(const Target& t, Value& v) {
    int status = 0;
    int result = t.api.GetStatus(t.handle, &status);
    if (result == 0) v.number = (status >> (Bit + t.channel - 1)) & 1;
    return result;
}

int WriteEnable(const Target& t, const Value& v) {
    return t.api.EnableChannel(t.handle, t.channel, v.number != 0 ? 1 : 0);
}

int ReadIdentification(const Target& t, Value& v) {
    char text[256] = {};
    int result = t.api.GetId(t.handle, text);
    if (result == 0) v.text.assign(text, strnlen(text, sizeof text - 1));
    return result;
}

constexpr ValueKind D = ValueKind::Double, L = ValueKind::Long, B = ValueKind::Bool, S = ValueKind::Text;
constexpr bool kChannel = true, kDevice = false;
constexpr long kEverySecond = 1000, kEveryThreeSeconds = 3000;

} // namespace

const std::vector<AttributeRow>& AttributeRows() {
    static const std::vector<AttributeRow> rows{
        {"Identification", kDevice, S, ReadIdentification, nullptr, "", "%s", "", "",
         "maker, model, serial number and firmware, as the controller reports them", 0, ""},
        {"StatusWord", kDevice, L, ReadDeviceInt<&LibraryApi::GetStatus>, nullptr, "", "%d", "", "",
         "status bits: 1, 2 channel enabled; 4, 8 stable; 16, 32 auto-tuning; 64 error; 128 warning",
         kEverySecond, "1"},
        {"ErrorWord", kDevice, L, ReadDeviceInt<&LibraryApi::GetErrorMessage>, nullptr, "", "%d", "", "",
         "error bits: 1, 2 temperature outside its limits; 4, 8 sensor open; 16, 32 output open; 64 supply; "
         "128 internal",
         kEverySecond, "1"},
        {"WarningWord", kDevice, L, ReadDeviceInt<&LibraryApi::GetWarningMessage>, nullptr, "", "%d", "", "",
         "warning bits: 1, 2 current at its limit; 4, 8 voltage at its limit; 16, 32 target outside the "
         "temperature limits",
         kEverySecond, "1"},
        {"Brightness", kDevice, L, ReadDeviceInt<&LibraryApi::GetBrightness>,
         WriteDeviceInt<&LibraryApi::SetBrightness>, "", "%d", "", "", "display brightness", 0, ""},
        {"Knob", kDevice, B, ReadDeviceInt<&LibraryApi::GetKnobState>, WriteDeviceInt<&LibraryApi::SetKnobState>,
         "", "", "", "", "front knob enabled (false: locked)", 0, ""},
        {"Dark", kDevice, B, ReadDeviceInt<&LibraryApi::GetDarkStatus>, WriteDeviceInt<&LibraryApi::SetDarkStatus>,
         "", "", "", "", "display dark", 0, ""},
        {"Quiet", kDevice, B, ReadDeviceInt<&LibraryApi::GetQuietMode>, WriteDeviceInt<&LibraryApi::SetQuietMode>,
         "", "", "", "", "quiet mode", 0, ""},

        {"ActualTemperature", kChannel, D, ReadChannel<float, &LibraryApi::GetActualTemperature>, nullptr, "degC",
         "%6.2f", "", "", "measured temperature", kEverySecond, "0.1"},
        {"TargetTemperature", kChannel, D, ReadChannel<float, &LibraryApi::GetTargetTemperature>,
         WriteChannelFloat<&LibraryApi::SetTargetTemperature>, "degC", "%5.1f", "", "",
         "target temperature, within the channel's minimum and maximum temperature", 0, ""},
        {"MinTemperature", kChannel, L, ReadChannel<int, &LibraryApi::GetMinTemperature>,
         WriteChannelInt<&LibraryApi::SetMinTemperature>, "degC", "%d", "", "", "lowest allowed temperature", 0,
         ""},
        {"MaxTemperature", kChannel, L, ReadChannel<int, &LibraryApi::GetMaxTemperature>,
         WriteChannelInt<&LibraryApi::SetMaxTemperature>, "degC", "%d", "", "", "highest allowed temperature", 0,
         ""},
        {"OutputCurrent", kChannel, D, ReadChannel<int, &LibraryApi::GetOutputCurrent, 1000>, nullptr, "A", "%6.3f",
         "", "", "output current; positive heats", kEveryThreeSeconds, "0.01"},
        {"CurrentSetpoint", kChannel, D, ReadChannel<int, &LibraryApi::GetTargetOutputCurrent, 1000>,
         WriteChannelInt<&LibraryApi::SetOutputCurrent, 1000>, "A", "%6.3f", "-5", "5",
         "output current in constant-current mode (Mode 1)", 0, ""},
        {"OutputVoltage", kChannel, D, ReadChannel<float, &LibraryApi::GetOutputVoltage>, nullptr, "V", "%5.2f", "",
         "", "output voltage", kEveryThreeSeconds, "0.05"},
        {"CurrentLimit", kChannel, D, ReadChannel<float, &LibraryApi::GetMaxCurrent>,
         WriteChannelFloat<&LibraryApi::SetMaxCurrent>, "A", "%5.3f", "0", "5", "output current limit", 0, ""},
        {"VoltageLimit", kChannel, D, ReadChannel<float, &LibraryApi::GetMaxVoltage>,
         WriteChannelFloat<&LibraryApi::SetMaxVoltage>, "V", "%4.1f", "0", "", "output voltage limit", 0, ""},
        {"Enable", kChannel, B, ReadStatusBit<kEnabledBit>, WriteEnable, "", "", "", "", "output enabled", 0, ""},
        {"Stable", kChannel, B, ReadStatusBit<kStableBit>, nullptr, "", "", "", "",
         "enabled and within 0.1 degC of its target", 0, ""},
        {"Mode", kChannel, L, ReadChannel<int, &LibraryApi::GetMode>, WriteChannelInt<&LibraryApi::SetMode>, "", "%d",
         "0", "3", "control mode: 0 temperature, 1 constant current, 2 heat only, 3 cool only", 0, ""},
        {"PidP", kChannel, D, ReadChannel<float, &LibraryApi::GetPIDParameterP>,
         WriteChannelFloat<&LibraryApi::SetPIDParameterP>, "", "%.2f", "", "", "PID proportional term", 0, ""},
        {"PidI", kChannel, D, ReadChannel<float, &LibraryApi::GetPIDParameterI>,
         WriteChannelFloat<&LibraryApi::SetPIDParameterI>, "", "%.2f", "", "", "PID integral term", 0, ""},
        {"PidD", kChannel, D, ReadChannel<float, &LibraryApi::GetPIDParameterD>,
         WriteChannelFloat<&LibraryApi::SetPIDParameterD>, "", "%.2f", "", "", "PID derivative term", 0, ""},
        {"PidPeriod", kChannel, D, ReadChannel<int, &LibraryApi::GetPIDParameterPeriod, 1000>,
         WriteChannelInt<&LibraryApi::SetPIDParameterPeriod, 1000>, "s", "%.3f", "0.001", "", "PID control period",
         0, ""},
        {"AutotuneState", kChannel, L, ReadChannel<int, &LibraryApi::GetAutoPIDState>, nullptr, "", "%d", "", "",
         "auto-tuning: 0 idle, 1 running, 2 done, 3 aborted, 4 failed", 0, ""},
        {"AutotuneProgress", kChannel, L, ReadChannel<int, &LibraryApi::GetAutoPIDProgress>, nullptr, "%", "%d", "",
         "", "auto-tuning progress", 0, ""},
    };
    return rows;
}

std::vector<AttributeSlot> ExpandAttributes() {
    std::vector<AttributeSlot> slots;
    for (const AttributeRow& row : AttributeRows()) {
        if (!row.perChannel) {
            slots.push_back({&row, 0, row.name});
            continue;
        }
        for (int channel = 1; channel <= 2; ++channel)
            slots.push_back({&row, channel, row.name + std::to_string(channel)});
    }
    return slots;
}

} // namespace rz740tango
