// What rz740ctl needs from the host system, one unit per platform
// (host_posix.cpp, host_win32.cpp; the build picks one).
#pragma once

#include <memory>
#include <string>

namespace rz740ctl {

// A shared library loaded into the process; unloaded when destroyed.
class SharedLibrary {
public:
    virtual ~SharedLibrary() = default;
    // The address of an exported symbol, or nullptr.
    virtual void* Symbol(const char* name) = 0;
};

// Loads a shared library from a path; nullptr and a reason in error on failure.
std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::string& path, std::string& error);

// The directory that holds the running executable ("" when unknown), without a trailing separator.
std::string ExecutableDirectory();

// Sets an environment variable of this process (for the simulated library's bench).
void SetEnvironment(const std::string& name, const std::string& value);

// The file name of a library built from `base` on this host: libBASE.so.1 (its SONAME) or BASE.dll.
std::string SharedLibraryFileName(const std::string& base);

// Whether the host has a real platform layer; without one the simulated
// library is the default.
bool HostHasRealLibrary();

// The base name of the real library on this host (RZ740COMMANDLIB_win32 or
// RZ740COMMANDLIB_win64 on Windows, by the tool's bitness; RZ740COMMANDLIB
// elsewhere: libRZ740COMMANDLIB.so.1).
std::string RealLibraryBase();

// Why a port that Open refused cannot be used, as far as the host can tell
// (permission, another program holding it, ModemManager probing it); "" when
// it cannot tell.
std::string ExplainOpenFailure(const std::string& port);

// The device node that an absolute path leads to through links
// (/dev/serial/by-id/... to /dev/ttyACM0); "" when the text is not an
// absolute path that resolves, or on a host whose ports have no links.
std::string ResolvedDevicePath(const std::string& text);

// The path separator of this host.
char PathSeparator();

// An environment variable of this process, "" when it is not set.
std::string GetEnvironment(const std::string& name);

// A directory of this user's for rz740ctl's own files (the simulated
// controller's state), created when missing: $XDG_RUNTIME_DIR/rz740ctl, else a
// per-user directory in the temporary directory. "" when none can be made.
std::string RuntimeDirectory();

// Whether standard output is a terminal (progress lines with "\r" only then).
bool StandardOutputIsTerminal();

// Ctrl-C (and SIGTERM) from now on set a flag instead of ending the process,
// so that long operations can leave the controller as the user expects.
void CatchInterrupts();
// Whether an interrupt came since CatchInterrupts.
bool Interrupted();

} // namespace rz740ctl
