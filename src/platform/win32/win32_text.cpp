// UTF-16 from the operating system to the ANSI code page (WideCharToMultiByte).
#include <windows.h>

#include <new>

#include "platform/win32/win32_common.h"
#include "platform/win32/win32_platform.h"

namespace rz740 {

// A first call learns the size including the NUL, a second converts into exactly that much.
std::string Win32Text::ToAnsi(std::u16string_view text) {
    try {
        std::u16string terminated(text.substr(0, text.find(u'\0')));
        const auto* wide = reinterpret_cast<const wchar_t*>(terminated.c_str());
        int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
        if (size <= 0) return {};
        std::string ansi(static_cast<std::size_t>(size), '\0');
        if (WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi.data(), size, nullptr, nullptr) != size) return {};
        ansi.resize(static_cast<std::size_t>(size) - 1);
        return ansi;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace rz740
