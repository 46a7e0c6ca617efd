// The one way rz740ctl reports a failure: a message for one line on standard
// error and the exit code of the run.
#pragma once

#include <stdexcept>
#include <string>

namespace rz740ctl {

constexpr int kExitFailure = 1;
constexpr int kExitTimedOut = 2; // wait: the target was not reached in time

class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message, int exitCode = kExitFailure)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

} // namespace rz740ctl
