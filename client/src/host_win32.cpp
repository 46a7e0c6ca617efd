// The client's host calls on Windows: LoadLibraryA/GetProcAddress, getenv.
#include "rz740/client/host.h"

#include <windows.h>

#include <stdlib.h>

namespace rz740::client {

namespace {

class Win32Library : public SharedLibrary {
public:
    explicit Win32Library(HMODULE module) : module_(module) {}
    ~Win32Library() override { FreeLibrary(module_); }
    void* Symbol(const char* name) override {
        return reinterpret_cast<void*>(GetProcAddress(module_, name));
    }

private:
    HMODULE module_;
};

} // namespace

std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error = "cannot be loaded (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    return std::make_unique<Win32Library>(module);
}

std::string SharedLibraryFileName(const std::string& base) { return base + ".dll"; }

// The DLL of the program's own bitness: a process loads only a DLL of its kind.
std::string RealLibraryBase() { return sizeof(void*) == 8 ? "RZ740COMMANDLIB_win64" : "RZ740COMMANDLIB_win32"; }

std::string ExplainOpenFailure(const std::string&) { return {}; }

std::string ResolvedDevicePath(const std::string&) { return {}; }

char PathSeparator() { return '\\'; }

std::string GetEnvironment(const std::string& name) {
    const char* value = getenv(name.c_str());
    return value ? value : "";
}

} // namespace rz740::client
