#include "readings.h"

#include <cstdio>
#include <ctime>
#include <thread>

#include "devices.h"

namespace rz740ctl {

ChannelReading ReadChannel(const LibraryApi& api, int handle, int channel) {
    ChannelReading r;
    std::string of = " of channel " + std::to_string(channel);
    Check(api.GetActualTemperature(handle, channel, &r.actual), "GetActualTemperature" + of);
    Check(api.GetTargetTemperature(handle, channel, &r.target), "GetTargetTemperature" + of);
    Check(api.GetOutputCurrent(handle, channel, &r.currentMilli), "GetOutputCurrent" + of);
    Check(api.GetOutputVoltage(handle, channel, &r.voltage), "GetOutputVoltage" + of);
    return r;
}

void SleepSeconds(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string UtcTimestamp() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t whole = system_clock::to_time_t(now);
    long long ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
    if (const std::tm* utc = std::gmtime(&whole)) parts = *utc;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, ms);
    return text;
}

std::string Fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace rz740ctl
