// The shared steps of the 71 parameter exports: the handle check, the
// argument checks, the choice of command by channel, the conversion of a
// float argument, and one Instrument operation. Each export is one row of
// parameter_exports.cpp handing its data to one of these helpers; all of
// them refuse with -1 before anything is sent and never throw.
#pragma once

#include <cstdint>

#include "RZ740COMMANDLIB_win32.h"

namespace rz740 {

// The command of a row for channel 1 and channel 2. A device-wide row uses
// one command for both and is called with kWholeDevice as its channel.
struct CommandChoice {
    std::int32_t channel1;
    std::int32_t channel2;
};
constexpr int kWholeDevice = 1;
constexpr CommandChoice DeviceWide(std::int32_t id) { return {id, id}; }
constexpr CommandChoice PerChannel(std::int32_t one, std::int32_t two) { return {one, two}; }

// The integer values a setter accepts: 0 to max read as unsigned (so any
// negative value fails), or any value.
struct Accepts {
    std::uint32_t max;
};
constexpr Accepts UpTo(std::uint32_t max) { return {max}; }
constexpr Accepts kAnyValue{UINT32_MAX};

// How a float argument becomes the integer sent: multiplied by factor in
// single precision and rounded with halves away from zero, or truncated
// toward zero.
struct Conversion {
    bool truncate;
    float factor;
};
constexpr Conversion Scaled(float factor) { return {false, factor}; }
constexpr Conversion kTruncated{true, 1.0f};

// The integer that conversion makes of value; false (nothing to send) when
// value is NaN or infinite or the result does not fit 32 signed bits.
bool ConvertArgument(Conversion conversion, float value, std::int32_t& sent);

int GetIntValue(int handle, CommandChoice ids, int channel, int* value) noexcept;
int GetFloatValue(int handle, CommandChoice ids, int channel, float* value) noexcept;
int SetIntValue(int handle, CommandChoice ids, int channel, Accepts accepts, std::int32_t value) noexcept;
int SetFloatValue(int handle, CommandChoice ids, int channel, Conversion conversion, float value) noexcept;
int ExecuteCommand(int handle, CommandChoice ids, int channel) noexcept;
int GetPIDTupleValues(int handle, CommandChoice ids, int channel, float* p, float* i, float* d,
                      int* period) noexcept;
// MONITOR? split into two records; both untouched unless the reply has 22 fields.
int GetMonitorValues(int handle, MonitorRecord* channel1, MonitorRecord* channel2) noexcept;

} // namespace rz740
