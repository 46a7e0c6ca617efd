/*
 * Simulates a two-channel temperature controller on model time. AdvanceTo turns the caller's clock
 * into model milliseconds; AdvanceModel integrates both channels in short steps, then updates any
 * running auto-tune. The status, error and warning words are worked out from the channel state at
 * each call, so apart from the injected bits nothing has to be cleared. Execute hands a command
 * text to RunCommand, which works on this object at the model time reached so far, so a caller
 * advances time first. Nothing here takes a lock.
 */
#include "emulator/controller.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "emulator/command_set.h"

namespace rz740::emu {

namespace {
// The plant of one channel: a thermo-electric element on a small mass.
constexpr double kDegreesPerAmpSecond = 2.0; // net heating rate per ampere
constexpr double kLoopAmpsPerDegree = 0.1;   // loop gain: a 5 s time constant
// Also sets the drift of a disabled channel: 0.02 x 2.0 = 0.04 of the distance to ambient per
// second, a 25 s time constant.
constexpr double kLossAmpsPerDegree = 0.02;  // the current that holds 1 degree above ambient
constexpr double kOhms = 1.2;                // element resistance
constexpr double kSeebeckVolts = 0.02;       // volts per degree above ambient
constexpr double kHardwareAmps = codes::kOutputStageMilliamps / 1000.0; // the output stage's own limits,
constexpr double kHardwareVolts = 24.0;                                   // whatever CMAX and VMAX say
constexpr double kColdest = -60.0;           // the element cannot move the mass beyond these
constexpr double kHottest = 250.0;
constexpr double kStepSeconds = 0.05;        // integration step of model time
constexpr std::int64_t kMaxPlantMs = 3600 * 1000; // longer jumps only settle further
constexpr double kStableBand = 0.1;          // degrees, for the stable bits
constexpr double kRangeSlack = 0.5;          // degrees outside TMIN..TMAX before the error bit

// What auto-tuning finds for each channel's plant (library units).
constexpr PidTuple kTuned[2] = {{320, 45, 80, 0}, {300, 50, 70, 0}};

int Bit(int channelOneBit, int n) { return channelOneBit << (n - 1); }
} // namespace

// The noise generator would stay at 0 for good, so a zero seed becomes 1. Reading options_ here
// relies on its being declared before noiseState_.
Controller::Controller(ControllerOptions options)
    : options_(std::move(options)), noiseState_(options_.seed ? options_.seed : 1u) {
    // Written as a negation so that a factor that is not a number is replaced too.
    if (!(options_.speed > 0)) options_.speed = 1.0;
    for (ChannelState& c : channels_) c.temperature = options_.ambient;
}

std::string Controller::Execute(std::string_view command) { return RunCommand(*this, command); }

// ---- time ----------------------------------------------------------------------

void Controller::AdvanceTo(std::int64_t now) {
    // The first call, or a clock that ran backwards, only moves the origin: no model time passes
    // and the totals stay as they are.
    if (!haveOrigin_ || now < lastCallerNow_) {
        haveOrigin_ = true;
        lastCallerNow_ = now;
        return;
    }
    // Unsigned, so that a jump across the whole range of the clock cannot wrap.
    std::uint64_t step = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(lastCallerNow_);
    // The total saturates at INT64_MAX instead of overflowing.
    std::uint64_t room = static_cast<std::uint64_t>(INT64_MAX - callerElapsed_);
    callerElapsed_ = step > room ? INT64_MAX : callerElapsed_ + static_cast<std::int64_t>(step);
    lastCallerNow_ = now;
    // From the total, so that slow factors lose no fractions on the way.
    double want = std::floor(static_cast<double>(callerElapsed_) * options_.speed + 1e-6);
    // The ceiling lies below 2^53, where a double still holds every whole millisecond, and keeps
    // the cast below in range.
    if (!(want < 9.0e15)) want = 9.0e15; // also a factor that is not a number
    std::int64_t due = static_cast<std::int64_t>(want);
    // Only the growth of the total is run. At speed 0.3 and calls 1 ms apart the totals are 0.3,
    // 0.6, 0.9 and 1.2, so the fourth call advances 1 ms.
    AdvanceModel(due - modelFromCaller_);
    modelFromCaller_ = due;
}

ControllerSnapshot Controller::Snapshot() const {
    return ControllerSnapshot{channels_, device_, modelNow_, noiseState_};
}

void Controller::Restore(const ControllerSnapshot& snapshot) {
    channels_ = snapshot.channels;
    device_ = snapshot.device;
    modelNow_ = snapshot.modelMs;
    noiseState_ = snapshot.noiseState ? snapshot.noiseState : 1u; // the generator never leaves 0
    // The next AdvanceTo sets a new origin. Both totals go to 0 together, or their difference
    // would turn into a jump of model time.
    haveOrigin_ = false;
    callerElapsed_ = 0;
    modelFromCaller_ = 0;
}

void Controller::SetSpeed(double speed) {
    if (!(speed > 0 && speed <= kMaxSpeed)) return;
    options_.speed = speed;
    // Kept totals would be multiplied afresh: 10000 ms run at speed 1 would become 20000 at speed
    // 2 and jump 10 s. Caller time since the last AdvanceTo is not yet counted and runs at the new
    // factor.
    callerElapsed_ = 0; // the new factor counts from here
    modelFromCaller_ = 0;
}

void Controller::AdvanceModel(std::int64_t modelMs) {
    if (modelMs <= 0) return;
    // At most an hour is integrated, about 72000 steps, while the clock below still gets the full
    // jump. A 120 ms advance takes steps of 0.05, 0.05 and 0.02 s.
    double plantSeconds = static_cast<double>(std::min(modelMs, kMaxPlantMs)) / 1000.0;
    while (plantSeconds > 1e-9) {
        double dt = std::min(plantSeconds, kStepSeconds);
        Step(dt);
        plantSeconds -= dt;
    }
    // The clock moves before auto-tuning looks at it, so a run that ends within this advance is
    // finished by this call.
    modelNow_ += modelMs;
    StepAutotune(1);
    StepAutotune(2);
}

void Controller::Step(double dt) {
    StepChannel(1, dt);
    StepChannel(2, dt);
}

// The factory settings give 2 A from CMAX and 8 V / 1.2 = 6.7 A from VMAX, so 2 A holds. The
// result is never negative, which the clamp in StepChannel needs.
double Controller::CurrentLimit(int n) const {
    const ChannelSettings& s = channel(n).settings;
    double byCurrent = std::min(s.maxCurrentMilli / 1000.0, kHardwareAmps);
    double byVoltage = std::min(s.maxVoltageTenths / 10.0, kHardwareVolts) / kOhms;
    return std::max(0.0, std::min(byCurrent, byVoltage));
}

int Controller::TargetTenths(int n) const {
    // Only the target is shared; channel 2 keeps its own limits, mode and enable.
    if (n == 2 && device_.channels == 1) return channel(1).settings.targetTenths;
    return channel(n).settings.targetTenths;
}

// One integration step: the loop picks a current within its limits, and the
// temperature moves by what that current delivers beyond the losses.
void Controller::StepChannel(int n, double dt) {
    ChannelState& c = channel(n);
    const ChannelSettings& s = c.settings;
    double offset = s.offsetTenths / 10.0;
    double measured = c.temperature + offset;
    double loss = (c.temperature - options_.ambient) * kLossAmpsPerDegree;
    // Ordered here because TMIN may be set above TMAX, and std::clamp requires its lower bound
    // first.
    double lo = std::min(s.minTemperature, s.maxTemperature);
    double hi = std::max(s.minTemperature, s.maxTemperature);
    double amps = 0.0;
    if (c.enabled) {
        double target = std::clamp(TargetTenths(n) / 10.0, lo, hi);
        // Adding the loss lets the loop settle on the target without a lasting error. At 35
        // degrees, ambient 25 and target 45, it asks for 0.1 x 10 + 0.2 = 1.2 A. The PID settings
        // play no part.
        amps = s.mode == kModeCurrent ? s.currentSetMilli / 1000.0
                                      : kLoopAmpsPerDegree * (target - measured) + loss;
        double limit = CurrentLimit(n);
        amps = std::clamp(amps, s.mode == kModeHeatOnly ? 0.0 : -limit, s.mode == kModeCoolOnly ? 0.0 : limit);
    }
    // With the output off amps is 0, so the loss alone pulls towards ambient. The bounds below
    // take the offset off because TMIN and TMAX apply to the reading, and they stretch to the
    // present temperature so that a channel already outside is not snapped back.
    double next = c.temperature + (amps - loss) * kDegreesPerAmpSecond * dt;
    // An enabled output never drives the reading further out of TMIN..TMAX.
    if (c.enabled) next = std::clamp(next, std::min(c.temperature, lo - offset), std::max(c.temperature, hi - offset));
    c.temperature = std::clamp(next, kColdest, kHottest);
    c.currentAmps = amps;
    c.voltage = amps * kOhms + (c.temperature - options_.ambient) * kSeebeckVolts;
}

// ---- readings ------------------------------------------------------------------

double Controller::ReadTemperature(int n) {
    // xorshift32: the same seed gives the same noise on every platform.
    noiseState_ ^= noiseState_ << 13;
    noiseState_ ^= noiseState_ >> 17;
    noiseState_ ^= noiseState_ << 5;
    // Each reading moves the generator on, so the number of readings is part of what makes a run
    // repeatable, and snapshots carry the state. The noise lies between minus and plus the
    // amplitude.
    double unit = static_cast<double>(noiseState_) / 4294967296.0;
    const ChannelState& c = channel(n);
    return c.temperature + c.settings.offsetTenths / 10.0 + options_.noiseAmplitude * (2.0 * unit - 1.0);
}

int Controller::ChannelStatus(int n) const {
    const ChannelState& c = channel(n);
    double measured = c.temperature + c.settings.offsetTenths / 10.0;
    int bits = 0;
    if (c.enabled) bits |= kChEnabled;
    // Compares with the target as set, not as clamped: a target of 90 held at a TMAX of 80 is 10
    // degrees off and not stable.
    if (c.enabled && std::fabs(measured - TargetTenths(n) / 10.0) <= kStableBand) bits |= kChStable;
    if (c.tune.state == kTuneRunning) bits |= kChTuning;
    if (c.tune.hasResult) bits |= kChResultReady;
    return bits;
}

int Controller::StatusWord() const {
    int word = 0;
    for (int n = 1; n <= 2; ++n) {
        int ch = ChannelStatus(n);
        if (ch & kChEnabled) word |= Bit(kStEnabled1, n);
        if (ch & kChStable) word |= Bit(kStStable1, n);
        if (ch & kChTuning) word |= Bit(kStTuning1, n);
    }
    if (ErrorWord()) word |= kStError;
    if (WarningWord()) word |= kStWarning;
    return word;
}

int Controller::ErrorWord() const {
    int word = injectedErrors_;
    for (int n = 1; n <= 2; ++n) {
        const ChannelState& c = channel(n);
        const ChannelSettings& s = c.settings;
        double measured = c.temperature + s.offsetTenths / 10.0;
        double lo = std::min(s.minTemperature, s.maxTemperature) - kRangeSlack;
        double hi = std::max(s.minTemperature, s.maxTemperature) + kRangeSlack;
        // With limits 0 and 80 the bit appears below -0.5 or above 80.5, and goes once the reading
        // returns or the channel is disabled.
        if (c.enabled && (measured < lo || measured > hi)) word |= Bit(kErrTemperatureRange1, n);
    }
    return word;
}

int Controller::WarningWord() const {
    int word = injectedWarnings_;
    for (int n = 1; n <= 2; ++n) {
        const ChannelState& c = channel(n);
        const ChannelSettings& s = c.settings;
        double limit = CurrentLimit(n);
        // The factor absorbs rounding: a 2 A limit counts as reached from 1.998 A. A limit of 0
        // sets the bit whenever the channel is enabled.
        if (c.enabled && std::fabs(c.currentAmps) >= limit * 0.999) word |= Bit(kWarnCurrentLimit1, n);
        if (c.enabled && std::fabs(c.voltage) >= s.maxVoltageTenths / 10.0 * 0.999) word |= Bit(kWarnVoltageLimit1, n);
        int target = TargetTenths(n);
        int lo = std::min(s.minTemperature, s.maxTemperature), hi = std::max(s.minTemperature, s.maxTemperature);
        // Needs no enabled channel. The long long factor keeps large limits from overflowing when
        // turned into tenths.
        if (target < lo * 10LL || target > hi * 10LL) word |= Bit(kWarnTargetClamped1, n);
    }
    return word;
}

void Controller::SetInjectedBits(int errorBits, int warningBits) {
    injectedErrors_ = errorBits;
    injectedWarnings_ = warningBits;
}

// ---- actions -------------------------------------------------------------------

void Controller::LoadFactory() {
    // Temperature, model time, noise state and injected bits survive a factory reload.
    for (ChannelState& c : channels_) {
        c.settings = ChannelSettings{};
        c.enabled = 0;
        c.tune = Autotune{};
    }
    device_ = DeviceSettings{};
}

void Controller::LoadDefaultPid(int n) {
    ChannelSettings& s = channel(n).settings;
    const ChannelSettings factory;
    s.kpHundredths = factory.kpHundredths;
    s.tiHundredths = factory.tiHundredths;
    s.tdHundredths = factory.tdHundredths;
    s.periodMs = factory.periodMs;
}

// Copies the whole settings block, sensor and offset included, but not the enable, temperature or
// auto-tuning state.
void Controller::CopyChannelOneToTwo() { channel(2).settings = channel(1).settings; }

void Controller::Enable(int n, int value) {
    ChannelState& c = channel(n);
    c.enabled = value;
    // A run cannot go on without output, so switching off ends it as failed; a finished result
    // stays available.
    if (!value && c.tune.state == kTuneRunning) c.tune.state = kTuneFailed;
}

void Controller::StartAutotune(int n) {
    Autotune& t = channel(n).tune;
    // A second start leaves the running one and its start time alone. Any other start drops the
    // earlier result, even when the channel is disabled and the run fails at once.
    if (t.state == kTuneRunning) return;
    t.progress = 0;
    t.hasResult = false;
    t.result = PidTuple{};
    t.startedAt = modelNow_;
    t.state = channel(n).enabled ? kTuneRunning : kTuneFailed;
}

void Controller::StopAutotune(int n) {
    Autotune& t = channel(n).tune;
    if (t.state == kTuneRunning) t.state = kTuneAborted;
}

void Controller::ApplyAutotune(int n) {
    ChannelState& c = channel(n);
    // The result is not used up and can be applied again.
    if (!c.tune.hasResult) return;
    c.settings.kpHundredths = c.tune.result.kpHundredths;
    c.settings.tiHundredths = c.tune.result.tiHundredths;
    c.settings.tdHundredths = c.tune.result.tdHundredths;
    c.settings.periodMs = c.tune.result.periodMs;
}

PidTuple Controller::TuneResult(int n) const {
    // n must be 1 or 2, as it indexes the table directly. The table's period of 0 is replaced by
    // the channel's own.
    PidTuple tuple = kTuned[n - 1];
    tuple.periodMs = channel(n).settings.periodMs;
    return tuple;
}

void Controller::StepAutotune(int n) {
    Autotune& t = channel(n).tune;
    if (t.state != kTuneRunning) return;
    std::int64_t elapsed = modelNow_ - t.startedAt;
    // At least 1, so that the division below never meets 0.
    std::int64_t duration = std::max<std::int64_t>(options_.autotuneMs, 1);
    // Elapsed time is cut to the duration before multiplying, so progress stops at 100: 15000 of
    // 60000 ms gives 25.
    t.progress = static_cast<int>(std::min(elapsed, duration) * 100 / duration);
    if (elapsed < duration) return;
    t.state = kTuneDone;
    t.hasResult = true;
    t.result = TuneResult(n);
}

} // namespace rz740::emu
