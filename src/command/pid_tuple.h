// The reply of the four PID-tuple queries: "P I D period", fields 1 to 3
// ended by one space each, field 4 by a carriage return.
#pragma once

#include <cstdint>
#include <string_view>

namespace rz740 {

struct PIDTuple {
    float p = 0.0f;
    float i = 0.0f;
    float d = 0.0f;
    std::int32_t period = 0;
};

// Reads the four fields of reply (the whole reply, prompt included). Only a
// space separates fields 1 to 3 and only a carriage return ends field 4, so
// a second space makes an empty field, and spaces inside field 4 stay in it.
// A field that ends early leaves the later ones empty; an empty field reads
// as 0. A field is read whole whatever its length (the controller sends at
// most 15 characters; a longer one is converted as it stands, never cut).
// False for an empty reply, with tuple untouched.
bool ParsePIDTuple(std::string_view reply, PIDTuple& tuple);

} // namespace rz740
