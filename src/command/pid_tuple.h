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

// Reads the four fields of reply (the whole reply, prompt included): the
// text before the prompt holds exactly four fields, the first three each
// ended by one space, the fourth by a carriage return (or the prompt), and
// each begins with a number (after blanks), the period with an integer and no
// fraction. P, I and D are read by the atof rules, the period by the atoi
// rules; a field is read whole whatever its
// length (the controller sends at most 15 characters). False, with tuple
// untouched, for any other reply: fewer or more fields, an empty field, a
// field without a number. Such a reply is not this query's answer.
bool ParsePIDTuple(std::string_view reply, PIDTuple& tuple);

} // namespace rz740
