// rz740ctl on POSIX hosts: /proc/self/exe, setenv, the runtime directory,
// the terminal and Ctrl-C.
#include "host.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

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

} // namespace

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
