// rz740ctl on POSIX hosts: dlopen/dlsym, /proc/self/exe, setenv.
#include "host.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>

namespace rz740ctl {

namespace {

class PosixLibrary : public SharedLibrary {
public:
    explicit PosixLibrary(void* handle) : handle_(handle) {}
    ~PosixLibrary() override { dlclose(handle_); }
    void* Symbol(const char* name) override { return dlsym(handle_, name); }

private:
    void* handle_;
};

} // namespace

std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::string& path, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = reason ? reason : "cannot be loaded";
        return nullptr;
    }
    return std::make_unique<PosixLibrary>(handle);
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

std::string SharedLibraryFileName(const std::string& base) { return "lib" + base + ".so"; }

bool HostHasRealLibrary() { return false; }

char PathSeparator() { return '/'; }

} // namespace rz740ctl
