// The one way rz740ctl reports a failure: a message for one line on standard
// error and the exit code of the run.
#pragma once

#include <stdexcept>
#include <string>

namespace rz740ctl {

// Exit codes of rz740ctl.
constexpr int kExitDone = 0;
constexpr int kExitFailure = 1;      // the controller or the library failed, or a goal was not reached in time
constexpr int kExitUsage = 2;        // the command line cannot be carried out as written
constexpr int kExitNoController = 3; // no such controller (or none at all)

class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message, int exitCode = kExitFailure)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

// A usage error: exit code 2.
inline ToolError UsageError(const std::string& message) { return ToolError(message, kExitUsage); }

} // namespace rz740ctl
