#include "attribute_table.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace rz740tango {

namespace {

// The status word: channel n stable is bit n+1.
int ReadStable(const Target& t, Value& v) {
    int status = 0;
    int result = t.api.GetStatus(t.handle, &status);
    if (result == 0) v.number = (status >> (t.channel + 1)) & 1;
    return result;
}

int ReadIdentification(const Target& t, Value& v) {
    char text[256] = {};
    int result = t.api.GetId(t.handle, text);
    if (result != 0) return result;
    v.text.assign(text, strnlen(text, sizeof text - 1));
    v.text.erase(v.text.find_last_not_of("\r\n") + 1); // the reply's line end is not part of it
    return result;
}

std::string Bound(double value) { return std::isfinite(value) ? rz740ctl::FormatNumber(value) : ""; }

constexpr ValueKind D = ValueKind::Double, L = ValueKind::Long, B = ValueKind::Bool, S = ValueKind::Text;
constexpr long kEverySecond = 1000, kEveryThreeSeconds = 3000;
constexpr bool kExpert = true, kOperator = false;

} // namespace

const std::vector<AttributeRow>& AttributeRows() {
    // name, parameter, kind, format, polling, event threshold, expert[, reader, per channel, unit, description]
    static const std::vector<AttributeRow> rows{
        {"Identification", "", S, "%s", 0, "", kOperator, ReadIdentification, false, "",
         "maker, model, serial number and firmware, as the controller reports them"},
        {"StatusWord", "status", L, "%d", kEverySecond, "1", kOperator},
        {"ErrorWord", "error", L, "%d", kEverySecond, "1", kOperator},
        {"WarningWord", "warning", L, "%d", kEverySecond, "1", kOperator},
        {"Brightness", "brightness", L, "%d", 0, "", kOperator},
        {"Knob", "knob", B, "", 0, "", kOperator},
        {"Dark", "dark", B, "", 0, "", kOperator},
        {"Quiet", "quiet", B, "", 0, "", kOperator},
        {"LinkedChannels", "channels", B, "", 0, "", kExpert},

        {"ActualTemperature", "actual", D, "%6.2f", kEverySecond, "0.1", kOperator},
        {"TargetTemperature", "target", D, "%5.1f", 0, "", kOperator},
        {"MinTemperature", "min-temperature", L, "%d", 0, "", kOperator},
        {"MaxTemperature", "max-temperature", L, "%d", 0, "", kOperator},
        {"OutputCurrent", "current", D, "%6.3f", kEveryThreeSeconds, "0.01", kOperator},
        {"CurrentSetpoint", "current-set", D, "%6.3f", 0, "", kOperator},
        {"OutputVoltage", "voltage", D, "%5.2f", kEveryThreeSeconds, "0.05", kOperator},
        {"CurrentLimit", "max-current", D, "%5.3f", 0, "", kOperator},
        {"VoltageLimit", "max-voltage", D, "%4.1f", 0, "", kOperator},
        {"Enable", "enable", B, "", 0, "", kOperator},
        {"Stable", "", B, "", 0, "", kOperator, ReadStable, true, "", "enabled and within 0.1 degC of its target"},
        {"Mode", "mode", L, "%d", 0, "", kOperator},
        {"PidP", "pid-p", D, "%.2f", 0, "", kOperator},
        {"PidI", "pid-i", D, "%.2f", 0, "", kOperator},
        {"PidD", "pid-d", D, "%.2f", 0, "", kOperator},
        {"PidPeriod", "pid-period", D, "%.3f", 0, "", kOperator},
        {"AutotuneState", "autotune-state", L, "%d", 0, "", kOperator},
        {"AutotuneProgress", "autotune-progress", L, "%d", 0, "", kOperator},
        {"SensorType", "sensor-type", L, "%d", 0, "", kExpert},
        {"SensorParameter", "sensor-parameter", L, "%d", 0, "", kExpert},
        {"SensorOffset", "sensor-offset", D, "%4.1f", 0, "", kExpert},
        {"NtcBeta", "ntc-beta", D, "%.0f", 0, "", kExpert},
        {"ExtBeta", "ext-beta", D, "%.0f", 0, "", kExpert},
        {"T0", "t0", D, "%.0f", 0, "", kExpert},
        {"R0", "r0", D, "%.0f", 0, "", kExpert},
        {"HartA", "hart-a", D, "%.4f", 0, "", kExpert},
        {"HartB", "hart-b", D, "%.4f", 0, "", kExpert},
        {"HartC", "hart-c", D, "%.4f", 0, "", kExpert},
        {"Trigger", "trigger", B, "", 0, "", kExpert},
    };
    return rows;
}

std::string AttributeSlot::unit() const {
    std::string_view shown = parameter ? parameter->unit : row->unit;
    return shown == "\xC2\xB0" "C" ? "degC" : std::string(shown);
}

std::string AttributeSlot::description() const {
    std::string text = parameter ? parameter->help : row->description;
    return channel == 0 ? text : "channel " + std::to_string(channel) + ": " + text;
}

std::string AttributeSlot::minValue() const {
    bool ranged = parameter && parameter->range && row->kind != ValueKind::Bool;
    return ranged ? Bound(parameter->range->low) : "";
}

std::string AttributeSlot::maxValue() const {
    bool ranged = parameter && parameter->range && row->kind != ValueKind::Bool;
    return ranged ? Bound(parameter->range->high) : "";
}

std::vector<AttributeSlot> ExpandAttributes() {
    std::vector<AttributeSlot> slots;
    for (const AttributeRow& row : AttributeRows()) {
        const rz740ctl::Parameter* parameter = nullptr;
        if (*row.parameter) {
            parameter = rz740ctl::FindParameter(row.parameter);
            if (parameter == nullptr) throw std::logic_error(std::string("no parameter ") + row.parameter);
        }
        bool perChannel = parameter ? parameter->perChannel : row.perChannel;
        if (!perChannel) {
            slots.push_back({&row, parameter, 0, row.name});
            continue;
        }
        for (int channel = 1; channel <= 2; ++channel)
            slots.push_back({&row, parameter, channel, row.name + std::to_string(channel)});
    }
    return slots;
}

int ReadValue(const AttributeSlot& slot, const Target& target, Value& value) {
    if (slot.parameter == nullptr) return slot.row->read(target, value);
    rz740ctl::Value raw;
    int result = slot.parameter->get(target.api, target.handle, target.channel, raw);
    if (result == 0) value.number = rz740ctl::Shown(*slot.parameter, raw);
    return result;
}

int WriteValue(const AttributeSlot& slot, const Target& target, const Value& value) {
    rz740ctl::Value raw = rz740ctl::ToLibrary(*slot.parameter, value.number);
    return slot.parameter->set(target.api, target.handle, target.channel, raw);
}

bool BoundsOtherSettings(const AttributeSlot& slot) {
    if (slot.parameter == nullptr) return false;
    std::string_view name = slot.parameter->name;
    return name == "min-temperature" || name == "max-temperature" || name == "max-current";
}

std::optional<rz740ctl::Range> CurrentLimits(const AttributeSlot& slot, const Target& target) {
    if (slot.parameter == nullptr || slot.parameter->limits == nullptr) return std::nullopt;
    return slot.parameter->limits(target.api, target.handle, target.channel);
}

} // namespace rz740tango
