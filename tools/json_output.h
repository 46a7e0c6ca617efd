// rz740ctl's JSON: values as a reader expects them, not as the float or the
// scaled integer that carried them. A float is its shortest decimal that reads
// back as the same float (25.01, not 25.010000228881836), a scaled integer its
// exact decimal (1234 mA as 1.234 A), a whole number an integer, a flag true or false.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "rz740/client/quantities.h"

namespace rz740ctl {

// The number a float stands for: its shortest round-trip decimal, as a double.
double ShortestDecimal(float value);

// A value of the quantity, in its shown unit.
nlohmann::json JsonValue(const rz740::client::Quantity& q, const rz740::client::Value& value);

// A count of thousandths (mA, ms) in the whole unit: 1234 as 1.234.
double Thousandths(int value);

// The text of a JSON document: device texts are the bytes the library gave;
// invalid UTF-8 is replaced, never passed on. `indent` < 0: one line.
std::string JsonText(const nlohmann::json& j, int indent = -1);

} // namespace rz740ctl
