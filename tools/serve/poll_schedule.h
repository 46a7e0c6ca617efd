// When a reader's poll counts as late, and how many polls a late start stands
// for: pure arithmetic on seconds of a steady clock.
#pragma once

#include <cmath>
#include <cstdint>

namespace rz740ctl::serve {

struct PollTiming {
    bool late = false;         // started half a period or more after it was due
    std::uint64_t skipped = 0; // whole periods that passed with no poll, just before this one
    double slot = 0;           // the due time this poll stands for
};

// A poll that was due at `due` starts at `start`, with polls every `period` seconds.
inline PollTiming TimePoll(double due, double start, double period) {
    PollTiming t;
    double behind = start - due;
    t.late = behind >= period / 2;
    t.skipped = behind >= period ? static_cast<std::uint64_t>(std::floor(behind / period)) : 0;
    t.slot = due + static_cast<double>(t.skipped) * period;
    return t;
}

} // namespace rz740ctl::serve
