// ParsePIDTuple over arbitrary replies. Property: no crash or overrun; an
// empty reply fails with the tuple untouched; any other reply succeeds with
// the four fields that a plain scan finds (fields 1 to 3 each ended by one
// space, field 4 by a carriage return, a field that ends early leaving the
// later ones empty), converted as strtod / clamped strtoll would.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "command/pid_tuple.h"
#include "reference.h"

using namespace rz740;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    PIDTuple tuple;
    tuple.p = 7.0f;
    tuple.i = 7.0f;
    tuple.d = 7.0f;
    tuple.period = 7;
    bool ok = ParsePIDTuple(text, tuple);
    if (text.empty()) {
        fuzzref::Check(!ok, "an empty reply is refused");
        fuzzref::Check(tuple.p == 7.0f && tuple.i == 7.0f && tuple.d == 7.0f && tuple.period == 7,
                       "a refused reply leaves the tuple untouched");
        return 0;
    }
    fuzzref::Check(ok, "a reply that is not empty is read");
    fuzzref::PidFields f = fuzzref::SplitPid(text);
    fuzzref::Check(tuple.p == fuzzref::Float(f.p), "P");
    fuzzref::Check(tuple.i == fuzzref::Float(f.i), "I");
    fuzzref::Check(tuple.d == fuzzref::Float(f.d), "D");
    fuzzref::Check(tuple.period == fuzzref::Int(f.period), "period");
    return 0;
}
