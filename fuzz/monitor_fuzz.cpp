// The split and conversion of the monitor report over arbitrary replies.
// Property: no crash or overrun; the reply is accepted exactly when strtok_r
// with the delimiter "," finds 22 tokens in it, the first beginning with a
// decimal number, and then every member holds
// its token converted as strtod (float members) or clamped strtoll (int
// members) would; otherwise both records keep every byte they held.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "command/monitor_reply.h"
#include "reference.h"

using namespace rz740;

namespace {

bool Matches(const MonitorRecord& r, const std::vector<std::string>& t, std::size_t first) {
    return r.value1 == fuzzref::Float(t[first + 0]) && r.value2 == fuzzref::Float(t[first + 1]) &&
           r.value3 == fuzzref::Int(t[first + 2]) && r.value4 == fuzzref::Int(t[first + 3]) &&
           r.value5 == fuzzref::Int(t[first + 4]) && r.value6 == fuzzref::Int(t[first + 5]) &&
           r.value7 == fuzzref::Float(t[first + 6]) && r.value8 == fuzzref::Float(t[first + 7]) &&
           r.value9 == fuzzref::Int(t[first + 8]) && r.value10 == fuzzref::Int(t[first + 9]) &&
           r.value11 == fuzzref::Int(t[first + 10]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A reply reaches the split up to its NUL, as the exchange delivers it.
    std::string reply = fuzzref::CString(std::string_view(reinterpret_cast<const char*>(data), size));
    MonitorRecord first, second, before;
    std::memset(&first, 0xA5, sizeof first);
    std::memset(&second, 0x5A, sizeof second);
    std::vector<std::string> tokens = fuzzref::CommaTokens(reply);
    bool ok = SplitMonitorReply(reply, first, second);
    fuzzref::Check(ok == (tokens.size() == 22 && fuzzref::BeginsWithDecimal(tokens[0])),
                   "accepted exactly with 22 strtok tokens, a number first");
    if (!ok) {
        std::memset(&before, 0xA5, sizeof before);
        fuzzref::Check(std::memcmp(&first, &before, sizeof before) == 0, "record 1 untouched on refusal");
        std::memset(&before, 0x5A, sizeof before);
        fuzzref::Check(std::memcmp(&second, &before, sizeof before) == 0, "record 2 untouched on refusal");
        return 0;
    }
    fuzzref::Check(Matches(first, tokens, 0), "record 1 holds tokens 1 to 11");
    fuzzref::Check(Matches(second, tokens, 11), "record 2 holds tokens 12 to 22");
    return 0;
}
