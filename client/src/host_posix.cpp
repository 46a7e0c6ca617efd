// The client's host calls on POSIX systems: dlopen/dlsym, getenv, and why a
// serial port would not open (permission, another program holding it,
// ModemManager probing it), as far as this host can tell.
#include "rz740/client/host.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <vector>

namespace rz740::client {

namespace {

// Owns the dlopen handle. Pointers obtained from Symbol are no longer valid once this object is
// destroyed.
class PosixLibrary : public SharedLibrary {
public:
    explicit PosixLibrary(void* handle) : handle_(handle) {}
    ~PosixLibrary() override { dlclose(handle_); }
    void* Symbol(const char* name) override { return dlsym(handle_, name); }

private:
    void* handle_;
};

constexpr const char* kSetupHint = " (docs/LINUX.md: the group, the udev rules)";

// The command names of the processes whose open files include the device;
// only processes whose /proc entries this user may read are seen.
std::vector<std::string> Holders(const std::string& port) {
    std::vector<std::string> names;
    char resolved[PATH_MAX];
    // A link such as one under /dev/serial would never equal the paths below, so it is resolved
    // first; if that fails, the text is compared as given.
    const std::string device = realpath(port.c_str(), resolved) ? resolved : port; // what /proc/<pid>/fd shows
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return names;
    while (dirent* entry = readdir(proc)) {
        // Only the entries of /proc that begin with a digit are processes.
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        std::string pid = std::string("/proc/") + entry->d_name;
        // This process is left out, since the message speaks of other programs.
        if (pid == "/proc/" + std::to_string(getpid())) continue;
        DIR* fds = opendir((pid + "/fd").c_str());
        if (fds == nullptr) continue;
        bool holds = false;
        while (dirent* fd = readdir(fds)) {
            char target[PATH_MAX];
            // readlink writes no terminating zero, so the comparison uses the length n. It fails
            // for "." and "..", which are thereby passed over.
            ssize_t n = readlink((pid + "/fd/" + fd->d_name).c_str(), target, sizeof target - 1);
            if (n > 0 && device.compare(0, std::string::npos, target, static_cast<std::size_t>(n)) == 0) holds = true;
        }
        closedir(fds);
        std::string comm;
        // A process that ended in the meantime yields no name and is left out. An entry looks like
        // "minicom (pid 812)".
        if (holds && std::getline(std::ifstream(pid + "/comm"), comm))
            names.push_back(comm + " (pid " + entry->d_name + ")");
    }
    closedir(proc);
    return names;
}

// Reads the command names and not the open files, so it also finds a ModemManager that runs as
// root, whose descriptors an ordinary user cannot list.
bool ModemManagerRunning() {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return false;
    bool found = false;
    while (dirent* entry = readdir(proc)) {
        std::string comm;
        bool process = entry->d_name[0] >= '1' && entry->d_name[0] <= '9';
        if (process && std::getline(std::ifstream(std::string("/proc/") + entry->d_name + "/comm"), comm))
            found = found || comm == "ModemManager";
    }
    closedir(proc);
    return found;
}

// ModemManager goes before any other holder, because its hold is passing and the advice differs.
// Comparing from position 0 makes rfind a test of the beginning.
std::string HeldMessage(const std::string& port) {
    std::vector<std::string> holders = Holders(port);
    for (const std::string& h : holders)
        if (h.rfind("ModemManager", 0) == 0)
            return "ModemManager is probing " + port +
                   "; try again in a few seconds, or tell it to ignore the controller" + kSetupHint;
    std::string text = port + " is held by another program";
    // Gives ": minicom (pid 812), screen (pid 901)"; with no holder found, the sentence ends
    // without a list.
    for (std::size_t i = 0; i < holders.size(); ++i) text += (i ? ", " : ": ") + holders[i];
    return text;
}

} // namespace

// Opens the port once more to get the errno that the library does not pass on. An empty result
// means that no reason was found.
std::string ExplainOpenFailure(const std::string& port) {
    if (port.empty() || port[0] != '/') return {};
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because later calls may overwrite errno.
        int reason = errno;
        if (reason == EACCES || reason == EPERM)
            return "no permission on " + port +
                   ": add yourself to the dialout group (sudo usermod -aG dialout $USER, then log in again)" +
                   kSetupHint;
        if (reason == EBUSY) return HeldMessage(port);
        if (reason == ENOENT || reason == ENODEV || reason == ENXIO) return port + " is gone (unplugged?)";
        return std::strerror(reason);
    }
    // The port can be opened and yet be locked by another program. LOCK_NB makes flock fail at
    // once instead of waiting; a lock gained here ends with the close.
    bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    if (locked) return HeldMessage(port);
    // The port is free by now, so a probe that has just ended is only a possibility, and the text
    // says "may".
    if (ModemManagerRunning() && port.find("/ttyACM") != std::string::npos)
        return "ModemManager may have been probing " + port + "; try again, or tell it to ignore the controller" +
               kSetupHint;
    return {};
}

std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::string& path, std::string& error) {
    // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL keeps
    // the library's symbols from serving libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = reason ? reason : "cannot be loaded";
        return nullptr;
    }
    return std::make_unique<PosixLibrary>(handle);
}

std::string ResolvedDevicePath(const std::string& text) {
    if (text.empty() || text[0] != '/') return {};
    char resolved[PATH_MAX];
    // A path that does not exist gives an empty text, which Controller::Open takes as no match.
    if (!realpath(text.c_str(), resolved)) return {};
    return resolved;
}

// The name the dynamic loader knows an installed library by, its SONAME: the
// bare libBASE.so is a link for linking that only development packages hold.
std::string SharedLibraryFileName(const std::string& base) {
    return "lib" + base + ".so." + RZ740_CLIENT_LIBRARY_SOVERSION;
}

std::string RealLibraryBase() { return "RZ740COMMANDLIB"; }

char PathSeparator() { return '/'; }

// An unset variable and an empty one give the same result.
std::string GetEnvironment(const std::string& name) {
    const char* value = getenv(name.c_str());
    return value ? value : "";
}

} // namespace rz740::client
