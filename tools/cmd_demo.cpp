// rz740ctl demo: list, open, identify, read, set a target and watch channel 1
// reach it; then channel 1's output and target are put back as they were,
// also when the demo fails or is interrupted.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "commands.h"
#include "session.h"
#include "host.h"
#include "options.h"
#include "readings.h"
#include "text_table.h"
#include "tool_error.h"

namespace rz740ctl {

namespace {

struct DemoOptions {
    double target = 0.0; // 0: ten degrees above the actual temperature
    double maxSeconds = 20.0;
};

// The link between DeclareDemo, which ties the fields to the command's options, and RunDemo, which
// reads them.
DemoOptions demoOptions;

constexpr double kStepSeconds = 0.25;
// Applies on both sides of the target, so an overshoot of more than this counts as outside.
constexpr double kReachedWithin = 0.2; // degrees
// At one reading every 0.25 s this takes about five readings in a row inside the band.
constexpr double kHoldSeconds = 1.0;
constexpr int kBarWidth = 30;

void ShowDevices(const std::vector<DeviceEntry>& devices, std::ostream& out) {
    out << "1. List finds " << devices.size() << " controller" << (devices.size() == 1 ? "" : "s") << ":\n";
    TextTable table({"   NAME", "PORT", "PRODUCT", "MANUFACTURER"});
    for (const DeviceEntry& d : devices)
        table.Add({"   " + Printable(d.name), Printable(d.port), Printable(d.product), Printable(d.manufacturer)});
    table.Print(out);
}

void ShowIdentity(const rz740::Controller& c, std::ostream& out) {
    out << "2. Open " << Printable(c.info().name) << " on " << Printable(c.info().port) << ": handle "
        << c.handle() << "\n"
        << "   identification: " << Printable(c.Identification()) << "\n";
}

void ShowReadings(const rz740::Controller& c, std::ostream& out) {
    out << "3. Readings:\n";
    for (int ch = 1; ch <= 2; ++ch) {
        ChannelReading r = ReadChannel(c, ch);
        out << "   channel " << ch << ": actual " << Fixed(r.actual, 2) << " " << kDegrees << ", target "
            << Fixed(r.target, 1) << " " << kDegrees << ", " << Fixed(r.currentMilli / 1000.0, 3) << " A, "
            << Fixed(r.voltage, 2) << " V\n";
    }
}

std::string Bar(double start, double target, double actual) {
    double span = target - start;
    // Start and target may lie either way round: from 30 down to 20, an actual 25 gives -5 / -10 =
    // 0.5, thus 15 of 30 marks. With no distance to cover the bar is full. The clamp handles
    // overshoot and a drift away from the target, and keeps the unsigned count of dots below from
    // wrapping.
    double done = span == 0 ? 1.0 : std::clamp((actual - start) / span, 0.0, 1.0);
    int filled = static_cast<int>(std::lround(done * kBarWidth));
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "]";
}

// Prints channel 1 until it holds the target; false when it ran out of time or was interrupted.
bool Follow(const rz740::Controller& c, double start, double target, double maxSeconds, std::ostream& out) {
    Stopwatch clock;
    // The time at which the current stay inside the band began, or -1 while outside.
    double withinSince = -1;
    for (int n = 0; !Interrupted(); ++n) {
        float actual = 0;
        c.Check(c.api().GetActualTemperature(c.handle(), 1, &actual), "reading the actual temperature");
        double now = clock.Seconds();
        // endl flushes, so each line shows while the channel is still moving.
        out << "   " << Fixed(now, 2) << " s  " << Fixed(actual, 2) << " " << kDegrees << "  "
            << Bar(start, target, actual) << std::endl;
        bool within = std::fabs(actual - target) <= kReachedWithin;
        // Leaving the band resets the start, so separate short visits do not add up. Entering at
        // 5.00 s and staying gives success at the first reading from 6.00 s on.
        withinSince = within ? (withinSince < 0 ? now : withinSince) : -1;
        // Tested before the time limit, so a hold completed by the last reading still counts.
        if (within && now - withinSince >= kHoldSeconds) return true;
        if (now >= maxSeconds) return false;
        // The wait is measured from the start of the loop, so time spent on readings does not add
        // up: if the first one took 0.05 s, this waits 0.20 s.
        SleepSeconds(kStepSeconds * (n + 1) - clock.Seconds());
    }
    return false;
}

// Channel 1's output and target as the demo found them, put back when it ends.
class RestoreChannelOne {
public:
    // Has to run before the demo changes anything. If it throws, the destructor does not run,
    // which is right because nothing has been changed yet.
    explicit RestoreChannelOne(const rz740::Controller& c) : c_(c) {
        int status = 0;
        c.Check(c.api().GetStatus(c.handle(), &status), "reading the status");
        c.Check(c.api().GetTargetTemperature(c.handle(), 1, &target_), "reading the target temperature");
        enabled_ = ChannelEnabled(status, 1);
    }
    ~RestoreChannelOne() {
        // Best effort: the demo's own error, if any, is the one to report.
        c_.api().SetTargetTemperature(c_.handle(), 1, target_);
        c_.api().EnableChannel(c_.handle(), 1, enabled_ ? 1 : 0);
    }
    std::string Text() const {
        return "channel 1 back to " + std::string(enabled_ ? "on" : "off") + ", target " + Fixed(target_, 1) + " " +
               kDegrees;
    }

private:
    // A reference, so the controller must outlive this object; RunDemo declares it outside the
    // block.
    const rz740::Controller& c_;
    float target_ = 0;
    bool enabled_ = false;
};

} // namespace

void DeclareDemo(Command& command) {
    command.Option("--target", demoOptions.target, "target temperature (default: 10 degrees above the actual)")
        .Within(-273, 1000, "\xC2\xB0" "C");
    command.Option("--max-seconds", demoOptions.maxSeconds, "give up after this long")
        .Within(0.1, 86400, "s").ShowDefault();
}

int RunDemo(CommonOptions& common, const Command&, std::ostream& out) {
    const DemoOptions& options = demoOptions;
    // Without a named controller or library, the demo drives the simulated one, never real hardware.
    if (common.library.path.empty() && common.device.empty()) common.library.simulated = true;
    // Declared ahead of the controller and therefore destroyed after it, so the library is still
    // there when the controller goes.
    auto library = LoadLibrary(common.library);
    out << "Library: " << library->path() << "\n";
    const LibraryApi& api = library->api();
    ShowDevices(ListDevices(api), out);
    rz740::Controller c = OpenController(*library, common.device, common.baudRate, common.timeoutSeconds);
    ShowIdentity(c, out);
    ShowReadings(c, out);
    float start = 0;
    c.Check(api.GetActualTemperature(c.handle(), 1, &start), "reading the actual temperature");
    // A reading of 23.4 gives 23 + 10 = 33.
    double target = options.target != 0 ? options.target : std::round(start) + 10.0;
    bool reached = false;
    {
        // The end of this block puts the channel back, whether it is reached normally or by an
        // exception.
        RestoreChannelOne restore(c);
        // Set before the output is enabled, so the channel does not start toward its old target.
        c.Check(api.SetTargetTemperature(c.handle(), 1, static_cast<float>(target)), "setting the target temperature");
        c.Check(api.EnableChannel(c.handle(), 1, 1), "enabling channel 1");
        out << "4. Channel 1 enabled, target set to " << Fixed(target, 1) << " " << kDegrees << ":\n";
        reached = Follow(c, start, target, options.maxSeconds, out);
        // The text comes from the saved values, so it has to be made while restore still exists.
        out << "5. " << (reached ? "Channel 1 holds " + Fixed(target, 1) + " " + kDegrees + "; " : std::string())
            << restore.Text() << ".\n";
    }
    // Follow returns false for an interruption as well as for a timeout, so this is asked first.
    // Both errors are thrown after the block, when the restoring calls have already been made.
    if (Interrupted()) throw ToolError("interrupted; channel 1 was put back as it was");
    if (!reached)
        throw ToolError("channel 1 did not reach " + Fixed(target, 1) + " " + kDegrees + " within " +
                        FormatNumber(options.maxSeconds) + " s; it was put back as it was");
    out << "6. Close " << Printable(c.info().name) << ".\n";
    return 0;
}

} // namespace rz740ctl
