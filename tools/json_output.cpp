#include "json_output.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace rz740ctl {

using rz740::client::Coding;
using rz740::client::ValueType;

double ShortestDecimal(float value) {
    if (!std::isfinite(value)) return static_cast<double>(value);
    char text[32];
    auto written = std::to_chars(text, text + sizeof text, value);
    double decimal = 0;
    std::from_chars(text, written.ptr, decimal);
    return decimal;
}

double Thousandths(int value) { return value / 1000.0; }

nlohmann::json JsonValue(const rz740::client::Quantity& q, const rz740::client::Value& value) {
    if (q.coding == Coding::Flag) return value.AsDouble() != 0;
    if (value.type == ValueType::Float) return ShortestDecimal(value.f) * q.scale;
    if (q.scale == 1) return value.i;
    // A division by the whole number of library units per shown unit is exact to the last digit, unlike a
    // multiplication by 0.001.
    double per = 1 / q.scale;
    if (per == std::round(per)) return value.i / std::round(per);
    return value.i * q.scale;
}

std::string JsonText(const nlohmann::json& j, int indent) {
    return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace rz740ctl
