// Readings shared by monitor, wait and demo, and the pacing of their loops.
#pragma once

#include <chrono>
#include <string>

#include "rz740/client/text.h"
#include "session.h"

namespace rz740ctl {

using rz740::client::Fixed;

struct ChannelReading {
    float actual = 0, target = 0, voltage = 0;
    int currentMilli = 0;
};

// The four readings of a channel through the individual getters; throws rz740::Error when one fails.
ChannelReading ReadChannel(const rz740::Controller& c, int channel);

// Seconds since a start point, on the steady clock.
class Stopwatch {
public:
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Sleeps for a number of seconds (nothing for 0 or less); returns early on an interrupt.
void SleepSeconds(double seconds);

// The wall-clock time as ISO 8601 UTC with milliseconds: 2026-12-22T17:51:15.123Z.
std::string UtcTimestamp();

// The unit of temperatures, as printed.
constexpr const char* kDegrees = "\xC2\xB0" "C";

} // namespace rz740ctl
