#include "command/pid_tuple.h"

#include "command/number_text.h"

namespace rz740 {

namespace {

// Takes the field that starts at rest and ends at the first end character
// (or the end of rest); rest moves past the end character, or to empty.
std::string_view TakeField(std::string_view& rest, char end) {
    std::size_t at = rest.find(end);
    std::string_view field = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    return field;
}

} // namespace

bool ParsePIDTuple(std::string_view reply, PIDTuple& tuple) {
    if (reply.empty()) return false;
    std::string_view rest = reply;
    PIDTuple parsed;
    parsed.p = ParseFloat(TakeField(rest, ' '));
    parsed.i = ParseFloat(TakeField(rest, ' '));
    parsed.d = ParseFloat(TakeField(rest, ' '));
    parsed.period = ParseInt(TakeField(rest, '\r'));
    tuple = parsed;
    return true;
}

} // namespace rz740
