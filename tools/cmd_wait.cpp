// rz740ctl wait and rz740ctl autotune: loops that poll until something is reached.
#include <algorithm>
#include <cmath>

#include "commands.h"
#include "session.h"
#include "host.h"
#include "options.h"
#include "readings.h"
#include "tool_error.h"

namespace rz740ctl {

namespace {

// DeclareWait binds the options to these fields and RunWait reads them afterwards. Only target
// needs more: it stays empty until RunWait sees that --target was given, and empty means the
// controller keeps the target it has.
struct WaitOptions {
    int channel = 1;
    std::optional<double> target; // set first
    double tolerance = 0.5;       // degrees
    // With 0 the first reading within the tolerance ends the wait.
    double holdSeconds = 2.0;
    double timeoutSeconds = 120.0;
    double intervalSeconds = 0.2;
};

// abort wins over the other two flags, because RunAutotune returns from that branch before it
// looks at enable or apply.
struct AutotuneOptions {
    int channel = 1;
    bool enable = false; // enable the channel's output first
    bool apply = false;
    bool abort = false;  // stop a running tuning and do nothing else
    double timeoutSeconds = 900.0;
    // No option sets this one; DeclareAutotune leaves it at its default.
    double intervalSeconds = 0.25;
};

// The Declare functions hand out references to these fields and the Run functions read them later,
// so they have to outlive both calls; locals would not do.
WaitOptions waitOptions;
AutotuneOptions autotuneOptions;
// Kept apart from WaitOptions::target because 0 degrees is a valid target: the value alone cannot
// tell whether the option was given.
double waitTarget = 0; // --target, when given

using rz740::codes::kTuneAborted;
using rz740::codes::kTuneDone;
using rz740::codes::kTuneFailed;
using rz740::codes::kTuneRunning;
constexpr int kBarWidth = 40;
constexpr double kPlainLineEvery = 1.0; // seconds between progress lines on a pipe

// Only the bar is clamped, the number is printed as it came: 37 gives 37 * 40 / 100 = 14 '#' and
// 26 '.', while 105 gives a full bar and "105%". Without the clamp a negative progress would turn
// into a huge string length.
std::string Bar(int progress) {
    int filled = std::clamp(progress, 0, 100) * kBarWidth / 100;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " + std::to_string(progress) + "%";
}

// Dividing by 1000.0 and not 1000 keeps the fraction: a period of 1500 is shown as 1.5 s.
std::string TupleText(float p, float i, float d, int period) {
    return "P " + FormatNumber(p) + "  I " + FormatNumber(i) + "  D " + FormatNumber(d) + "  period " +
           FormatNumber(period / 1000.0) + " s";
}

// A progress report: rewritten in place on a terminal, a plain line per change on a pipe.
class Progress {
public:
    explicit Progress(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}
    // When an exception unwinds past a progress line on a terminal, this ends the line, so that
    // what is printed next starts on a fresh one.
    ~Progress() { End(); }
    void Show(const std::string& text) {
        if (text == shown_) return;
        shown_ = text;
        // The escape sequence erases the rest of the line, or a shorter text would leave the tail
        // of a longer one standing. The flush is needed because no line end follows.
        if (terminal_) out_ << "\r" << text << "\x1b[K" << std::flush;
        else out_ << text << std::endl;
        // Plain lines already carry their line end, so only a terminal line is left for End to
        // close.
        open_ = terminal_;
    }
    void End() {
        if (open_) out_ << "\n" << std::flush;
        open_ = false;
    }

private:
    std::ostream& out_;
    bool terminal_;
    bool open_ = false;
    std::string shown_;
};

void StopTuning(const rz740::Controller& c, int channel) {
    c.Check(c.api().SetAutoPIDCtrl(c.handle(), channel, 0), "stopping auto-tuning of channel " + std::to_string(channel));
}

// Polls the auto-tuning until it is done; throws when it stops otherwise. On an
// interrupt or the time-out the tuning is stopped first, so the controller is not left busy.
void FollowAutotune(const rz740::Controller& c, const AutotuneOptions& options, bool terminal, std::ostream& out) {
    // The time-out counts from here, after the tuning was started, and is compared once a round,
    // so it can be overrun by about one interval plus the calls to the controller.
    Stopwatch clock;
    Progress progress(out, terminal);
    while (true) {
        int state = 0, percent = 0;
        c.Check(c.api().GetAutoPIDState(c.handle(), options.channel, &state), "reading the auto-tuning state");
        c.Check(c.api().GetAutoPIDProgress(c.handle(), options.channel, &percent), "reading the auto-tuning progress");
        progress.Show(Bar(percent));
        // 100 percent alone is not enough: while the state is still kTuneRunning the loop goes on
        // polling.
        if (state == kTuneDone || (state != kTuneRunning && percent >= 100)) return;
        // Leaves by exception each time. The progress line is closed before StopTuning, so that an
        // error from there does not land on the same line either.
        auto stop = [&](const std::string& why, bool abort) {
            progress.End();
            if (abort) StopTuning(c, options.channel);
            throw ToolError(why);
        };
        // A tuning that failed or was aborted has ended by itself, hence no stop command for these
        // two; the interrupt and the time-out below find it still going and send one.
        if (state == kTuneFailed) stop("auto-tuning failed (is the channel enabled? try --enable)", false);
        if (state == kTuneAborted) stop("auto-tuning was stopped", false);
        if (Interrupted()) stop("interrupted: auto-tuning of channel " + std::to_string(options.channel) + " stopped", true);
        if (clock.Seconds() > options.timeoutSeconds)
            stop("auto-tuning did not finish in " + FormatNumber(options.timeoutSeconds) + " s; it was stopped", true);
        SleepSeconds(options.intervalSeconds);
    }
}

std::string WaitLine(int channel, float actual, float target, double stable) {
    return "channel " + std::to_string(channel) + ": actual " + Fixed(actual, 2) + " " + kDegrees + ", target " +
           Fixed(target, 1) + " " + kDegrees + ", stable for " + Fixed(stable, 1) + " s";
}

// Everything that can be refused is checked before the target is written, so a channel that is off
// or a target outside the limits leaves the controller's setting as it was.
void PrepareWait(const rz740::Controller& c, const WaitOptions& options) {
    int status = 0;
    c.Check(c.api().GetStatus(c.handle(), &status), "reading the status");
    if (!ChannelEnabled(status, options.channel))
        throw UsageError("channel " + std::to_string(options.channel) +
                         " is off, so it will not reach its target; turn it on with: rz740ctl set enable 1 --channel " +
                         std::to_string(options.channel));
    if (!options.target) return;
    int low = 0, high = 0;
    c.Check(c.api().GetMinTemperature(c.handle(), options.channel, &low), "reading the minimum temperature");
    c.Check(c.api().GetMaxTemperature(c.handle(), options.channel, &high), "reading the maximum temperature");
    // Both limits are allowed values: with limits 10 to 200, 200 passes and 200.5 is refused.
    if (*options.target < low || *options.target > high)
        throw UsageError("--target " + FormatNumber(*options.target) + " " + kDegrees + " is outside the limits " +
                         std::to_string(low) + " to " + std::to_string(high) + " " + kDegrees);
    c.Check(c.api().SetTargetTemperature(c.handle(), options.channel, static_cast<float>(*options.target)),
            "setting the target temperature");
}

} // namespace

void DeclareWait(Command& command) {
    WaitOptions& wait = waitOptions;
    command.Channel(wait.channel);
    // The literal is split before "C" because C is a hex digit and would otherwise be read as part
    // of the \xB0 escape. The range here is a coarse one; PrepareWait compares with the
    // controller's own limits.
    command.Option("--target", waitTarget, "set this target (\xC2\xB0" "C) first")
        .Within(-273, 1000, "\xC2\xB0" "C");
    command.Option("--tolerance", wait.tolerance, "\xC2\xB0" "C").Within(0, 100, "\xC2\xB0" "C").ShowDefault();
    command.Option("--hold", wait.holdSeconds, "seconds within the tolerance").Within(0, 86400, "s").ShowDefault();
    command.Option("--timeout", wait.timeoutSeconds, "seconds").Within(0, 604800, "s").ShowDefault();
    command.Option("--interval", wait.intervalSeconds, "seconds between readings")
        .Within(0.01, 3600, "s").ShowDefault();
}

void DeclareAutotune(Command& command) {
    AutotuneOptions& autotune = autotuneOptions;
    command.Channel(autotune.channel);
    command.Flag("--enable", autotune.enable, "enable the channel's output first");
    command.Flag("--apply", autotune.apply, "apply the result when done");
    command.Flag("--abort", autotune.abort, "stop a running auto-tuning, nothing else");
    command.Option("--timeout", autotune.timeoutSeconds, "seconds; then the tuning is stopped")
        .Within(0, 604800, "s").ShowDefault();
}

// Polls until the reading has stayed within the tolerance for the hold time. Success is tested
// before the interrupt and the time-out, so a hold completed in the same round still returns 0.
int RunWait(CommonOptions& common, const Command& command, std::ostream& out) {
    WaitOptions& options = waitOptions;
    if (command.Given("--target")) options.target = waitTarget;
    // Declared before the controller so that it is destroyed after it.
    auto library = LoadLibrary(common.library);
    rz740::Controller c = OpenController(*library, common.device, common.baudRate, common.timeoutSeconds);
    PrepareWait(c, options);
    Stopwatch clock;
    Progress progress(out, common.terminal);
    // -1 in withinSince means the last reading was outside. lastLine starts one period in the
    // past, so the first reading is printed at once on a pipe too.
    double withinSince = -1, lastLine = -kPlainLineEvery; // when the reading last came within the tolerance
    while (true) {
        float actual = 0, target = 0;
        c.Check(c.api().GetActualTemperature(c.handle(), options.channel, &actual), "reading the actual temperature");
        // Read anew each round, so the wait follows the target the controller holds, even if it
        // changes meanwhile.
        c.Check(c.api().GetTargetTemperature(c.handle(), options.channel, &target), "reading the target temperature");
        double now = clock.Seconds();
        bool within = std::fabs(static_cast<double>(actual) - target) <= options.tolerance;
        // Keeps the time of the first reading of an unbroken run; one reading outside starts it
        // over. Within at 3.0 and 3.2, outside at 3.4 and back at 3.6 leaves 3.6, so a 2 s hold
        // ends at 5.6 at the earliest.
        withinSince = within ? (withinSince < 0 ? now : withinSince) : -1;
        double stable = within ? now - withinSince : 0;
        if (common.terminal || now - lastLine >= kPlainLineEvery) {
            progress.Show(WaitLine(options.channel, actual, target, stable));
            lastLine = now;
        }
        // within is needed beside the time: with --hold 0 a reading outside has stable 0 and would
        // pass as well.
        if (within && stable >= options.holdSeconds) {
            progress.End();
            out << "channel " << options.channel << " reached " << Fixed(target, 1) << " " << kDegrees << " (actual "
                << Fixed(actual, 2) << " " << kDegrees << ") after " << Fixed(now, 1) << " s\n";
            return 0;
        }
        if (Interrupted()) throw ToolError("interrupted: channel " + std::to_string(options.channel) + " at " +
                                           Fixed(actual, 2) + " " + kDegrees + ", target " + Fixed(target, 1));
        // With --timeout 0 exactly one round is made: it either succeeds or ends here.
        if (now >= options.timeoutSeconds)
            throw ToolError("timed out after " + FormatNumber(options.timeoutSeconds) + " s: channel " +
                            std::to_string(options.channel) + " at " + Fixed(actual, 2) + " " + kDegrees +
                            ", target " + Fixed(target, 1) + " " + kDegrees);
        SleepSeconds(options.intervalSeconds);
    }
}

int RunAutotune(CommonOptions& common, const Command&, std::ostream& out) {
    const AutotuneOptions& options = autotuneOptions;
    auto library = LoadLibrary(common.library);
    rz740::Controller c = OpenController(*library, common.device, common.baudRate, common.timeoutSeconds);
    if (options.abort) {
        int state = 0;
        c.Check(c.api().GetAutoPIDState(c.handle(), options.channel, &state), "reading the auto-tuning state");
        // Asking first lets a channel with nothing to stop end with exit code 0 and no command
        // sent.
        if (state != kTuneRunning) {
            out << "no auto-tuning was running on channel " << options.channel << "\n";
            return 0;
        }
        StopTuning(c, options.channel);
        out << "auto-tuning of channel " << options.channel << " stopped\n";
        return 0;
    }
    // Has to come before the start: a channel that is off is the likely cause that FollowAutotune
    // names for a failed tuning.
    if (options.enable) c.Check(c.api().EnableChannel(c.handle(), options.channel, 1), "enabling the channel");
    c.Check(c.api().SetAutoPIDCtrl(c.handle(), options.channel, 1), "starting auto-tuning");
    out << "auto-tuning channel " << options.channel << "\n";
    // Returns only when the tuning is done and throws otherwise, so the result below is not read
    // from an unfinished one.
    FollowAutotune(c, options, common.terminal, out);
    float p = 0, i = 0, d = 0;
    int period = 0;
    c.Check(c.api().GetAutoPIDResult(c.handle(), options.channel, &p, &i, &d, &period), "reading the auto-tuning result");
    out << "result   " << TupleText(p, i, d, period) << "\n";
    if (!options.apply) return 0;
    c.Check(c.api().ApplyAutoPIDResult(c.handle(), options.channel, 1), "applying the auto-tuning result");
    // Overwrites the tuning result with the parameters read back, so the "applied" line shows what
    // the controller now holds.
    c.Check(c.api().GetPIDParameter(c.handle(), options.channel, &p, &i, &d, &period), "reading the PID parameters");
    out << "applied  " << TupleText(p, i, d, period) << "\n";
    return 0;
}

} // namespace rz740ctl
