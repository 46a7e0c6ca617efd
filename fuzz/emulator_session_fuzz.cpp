// The emulator's session over an arbitrary script of host bytes, faults and
// time, one step a line:
//   f<fault>   a line of the fault language, injected when it parses
//   t<digits>  the clock moves on by that many milliseconds (as far as the end of time)
//   r          the port is closed (the session resets)
//   <bytes>    bytes the host writes now (a "\r" ends each command)
// Property: no crash or overrun; no reply piece is due before the bytes that
// caused it; pieces come in time order and replies keep their order; and no
// reply is larger than the bounds of the faults allow.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "emulator/fault.h"
#include "emulator/session.h"
#include "reference.h"

using namespace rz740::emu;
using fuzzref::Check;

namespace {

constexpr int kMaxCommands = 24; // a run stays quick even when every reply is 2 MiB
constexpr int kMaxFaults = 48;

std::int64_t Later(std::int64_t now, std::string_view digits) {
    std::int64_t step = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') continue;
        if (step > (INT64_MAX - (c - '0')) / 10) return INT64_MAX;
        step = step * 10 + (c - '0');
    }
    return now > INT64_MAX - step ? INT64_MAX : now + step;
}

struct Run {
    Session session;
    std::int64_t now = 0;
    std::int64_t lastDue = INT64_MIN; // the last piece of the replies so far
    std::size_t garbage = 0;          // bytes of garbage faults injected (they add to a reply)
    int commands = 0, faults = 0;

    Run() : session(ControllerOptions{"FUZZ0001", "1.0.0", 50.0, 1, 0.02, 25.0, 60000}) {}

    void Host(std::string_view bytes) {
        int count = static_cast<int>(std::count(bytes.begin(), bytes.end(), '\r'));
        if (commands + count > kMaxCommands) return;
        commands += count;
        std::vector<Piece> pieces = session.Received(bytes, now);
        std::size_t total = 0;
        for (const Piece& p : pieces) {
            Check(p.at >= now, "a reply piece is due before its command");
            Check(p.at >= lastDue, "a reply piece is due before the one ahead of it");
            lastDue = p.at;
            total += p.bytes.size();
        }
        std::size_t bound = static_cast<std::size_t>(count) * (static_cast<std::size_t>(kMaxFaultBytes) + garbage + 2048);
        Check(total <= bound, "a reply is larger than its faults allow");
    }

    void Step(std::string_view line) {
        if (!line.empty() && line[0] == 'f') {
            if (++faults > kMaxFaults) return;
            if (auto fault = ParseFault(line.substr(1))) {
                if (fault->kind == FaultKind::Garbage) garbage += fault->text.size();
                session.Inject(*fault);
                session.TakeStale();
            }
        } else if (!line.empty() && line[0] == 't') {
            now = Later(now, line.substr(1));
        } else if (line == "r") {
            session.Reset();
            lastDue = INT64_MIN; // a closed port drops what was under way
        } else {
            Host(line);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view script(reinterpret_cast<const char*>(data), size);
    Run run;
    while (!script.empty()) {
        std::size_t end = std::min(script.find('\n'), script.size());
        run.Step(script.substr(0, end));
        script.remove_prefix(std::min(end + 1, script.size()));
    }
    return 0;
}
