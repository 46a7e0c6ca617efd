#include "plain_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>

namespace rz740::bench {

namespace {

// a joined with the relative link target b, ".." and "." taken out as text
// (sysfs keeps real directories along device paths, so text is enough).
std::string Join(const std::string& a, const char* b) {
    std::string path = a;
    for (const char* part = b; *part;) {
        const char* end = std::strchr(part, '/');
        std::size_t n = end ? static_cast<std::size_t>(end - part) : std::strlen(part);
        if (n == 2 && part[0] == '.' && part[1] == '.') path.erase(path.find_last_of('/'));
        else if (n > 0 && !(n == 1 && part[0] == '.')) path.append("/").append(part, n);
        part += n + (end ? 1 : 0);
    }
    return path;
}

// Where the link at dir/name leads, as a path; empty when it is no link.
std::string Follow(const std::string& dir, const std::string& name) {
    char target[PATH_MAX];
    ssize_t n = readlink((dir + "/" + name).c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    target[n] = '\0';
    return target[0] == '/' ? std::string(target) : Join(dir, target);
}

// One attribute's text, without its newline.
std::string Attribute(const std::string& dir, const char* name) {
    int fd = ::open((dir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char text[4096];
    ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n <= 0) return {};
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
    return std::string(text, static_cast<std::size_t>(n));
}

struct Found {
    std::string node, vendor, product, manufacturer, productText, serial;
};

// The USB device above a class entry; false when there is none.
bool Scan(const std::string& classDir, const std::string& name, const std::string& sys, const std::string& dev, Found& f) {
    std::string entry = Follow(classDir, name);
    if (entry.empty()) entry = classDir + "/" + name;
    std::string device = Follow(entry, "device");
    if (device.empty()) return false;
    for (std::string dir = device; dir.size() > sys.size(); dir.erase(dir.find_last_of('/'))) {
        if (access((dir + "/idVendor").c_str(), F_OK) != 0) continue;
        f.vendor = Attribute(dir, "idVendor");
        f.product = Attribute(dir, "idProduct");
        f.manufacturer = Attribute(dir, "manufacturer");
        f.productText = Attribute(dir, "product");
        f.serial = Attribute(dir, "serial");
        f.node = dev + "/" + name;
        return access(f.node.c_str(), F_OK) == 0;
    }
    return false;
}

int ScanClass(const std::string& root, const char* cls) {
    const std::string sys = root + "/sys", dev = root + "/dev", classDir = sys + "/class/" + cls;
    DIR* dir = opendir(classDir.c_str());
    if (dir == nullptr) return -1;
    int found = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        Found f;
        if (Scan(classDir, e->d_name, sys, dev, f)) ++found;
    }
    closedir(dir);
    return found;
}

} // namespace

int PlainScan(const std::string& root) {
    int ports = ScanClass(root, "tty");
    int hid = ScanClass(root, "hidraw");
    return ports < 0 ? -1 : ports + (hid > 0 ? hid : 0);
}

} // namespace rz740::bench
