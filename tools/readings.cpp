/*
 * Reads one channel through four getter calls, waits in short slices that an interrupt can cut,
 * and stamps the current time in UTC. The three functions share no state, so they can be called in
 * any order. What a caller gets from ReadChannel is four successive readings, not one snapshot.
 */
#include "readings.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>

#include "host.h"

namespace rz740ctl {

namespace {
constexpr double kSleepSlice = 0.05; // seconds: how soon an interrupt is noticed
}

ChannelReading ReadChannel(const rz740::Controller& c, int channel) {
    ChannelReading r;
    std::string of = " of channel " + std::to_string(channel);
    c.Check(c.api().GetActualTemperature(c.handle(), channel, &r.actual), "reading the actual temperature" + of);
    c.Check(c.api().GetTargetTemperature(c.handle(), channel, &r.target), "reading the target temperature" + of);
    c.Check(c.api().GetOutputCurrent(c.handle(), channel, &r.currentMilli), "reading the output current" + of);
    c.Check(c.api().GetOutputVoltage(c.handle(), channel, &r.voltage), "reading the output voltage" + of);
    return r;
}

void SleepSeconds(double seconds) {
    // The end is fixed once, so slices that overshoot do not add up: 0.12 seconds become sleeps of
    // about 0.05, 0.05 and 0.02.
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(0.0, seconds));
    while (!Interrupted()) {
        auto left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, kSleepSlice)));
    }
}

std::string UtcTimestamp() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t whole = system_clock::to_time_t(now);
    long long ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
    // std::gmtime may return null, which leaves the fields zero, and its result lives in a shared
    // buffer, so it is copied at once.
    if (const std::tm* utc = std::gmtime(&whole)) parts = *utc;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, ms);
    return text;
}

} // namespace rz740ctl
