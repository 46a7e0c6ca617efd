// rz740ctl on POSIX hosts: dlopen/dlsym, /proc/self/exe, setenv.
#include "host.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <vector>

namespace rz740ctl {

namespace {

volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

// A directory of ours: made with mode 0700, or already there, ours and not a link.
bool OwnDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid();
}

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
    const std::string device = realpath(port.c_str(), resolved) ? resolved : port; // what /proc/<pid>/fd shows
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return names;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        std::string pid = std::string("/proc/") + entry->d_name;
        if (pid == "/proc/" + std::to_string(getpid())) continue;
        DIR* fds = opendir((pid + "/fd").c_str());
        if (fds == nullptr) continue;
        bool holds = false;
        while (dirent* fd = readdir(fds)) {
            char target[PATH_MAX];
            ssize_t n = readlink((pid + "/fd/" + fd->d_name).c_str(), target, sizeof target - 1);
            if (n > 0 && device.compare(0, std::string::npos, target, static_cast<std::size_t>(n)) == 0) holds = true;
        }
        closedir(fds);
        std::string comm;
        if (holds && std::getline(std::ifstream(pid + "/comm"), comm))
            names.push_back(comm + " (pid " + entry->d_name + ")");
    }
    closedir(proc);
    return names;
}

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

std::string HeldMessage(const std::string& port) {
    std::vector<std::string> holders = Holders(port);
    for (const std::string& h : holders)
        if (h.rfind("ModemManager", 0) == 0)
            return "ModemManager is probing " + port +
                   "; try again in a few seconds, or tell it to ignore the controller" + kSetupHint;
    std::string text = port + " is held by another program";
    for (std::size_t i = 0; i < holders.size(); ++i) text += (i ? ", " : ": ") + holders[i];
    return text;
}

} // namespace

std::string ExplainOpenFailure(const std::string& port) {
    if (port.empty() || port[0] != '/') return {};
    int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int reason = errno;
        if (reason == EACCES || reason == EPERM)
            return "no permission on " + port +
                   ": add yourself to the dialout group (sudo usermod -aG dialout $USER, then log in again)" +
                   kSetupHint;
        if (reason == EBUSY) return HeldMessage(port);
        if (reason == ENOENT || reason == ENODEV || reason == ENXIO) return port + " is gone (unplugged?)";
        return std::strerror(reason);
    }
    bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    if (locked) return HeldMessage(port);
    if (ModemManagerRunning() && port.find("/ttyACM") != std::string::npos)
        return "ModemManager may have been probing " + port + "; try again, or tell it to ignore the controller" +
               kSetupHint;
    return {};
}

std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::string& path, std::string& error) {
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
    if (!realpath(text.c_str(), resolved)) return {};
    return resolved;
}

std::string ExecutableDirectory() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string text(path, static_cast<std::size_t>(n));
    std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? std::string{} : text.substr(0, slash);
}

void SetEnvironment(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

// The name the dynamic loader knows an installed library by, its SONAME: the
// bare libBASE.so is a link for linking that only development packages hold.
std::string SharedLibraryFileName(const std::string& base) {
    return "lib" + base + ".so." + RZ740CTL_LIBRARY_SOVERSION;
}

bool HostHasRealLibrary() { return true; }

std::string RealLibraryBase() { return "RZ740COMMANDLIB"; }

char PathSeparator() { return '/'; }

std::string GetEnvironment(const std::string& name) {
    const char* value = getenv(name.c_str());
    return value ? value : "";
}

std::string RuntimeDirectory() {
    std::string base = GetEnvironment("XDG_RUNTIME_DIR");
    std::string dir = base.empty() ? "/tmp/rz740ctl-" + std::to_string(getuid()) : base + "/rz740ctl";
    return OwnDirectory(dir) ? dir : "";
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return interrupted != 0; }

} // namespace rz740ctl
