// rz740ctl on Windows: LoadLibraryA/GetProcAddress, GetModuleFileNameA, _putenv_s.
#include "host.h"

#include <windows.h>

#include <io.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>

namespace rz740ctl {

namespace {

std::atomic<bool> interrupted{false};

BOOL WINAPI OnControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    interrupted = true;
    return TRUE;
}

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

std::string ExecutableDirectory() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    std::string text(path, n);
    std::size_t slash = text.find_last_of("\\/");
    return slash == std::string::npos ? std::string{} : text.substr(0, slash);
}

void SetEnvironment(const std::string& name, const std::string& value) {
    _putenv_s(name.c_str(), value.c_str());
}

std::string SharedLibraryFileName(const std::string& base) { return base + ".dll"; }

bool HostHasRealLibrary() { return true; }

// The DLL of the tool's own bitness: a process loads only a DLL of its kind.
std::string RealLibraryBase() { return sizeof(void*) == 8 ? "RZ740COMMANDLIB_win64" : "RZ740COMMANDLIB_win32"; }

std::string ExplainOpenFailure(const std::string&) { return {}; }

std::string ResolvedDevicePath(const std::string&) { return {}; }

char PathSeparator() { return '\\'; }

std::string GetEnvironment(const std::string& name) {
    const char* value = getenv(name.c_str());
    return value ? value : "";
}

std::string RuntimeDirectory() {
    char temp[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n > MAX_PATH) return "";
    std::string dir = std::string(temp, n) + "rz740ctl";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    return std::filesystem::is_directory(dir, error) ? dir : "";
}

bool StandardOutputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

void CatchInterrupts() { SetConsoleCtrlHandler(OnControl, TRUE); }

bool Interrupted() { return interrupted; }

} // namespace rz740ctl
