// Scenarios for the emulator tests: a list of steps, each a command and the
// reply it must get, or a stretch of model time.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/controller.h"

namespace rz740::emu::test {

// A step: send `command` and expect `reply` (nullptr: any reply), or, when
// advanceMs is set, let that much model time pass.
struct Step {
    const char* command;
    const char* reply = nullptr;
    std::int64_t advanceMs = 0;
};

inline Step Send(const char* command, const char* reply = nullptr) { return Step{command, reply, 0}; }
inline Step Wait(std::int64_t modelMs) { return Step{nullptr, nullptr, modelMs}; }

// A controller without sensor noise, so that readings are exact.
inline ControllerOptions Quiet() {
    ControllerOptions o;
    o.noiseAmplitude = 0.0;
    return o;
}

inline void RunSteps(Controller& c, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (!s.command) {
            c.AdvanceModel(s.advanceMs);
            continue;
        }
        std::string reply = c.Execute(std::string(s.command) + "\r");
        if (s.reply) {
            EXPECT_EQ(reply, s.reply) << "step " << i << ": " << s.command;
        }
    }
}

} // namespace rz740::emu::test
