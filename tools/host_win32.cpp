// rz740ctl on Windows: GetModuleFileNameA, _putenv_s, the runtime directory,
// whether a COM port exists (QueryDosDeviceA), the console and Ctrl-C.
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

// Windows runs this on a thread of its own, hence the atomic flag. TRUE marks the event handled,
// so the process lives on; FALSE passes close, logoff and shutdown to the next handler.
BOOL WINAPI OnControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    interrupted = true;
    return TRUE;
}

// "COM7" or "\\.\COM7": the port's name, else "".
std::string ComPortName(std::string text) {
    if (text.rfind("\\\\.\\", 0) == 0) text = text.substr(4);
    // The length test rejects a bare COM, for which the digit search from position 3 would also
    // give npos.
    bool com = text.size() > 3 && _strnicmp(text.c_str(), "COM", 3) == 0 &&
               text.find_first_not_of("0123456789", 3) == std::string::npos;
    return com ? text : "";
}

} // namespace

std::optional<NodeFacts> DeviceNodeFacts(const std::string& text, const std::string&) {
    std::string port = ComPortName(text);
    if (port.empty()) return std::nullopt;
    NodeFacts facts;
    char target[512];
    if (QueryDosDeviceA(port.c_str(), target, sizeof target) == 0) return facts; // no such port
    facts.type = NodeFacts::Type::CharacterDevice;
    facts.subsystem = "tty";
    facts.usbKnown = false; // the port's device is not looked up here
    return facts;
}

std::string ExecutableDirectory() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A path that does not fit returns the buffer size, so n == MAX_PATH means a truncated path,
    // reported as unknown.
    if (n == 0 || n >= MAX_PATH) return {};
    std::string text(path, n);
    std::size_t slash = text.find_last_of("\\/");
    return slash == std::string::npos ? std::string{} : text.substr(0, slash);
}

// An empty value removes the variable.
void SetEnvironment(const std::string& name, const std::string& value) {
    _putenv_s(name.c_str(), value.c_str());
}

std::string RuntimeDirectory() {
    char temp[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n > MAX_PATH) return "";
    // The path from GetTempPathA ends in a backslash, so the name is appended directly.
    std::string dir = std::string(temp, n) + "rz740ctl";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    // The outcome decides, not the error above, so a directory that was already there counts too.
    return std::filesystem::is_directory(dir, error) ? dir : "";
}

std::string ExecuteProgram(const std::string&, char**) { return "not on Windows"; }

bool StandardOutputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

void CatchInterrupts() { SetConsoleCtrlHandler(OnControl, TRUE); }

bool Interrupted() { return interrupted; }

} // namespace rz740ctl
