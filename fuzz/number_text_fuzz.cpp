// The conversions of the controller's replies (GetFloat, GetInt and the
// fields of the PID tuple and the monitor report) over arbitrary bytes.
// Property: no crash or overrun, and the same number as the C library's
// strtod / strtoll in the "C" locale on the same text: a float as strtod's
// double narrowed to float, an int clamped to the 32-bit range. Where strtod
// would read "inf", "nan" or a hexadecimal number the library reads 0, and
// below the normal double range it may read 0 where strtod gives a subnormal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "command/number_text.h"
#include "reference.h"

using namespace rz740;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    double d = ParseDouble(text);
    fuzzref::Check(fuzzref::SameDouble(d, fuzzref::Double(text)), "ParseDouble differs from strtod");
    fuzzref::Check(ParseFloat(text) == fuzzref::Float(text), "ParseFloat differs from (float)strtod");
    fuzzref::Check(ParseInt(text) == fuzzref::Int(text), "ParseInt differs from clamped strtoll");
    return 0;
}
