// The controller model: the state of both channels and of the device, the
// plant that moves each channel's temperature, and auto-tuning. It keeps its
// settings in the integer units that the library sends (TSET in tenths of a
// degree, CMAX in milliamperes, KP in hundredths, ...) and runs on a time that
// the caller supplies, so it is fully deterministic.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "rz740/client/codes.h"

namespace rz740::emu {

// The widest settings that the programs and benches accept: beyond these a
// model is no longer a controller (readings of 1e300 degrees, a day per call).
constexpr double kMaxSpeed = 1e6;
constexpr double kMaxNoiseAmplitude = 100.0;  // degrees
constexpr double kMaxAutotuneSeconds = 1e6;   // model seconds

// What a model is built with.
struct ControllerOptions {
    std::string serialNumber = "EMU00001";
    std::string firmware = "1.0.0";
    double speed = 1.0;            // model milliseconds per caller millisecond
    std::uint32_t seed = 1;        // sensor noise generator
    double noiseAmplitude = 0.02;  // sensor noise, uniform within +-amplitude degrees
    double ambient = 25.0;         // degrees C; a disabled channel drifts towards it
    std::int64_t autotuneMs = 60000; // model time one auto-tuning run takes
};

// The controller's codes are the client's (rz740/client/codes.h), where the
// front ends take them from too; here under the names the model uses.

// Auto-tuning states, as APIDnST? answers them.
enum AutotuneState : int {
    kTuneIdle = codes::kTuneIdle,       // never started since power-up or factory reload
    kTuneRunning = codes::kTuneRunning, // APIDnPGS? rises from 0 to 100
    kTuneDone = codes::kTuneDone,       // a result waits in APIDnPAR?; APIDnAPP=1 applies it
    kTuneAborted = codes::kTuneAborted, // stopped by APIDnEN=0 before it finished
    kTuneFailed = codes::kTuneFailed,   // the channel was (or became) disabled
};

// Control modes (MODn).
enum ControlMode : int {
    kModeTemperature = codes::kModeTemperature, // closed loop on the target temperature
    kModeCurrent = codes::kModeCurrent,         // constant output current, CURRn= milliamperes
    kModeHeatOnly = codes::kModeHeatOnly,       // closed loop, output current never negative
    kModeCoolOnly = codes::kModeCoolOnly,       // closed loop, output current never positive
};

// Error word bits (ERR?). Channel n uses the bit shown for channel 1 shifted by n-1.
enum ErrorBits : int {
    kErrTemperatureRange1 = codes::kErrorOutOfRange1, // enabled channel outside TMIN..TMAX (live)
    kErrTemperatureRange2 = codes::kErrorOutOfRange2,
    kErrSensorOpen1 = codes::kErrorSensorOpen1,       // injected only
    kErrSensorOpen2 = codes::kErrorSensorOpen2,
    kErrOutputOpen1 = codes::kErrorOutputOpen1,       // injected only
    kErrOutputOpen2 = codes::kErrorOutputOpen2,
    kErrSupply = codes::kErrorSupply,                 // injected only
    kErrInternal = codes::kErrorInternal,             // injected only
};

// Warning word bits (WARN?), live; a fault may set further bits.
enum WarningBits : int {
    kWarnCurrentLimit1 = codes::kWarningCurrentLimit1,   // output current at its limit
    kWarnCurrentLimit2 = codes::kWarningCurrentLimit2,
    kWarnVoltageLimit1 = codes::kWarningVoltageLimit1,   // output voltage at VMAX
    kWarnVoltageLimit2 = codes::kWarningVoltageLimit2,
    kWarnTargetClamped1 = codes::kWarningTargetOutside1, // target outside TMIN..TMAX, the loop uses the nearer limit
    kWarnTargetClamped2 = codes::kWarningTargetOutside2,
};

// Status word bits (ST?).
enum StatusBits : int {
    kStEnabled1 = codes::kStatusEnabled1,
    kStEnabled2 = codes::kStatusEnabled2,
    kStStable1 = codes::kStatusStable1, // within 0.1 degrees of the target
    kStStable2 = codes::kStatusStable2,
    kStTuning1 = codes::kStatusTuning1,
    kStTuning2 = codes::kStatusTuning2,
    kStError = codes::kStatusError,     // ERR? is not 0
    kStWarning = codes::kStatusWarning, // WARN? is not 0
};

// Bits of a channel's own status member in the monitor report.
enum ChannelStatusBits : int {
    kChEnabled = codes::kChannelOn,
    kChStable = codes::kChannelStable,
    kChTuning = codes::kChannelTuning,
    kChResultReady = codes::kChannelResultReady,
};

// The settings of one channel, in the units that the library sends.
struct ChannelSettings {
    int targetTenths = 250;   // TSET: 0.1 degrees
    int maxTemperature = 80;  // TMAX: degrees
    int minTemperature = 0;   // TMIN: degrees
    int maxVoltageTenths = 80;  // VMAX: 0.1 V
    int maxCurrentMilli = 2000; // CMAX: mA (the library sends amperes x 1000)
    int currentSetMilli = 0;    // CURR=, CSET?: mA, used in constant-current mode
    int mode = kModeTemperature;  // MOD: 0..3
    int offsetTenths = 0;     // OFFSET: 0.1 degrees, added to the sensor reading
    int sensorType = 0;       // TYPE: 0..7
    int sensorParameter = 0;  // PARA: 0..4
    int ntcBeta = 3950;       // BETA
    int extBeta = 3950;       // EXTBETA
    int t0 = 25;              // T0CH: degrees
    int r0 = 10000;           // R0CH: ohms
    int hartA = 11;           // HARTA: 0.0001
    int hartB = 2;            // HARTB: 0.0001
    int hartC = 0;            // HARTC: 0.0001
    int trigger = 0;          // TRIG: 0..1
    int kpHundredths = 150;   // KP: 0.01
    int tiHundredths = 25;    // TI: 0.01
    int tdHundredths = 75;    // TD: 0.01
    int periodMs = 1000;      // PERIOD: ms
};

// A PID tuple in the library's units.
struct PidTuple {
    int kpHundredths = 0;
    int tiHundredths = 0;
    int tdHundredths = 0;
    int periodMs = 0;
};

// Auto-tuning of one channel.
struct Autotune {
    int state = kTuneIdle;
    int progress = 0;           // 0..100
    std::int64_t startedAt = 0; // model ms
    bool hasResult = false;
    PidTuple result;
};

// One channel: settings, what the plant is doing, auto-tuning.
struct ChannelState {
    ChannelSettings settings;
    int enabled = 0;            // EN=: the value sent; non-zero is on
    double temperature = 25.0;  // the measured temperature without noise, degrees
    double currentAmps = 0.0;   // output current, positive heats
    double voltage = 0.0;       // output voltage
    Autotune tune;
};

// Device-wide settings.
struct DeviceSettings {
    int channels = 0;  // CHANNELS: 0 independent, 1 channel 2 follows channel 1's target
    int brightness = 50; // BRIGHT
    int knob = 1;      // KB: 0..1
    int dark = 0;      // DARK: 0..1
    int quiet = 0;     // QUIET: 0..1
};

// Everything the model has become, apart from its options and the bits that
// faults inject: what a controller that lives on across processes keeps
// between two of them. The injected bits belong to whoever injects them (a
// bench), as the options do, so a restore leaves them as they are.
struct ControllerSnapshot {
    std::array<ChannelState, 2> channels{};
    DeviceSettings device;
    std::int64_t modelMs = 0;
    std::uint32_t noiseState = 1;
};

class Controller {
public:
    explicit Controller(ControllerOptions options = {});

    // Runs one command text (its trailing carriage return optional) at the
    // current model time: the whole reply, prompt included.
    std::string Execute(std::string_view command);

    // Advances the model to the caller's time now (ms). The first call only
    // fixes the origin; later calls add (now - last) x speed of model time.
    void AdvanceTo(std::int64_t now);
    // Advances the model by this much model time.
    void AdvanceModel(std::int64_t modelMs);
    std::int64_t ModelTime() const { return modelNow_; }

    // A new speed-up factor from now on (ignored unless above 0 and at most kMaxSpeed).
    void SetSpeed(double speed);
    const ControllerOptions& options() const { return options_; }

    ChannelState& channel(int n) { return channels_.at(static_cast<std::size_t>(n - 1)); }
    const ChannelState& channel(int n) const { return channels_.at(static_cast<std::size_t>(n - 1)); }
    DeviceSettings& device() { return device_; }
    const DeviceSettings& device() const { return device_; }

    // Bits that a fault adds to the error and warning words until cleared.
    void SetInjectedBits(int errorBits, int warningBits);
    int injectedErrorBits() const { return injectedErrors_; }
    int injectedWarningBits() const { return injectedWarnings_; }

    // Live words, as ST?, ERR? and WARN? answer them.
    int StatusWord() const;
    int ErrorWord() const;
    int WarningWord() const;
    int ChannelStatus(int n) const;

    // The measured temperature of a channel with sensor noise, as TACTn? reads it.
    double ReadTemperature(int n);
    // The effective target of channel n (CHANNELS=1 makes channel 2 follow channel 1).
    int TargetTenths(int n) const;

    ControllerSnapshot Snapshot() const;
    // Takes a snapshot over; the caller's clock starts again at its next time.
    void Restore(const ControllerSnapshot& snapshot);

    // Actions.
    void LoadFactory();
    void LoadDefaultPid(int n);
    void CopyChannelOneToTwo();
    void StartAutotune(int n);
    void StopAutotune(int n);
    void ApplyAutotune(int n);
    void Enable(int n, int value);
    // The tuple that auto-tuning produces for channel n.
    PidTuple TuneResult(int n) const;

private:
    void Step(double dtSeconds);
    void StepChannel(int n, double dtSeconds);
    void StepAutotune(int n);
    double CurrentLimit(int n) const;

    ControllerOptions options_;
    std::array<ChannelState, 2> channels_{};
    DeviceSettings device_;
    std::int64_t modelNow_ = 0;
    std::int64_t lastCallerNow_ = 0;
    std::int64_t callerElapsed_ = 0;   // caller time since the origin (or the last speed change)
    std::int64_t modelFromCaller_ = 0; // model time that callerElapsed_ has produced
    bool haveOrigin_ = false;
    std::uint32_t noiseState_;
    int injectedErrors_ = 0;
    int injectedWarnings_ = 0;
};

} // namespace rz740::emu
