// What rz740ctl needs from the host system, one unit per platform
// (host_posix.cpp, host_win32.cpp; the build picks one).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "device_node.h"

#include "rz740/client/host.h"

namespace rz740ctl {

// From the client's host calls.
using rz740::client::GetEnvironment;
using rz740::client::PathSeparator;

// The directory that holds the running executable ("" when unknown), without a trailing separator.
std::string ExecutableDirectory();

// Sets an environment variable of this process (for the simulated library's bench).
void SetEnvironment(const std::string& name, const std::string& value);

// A directory of this user's for rz740ctl's own files (the simulated
// controller's state), created when missing: $XDG_RUNTIME_DIR/rz740ctl, else a
// per-user directory in the temporary directory. "" when none can be made.
std::string RuntimeDirectory();

// What the device node that `text` names is: nullopt when `text` names no
// node on this host (POSIX: not an absolute path; Windows: not COMn).
// `sysRoot` stands for "/" below which sysfs is read (tests give a tree of
// their own).
std::optional<NodeFacts> DeviceNodeFacts(const std::string& text, const std::string& sysRoot = "");

// Replaces this process with the program at `path`, given `argv` (its
// argv[0] first, null at the end); returns only on failure, with the reason.
std::string ExecuteProgram(const std::string& path, char** argv);

// Whether standard output is a terminal (progress lines with "\r" only then).
bool StandardOutputIsTerminal();

// Ctrl-C (and SIGTERM) from now on set a flag instead of ending the process,
// so that long operations can leave the controller as the user expects.
void CatchInterrupts();
// Whether an interrupt came since CatchInterrupts.
bool Interrupted();

} // namespace rz740ctl
