// What the client needs from the host system, one unit per platform
// (host_posix.cpp, host_win32.cpp; the build picks one).
#pragma once

#include <memory>
#include <string>

namespace rz740::client {

// A shared library loaded into the process; unloaded when destroyed.
class SharedLibrary {
public:
    virtual ~SharedLibrary() = default;
    // The address of an exported symbol, or nullptr.
    virtual void* Symbol(const char* name) = 0;
};

// Loads a shared library from a path (a bare file name: the system's
// search); nullptr and a reason in `error` on failure.
std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::string& path, std::string& error);

// The file name of a library built from `base` on this host: libBASE.so.1 (its SONAME) or BASE.dll.
std::string SharedLibraryFileName(const std::string& base);

// The base name of the real library on this host: RZ740COMMANDLIB_win32 or
// RZ740COMMANDLIB_win64 on Windows, by the program's bitness; RZ740COMMANDLIB
// elsewhere (libRZ740COMMANDLIB.so.1).
std::string RealLibraryBase();

// The path separator of this host.
char PathSeparator();

// An environment variable of this process, "" when it is not set.
std::string GetEnvironment(const std::string& name);

// Why a port that Open refused cannot be used, as far as the host can tell
// (permission, another program holding it, ModemManager probing it); "" when
// it cannot tell.
std::string ExplainOpenFailure(const std::string& port);

// The device node that an absolute path leads to through links
// (/dev/serial/by-id/... to /dev/ttyACM0); "" when the text is not an
// absolute path that resolves, or on a host whose ports have no links.
std::string ResolvedDevicePath(const std::string& text);

} // namespace rz740::client
