/*
 * Cuts the reply to the text before its prompt and carriage return, splits that at single spaces,
 * and checks all four fields before writing any of them.
 */
#include "command/pid_tuple.h"

#include <array>

#include "command/number_text.h"

namespace rz740 {

bool ParsePIDTuple(std::string_view reply, PIDTuple& tuple) {
    std::string_view text = reply.substr(0, reply.find('>'));
    text = text.substr(0, text.find('\r'));
    std::array<std::string_view, 4> fields;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        std::size_t space = text.find(' ');
        bool last = k + 1 == fields.size();
        // "1 2 3" fails here at k = 2 and "1 2 3 4 5" at k = 3.
        if (last != (space == std::string_view::npos)) return false; // a field too few, or one too many
        fields[k] = text.substr(0, space);
        if (!BeginsWithNumber(fields[k])) return false;
        text = last ? std::string_view() : text.substr(space + 1);
    }
    bool fraction = false;
    if (!BeginsWithInteger(fields[3], &fraction) || fraction) return false;
    tuple.p = ParseFloat(fields[0]);
    tuple.i = ParseFloat(fields[1]);
    tuple.d = ParseFloat(fields[2]);
    tuple.period = ParseInt(fields[3]);
    return true;
}

} // namespace rz740
