// The controller's codes: the bits of its status, error and warning words and
// of a channel's status member of the monitor record, its control modes and
// auto-tuning states, and the output stage's current. Values only: their names
// and texts are the quantity model's (quantities.cpp). This header depends on
// nothing, so that the emulator, which plays the controller, takes its codes
// from here too.
#pragma once

namespace rz740::codes {

// Channel n's bit of a word whose channel 1 bit is `channelOne` (n is 1 or 2).
constexpr int ChannelBit(int channelOne, int channel) { return channelOne << (channel - 1); }

// The status word (GetStatus).
constexpr int kStatusEnabled1 = 1 << 0; // the output is on
constexpr int kStatusEnabled2 = 1 << 1;
constexpr int kStatusStable1 = 1 << 2;  // enabled and within 0.1 degC of its target
constexpr int kStatusStable2 = 1 << 3;
constexpr int kStatusTuning1 = 1 << 4;  // auto-tuning runs
constexpr int kStatusTuning2 = 1 << 5;
constexpr int kStatusError = 1 << 6;    // the error word is not 0
constexpr int kStatusWarning = 1 << 7;  // the warning word is not 0

// The error word (GetErrorMessage).
constexpr int kErrorOutOfRange1 = 1 << 0;  // enabled and more than 0.5 degC outside its temperature limits
constexpr int kErrorOutOfRange2 = 1 << 1;
constexpr int kErrorSensorOpen1 = 1 << 2;
constexpr int kErrorSensorOpen2 = 1 << 3;
constexpr int kErrorOutputOpen1 = 1 << 4;
constexpr int kErrorOutputOpen2 = 1 << 5;
constexpr int kErrorSupply = 1 << 6;
constexpr int kErrorInternal = 1 << 7;

// The warning word (GetWarningMessage).
constexpr int kWarningCurrentLimit1 = 1 << 0;  // the output current is at its limit
constexpr int kWarningCurrentLimit2 = 1 << 1;
constexpr int kWarningVoltageLimit1 = 1 << 2;  // the output voltage is at its limit
constexpr int kWarningVoltageLimit2 = 1 << 3;
constexpr int kWarningTargetOutside1 = 1 << 4; // the target is outside the temperature limits; the nearer one is used
constexpr int kWarningTargetOutside2 = 1 << 5;

// A channel's status member of the monitor record (value9).
constexpr int kChannelOn = 1 << 0;
constexpr int kChannelStable = 1 << 1;
constexpr int kChannelTuning = 1 << 2;
constexpr int kChannelResultReady = 1 << 3; // an auto-tuning result waits to be applied

// Control modes (SetMode, GetMode).
constexpr int kModeTemperature = 0; // closed loop on the target temperature
constexpr int kModeCurrent = 1;     // the constant output current set by SetOutputCurrent
constexpr int kModeHeatOnly = 2;    // closed loop, the output current never negative
constexpr int kModeCoolOnly = 3;    // closed loop, the output current never positive

// Auto-tuning states (GetAutoPIDState).
constexpr int kTuneIdle = 0;    // not started since power-up or a factory reload
constexpr int kTuneRunning = 1; // the progress rises from 0 to 100
constexpr int kTuneDone = 2;    // a result waits (GetAutoPIDResult); ApplyAutoPIDResult applies it
constexpr int kTuneAborted = 3; // stopped before it finished
constexpr int kTuneFailed = 4;  // the channel was disabled at the start or during the run

// The output stage's current, whatever the current limit says: a current
// limit above it cannot be reached.
constexpr int kOutputStageMilliamps = 5000;

} // namespace rz740::codes
