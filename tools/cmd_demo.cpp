// rz740ctl demo: list, open, identify, read, set a target and watch channel 1 reach it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "commands.h"
#include "devices.h"
#include "readings.h"
#include "text_table.h"
#include "tool_error.h"

namespace rz740ctl {

namespace {

constexpr double kStepSeconds = 0.25;
constexpr double kReachedWithin = 0.2; // degrees
constexpr double kHoldSeconds = 1.0;
constexpr int kBarWidth = 30;

void ShowDevices(const std::vector<DeviceEntry>& devices, std::ostream& out) {
    out << "1. List finds " << devices.size() << " controller" << (devices.size() == 1 ? "" : "s") << ":\n";
    TextTable table({"   NAME", "PORT", "PRODUCT", "MANUFACTURER"});
    for (const DeviceEntry& d : devices) table.Add({"   " + d.name, d.port, d.product, d.manufacturer});
    table.Print(out);
}

void ShowIdentity(const OpenController& c, std::ostream& out) {
    char id[512];
    std::memset(id, 0, sizeof id);
    Check(c.api().GetId(c.handle(), id), "GetId");
    id[sizeof id - 1] = '\0';
    out << "2. Open " << c.device().name << " on " << c.device().port << ": handle " << c.handle() << "\n"
        << "   identification: " << id << "\n";
}

void ShowReadings(const OpenController& c, std::ostream& out) {
    out << "3. Readings:\n";
    for (int ch = 1; ch <= 2; ++ch) {
        ChannelReading r = ReadChannel(c.api(), c.handle(), ch);
        out << "   channel " << ch << ": actual " << Fixed(r.actual, 2) << " degC, target " << Fixed(r.target, 1)
            << " degC, " << r.currentMilli << " mA, " << Fixed(r.voltage, 2) << " V\n";
    }
}

std::string Progress(double start, double target, double actual) {
    double span = target - start;
    double done = span == 0 ? 1.0 : std::clamp((actual - start) / span, 0.0, 1.0);
    int filled = static_cast<int>(std::lround(done * kBarWidth));
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "]";
}

// Prints channel 1 until it holds the target; false when it ran out of time.
bool Follow(const OpenController& c, double start, double target, double maxSeconds, std::ostream& out) {
    Stopwatch clock;
    double withinSince = -1;
    for (int n = 0;; ++n) {
        float actual = 0;
        Check(c.api().GetActualTemperature(c.handle(), 1, &actual), "GetActualTemperature");
        double now = clock.Seconds();
        out << "   " << Fixed(now, 2) << " s  " << Fixed(actual, 2) << " degC  " << Progress(start, target, actual)
            << std::endl;
        bool within = std::fabs(actual - target) <= kReachedWithin;
        withinSince = within ? (withinSince < 0 ? now : withinSince) : -1;
        if (within && now - withinSince >= kHoldSeconds) return true;
        if (now >= maxSeconds) return false;
        SleepSeconds(kStepSeconds * (n + 1) - clock.Seconds());
    }
}

} // namespace

int RunDemo(const CommonOptions& common, const DemoOptions& options, std::ostream& out) {
    auto library = Library::Load(common.library);
    out << "Library: " << library->path() << "\n";
    const LibraryApi& api = library->api();
    ShowDevices(ListDevices(api), out);
    OpenController c(api, common.device, common.baudRate, common.timeoutSeconds);
    ShowIdentity(c, out);
    ShowReadings(c, out);
    float start = 0;
    Check(api.GetActualTemperature(c.handle(), 1, &start), "GetActualTemperature");
    double target = options.target != 0 ? options.target : std::round(start) + 10.0;
    Check(api.EnableChannel(c.handle(), 1, 1), "EnableChannel");
    Check(api.SetTargetTemperature(c.handle(), 1, static_cast<float>(target)), "SetTargetTemperature");
    out << "4. Channel 1 enabled, target set to " << Fixed(target, 1) << " degC:\n";
    if (!Follow(c, start, target, options.maxSeconds, out))
        throw ToolError("channel 1 did not reach " + Fixed(target, 1) + " degC within " + Fixed(options.maxSeconds, 0) +
                            " s",
                        kExitTimedOut);
    out << "5. Channel 1 holds " << Fixed(target, 1) << " degC. Close " << c.device().name << ".\n";
    return 0;
}

} // namespace rz740ctl
