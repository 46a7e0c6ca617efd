// rz740ctl on POSIX hosts: /proc/self/exe, setenv, the runtime directory,
// what a device node is (stat and sysfs), execv, the terminal and Ctrl-C.
#include "host.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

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

std::string Basename(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Parent(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
}

std::string RealPath(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? std::string(real) : std::string();
}

// A sysfs attribute's text without its newline; "" when there is none.
std::string Attribute(const std::string& dir, const char* name) {
    std::string text;
    std::getline(std::ifstream(dir + "/" + name), text);
    return text;
}

// The USB device at or above a device directory (one with idVendor and
// idProduct), up to `top`; its ids and texts into the facts.
void AddUsbDevice(std::string dir, const std::string& top, NodeFacts& facts) {
    for (; dir.size() > top.size() && dir.compare(0, top.size(), top) == 0; dir = Parent(dir)) {
        std::string vendor = Attribute(dir, "idVendor"), product = Attribute(dir, "idProduct");
        if (vendor.empty() || product.empty()) continue;
        facts.usb = true;
        facts.vendorId = vendor;
        facts.productId = product;
        facts.manufacturer = Attribute(dir, "manufacturer");
        facts.product = Attribute(dir, "product");
        return;
    }
}

} // namespace

std::optional<NodeFacts> DeviceNodeFacts(const std::string& text, const std::string& sysRoot) {
    if (text.empty() || text[0] != '/') return std::nullopt;
    NodeFacts facts;
    struct stat info {};
    if (stat(text.c_str(), &info) != 0) {
        facts.type = errno == ENOENT || errno == ENOTDIR ? NodeFacts::Type::Missing : NodeFacts::Type::Other;
        return facts;
    }
    facts.type = S_ISREG(info.st_mode)   ? NodeFacts::Type::File
                 : S_ISDIR(info.st_mode) ? NodeFacts::Type::Directory
                 : S_ISBLK(info.st_mode) ? NodeFacts::Type::BlockDevice
                 : S_ISCHR(info.st_mode) ? NodeFacts::Type::CharacterDevice
                                         : NodeFacts::Type::Other;
    if (facts.type != NodeFacts::Type::CharacterDevice) return facts;
    // sysfs knows the node by its numbers: /sys/dev/char/MAJOR:MINOR leads to the device.
    std::string sys = RealPath(sysRoot + "/sys");
    std::string dir = RealPath(sysRoot + "/sys/dev/char/" + std::to_string(major(info.st_rdev)) + ":" +
                               std::to_string(minor(info.st_rdev)));
    if (sys.empty() || dir.empty()) return facts;
    facts.kernelName = Basename(dir);
    facts.subsystem = Basename(RealPath(dir + "/subsystem"));
    std::string device = RealPath(dir + "/device");
    if (!device.empty()) AddUsbDevice(device, sys + "/devices", facts);
    return facts;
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

std::string RuntimeDirectory() {
    std::string base = GetEnvironment("XDG_RUNTIME_DIR");
    std::string dir = base.empty() ? "/tmp/rz740ctl-" + std::to_string(getuid()) : base + "/rz740ctl";
    return OwnDirectory(dir) ? dir : "";
}

std::string ExecuteProgram(const std::string& path, char** argv) {
    execv(path.c_str(), argv);
    return std::strerror(errno);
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
