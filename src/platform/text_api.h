// The text-conversion seam: UTF-16 from the operating system to the ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace rz740 {

class TextApi {
public:
    virtual ~TextApi() = default;
    // Converts UTF-16 text (up to its first NUL) to the system's ANSI code page; empty on failure.
    virtual std::string ToAnsi(std::u16string_view text) = 0;
};

} // namespace rz740
