// rz740ctl wait and rz740ctl autotune: loops that poll until something is reached.
#include <algorithm>
#include <cmath>

#include "commands.h"
#include "devices.h"
#include "parameters.h"
#include "readings.h"
#include "tool_error.h"

namespace rz740ctl {

namespace {

// Auto-tuning states as the controller reports them.
constexpr int kTuneRunning = 1;
constexpr int kTuneDone = 2;
constexpr int kTuneAborted = 3;
constexpr int kTuneFailed = 4;
constexpr int kBarWidth = 40;

std::string Bar(int progress) {
    int filled = std::clamp(progress, 0, 100) * kBarWidth / 100;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " + std::to_string(progress) + "%";
}

std::string TupleText(float p, float i, float d, int period) {
    return "P " + FormatValue({ValueType::Float, 0, p}) + "  I " + FormatValue({ValueType::Float, 0, i}) + "  D " +
           FormatValue({ValueType::Float, 0, d}) + "  period " + std::to_string(period) + " ms";
}

// Polls the auto-tuning until it is done; throws when it stops otherwise.
void FollowAutotune(const OpenController& c, const AutotuneOptions& options, std::ostream& out) {
    Stopwatch clock;
    int shown = -1;
    while (true) {
        int state = 0, progress = 0;
        Check(c.api().GetAutoPIDState(c.handle(), options.channel, &state), "GetAutoPIDState");
        Check(c.api().GetAutoPIDProgress(c.handle(), options.channel, &progress), "GetAutoPIDProgress");
        if (progress != shown) out << "\r" << Bar(progress) << std::flush;
        shown = progress;
        if (state == kTuneDone || (state != kTuneRunning && progress >= 100)) break;
        // The bar's line ends before the error line.
        auto stop = [&](const std::string& why, int code) { out << std::endl; throw ToolError(why, code); };
        if (state == kTuneFailed) stop("auto-tuning failed (is the channel enabled? try --enable)", kExitFailure);
        if (state == kTuneAborted) stop("auto-tuning was stopped", kExitFailure);
        if (clock.Seconds() > options.timeoutSeconds)
            stop("auto-tuning did not finish in " + Fixed(options.timeoutSeconds, 0) + " s", kExitTimedOut);
        SleepSeconds(options.intervalSeconds);
    }
    out << "\n";
}

} // namespace

int RunWait(const CommonOptions& common, const WaitOptions& options, std::ostream& out) {
    auto library = Library::Load(common.library);
    OpenController c(library->api(), common.device, common.baudRate, common.timeoutSeconds);
    Stopwatch clock;
    double withinSince = -1; // when the reading last came within the tolerance
    while (true) {
        float actual = 0, target = 0;
        Check(c.api().GetActualTemperature(c.handle(), options.channel, &actual), "GetActualTemperature");
        Check(c.api().GetTargetTemperature(c.handle(), options.channel, &target), "GetTargetTemperature");
        double now = clock.Seconds();
        bool within = std::fabs(static_cast<double>(actual) - target) <= options.tolerance;
        withinSince = within ? (withinSince < 0 ? now : withinSince) : -1;
        if (within && now - withinSince >= options.holdSeconds) {
            out << "channel " << options.channel << " reached " << Fixed(target, 1) << " degC (actual "
                << Fixed(actual, 2) << ") after " << Fixed(now, 1) << " s\n";
            return 0;
        }
        if (now >= options.timeoutSeconds)
            throw ToolError("timed out after " + Fixed(options.timeoutSeconds, 1) + " s: channel " +
                                std::to_string(options.channel) + " at " + Fixed(actual, 2) + " degC, target " +
                                Fixed(target, 1),
                            kExitTimedOut);
        SleepSeconds(options.intervalSeconds);
    }
}

int RunAutotune(const CommonOptions& common, const AutotuneOptions& options, std::ostream& out) {
    auto library = Library::Load(common.library);
    OpenController c(library->api(), common.device, common.baudRate, common.timeoutSeconds);
    if (options.enable) Check(c.api().EnableChannel(c.handle(), options.channel, 1), "EnableChannel");
    Check(c.api().SetAutoPIDCtrl(c.handle(), options.channel, 1), "starting auto-tuning");
    out << "auto-tuning channel " << options.channel << "\n";
    FollowAutotune(c, options, out);
    float p = 0, i = 0, d = 0;
    int period = 0;
    Check(c.api().GetAutoPIDResult(c.handle(), options.channel, &p, &i, &d, &period), "GetAutoPIDResult");
    out << "result   " << TupleText(p, i, d, period) << "\n";
    if (!options.apply) return 0;
    Check(c.api().ApplyAutoPIDResult(c.handle(), options.channel, 1), "applying the auto-tuning result");
    Check(c.api().GetPIDParameter(c.handle(), options.channel, &p, &i, &d, &period), "GetPIDParameter");
    out << "applied  " << TupleText(p, i, d, period) << "\n";
    return 0;
}

} // namespace rz740ctl
