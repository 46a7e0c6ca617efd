// What the verbs' declarations of their options share: bounded numbers and the channel option.
#pragma once

#include <CLI/CLI.hpp>

namespace rz740ctl {

// A number of seconds (or degrees) within bounds; NaN, infinities and text are refused with a short message.
CLI::Validator Bounded(double low, double high, const char* unit);

// --channel/-c, 1 or 2.
CLI::Option* AddChannel(CLI::App& command, int& channel);

} // namespace rz740ctl
