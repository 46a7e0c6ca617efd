// ParsePIDTuple over arbitrary replies. Property: no crash or overrun; a
// reply succeeds exactly when a plain split finds the tuple's four fields
// (reference.h: SplitPid), with them converted as strtod / clamped strtoll
// would; any other reply fails with the tuple untouched.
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
    fuzzref::PidFields f;
    bool shaped = fuzzref::SplitPid(text, f);
    fuzzref::Check(ok == shaped, "a reply is read exactly when it has the tuple's shape");
    if (!ok) {
        fuzzref::Check(tuple.p == 7.0f && tuple.i == 7.0f && tuple.d == 7.0f && tuple.period == 7,
                       "a refused reply leaves the tuple untouched");
        return 0;
    }
    fuzzref::Check(tuple.p == fuzzref::Float(f.p), "P");
    fuzzref::Check(tuple.i == fuzzref::Float(f.i), "I");
    fuzzref::Check(tuple.d == fuzzref::Float(f.d), "D");
    fuzzref::Check(tuple.period == fuzzref::Int(f.period), "period");
    return 0;
}
