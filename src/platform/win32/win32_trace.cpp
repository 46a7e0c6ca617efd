// The trace seam's operating-system calls: the environment, standard error
// and an appended file (kernel32).
#include <windows.h>

#include "platform/win32/win32_platform.h"

namespace rz740 {

bool Win32Trace::Variable(const char* name, std::string& value) {
    char buffer[1024];
    DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    if (n == 0 || n >= sizeof buffer) return false; // unset, or longer than any path we open
    value.assign(buffer, n);
    return true;
}

TraceSinkHandle Win32Trace::OpenSink(const char* path) {
    HANDLE sink = path ? CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr)
                       : GetStdHandle(STD_ERROR_HANDLE);
    if (sink == INVALID_HANDLE_VALUE || sink == nullptr) return nullptr;
    return reinterpret_cast<TraceSinkHandle>(sink);
}

void Win32Trace::Write(TraceSinkHandle sink, const char* bytes, std::size_t count) {
    DWORD written = 0;
    WriteFile(reinterpret_cast<HANDLE>(sink), bytes, static_cast<DWORD>(count), &written, nullptr);
}

std::int64_t Win32Trace::NowMicroseconds() { return SteadyMicroseconds(); }

} // namespace rz740
