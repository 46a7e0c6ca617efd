/*
 * Makes text fit to show: control characters escaped, numbers in a fixed form, and device
 * identification cut out of its buffer.
 */
#include "rz740/client/text.h"

#include <cstdio>
#include <cstring>

namespace rz740::client {

// The backslash is escaped too, so an escape cannot be confused with the same characters in the
// input. The pair C2 85 becomes \x85, while the degree sign, C2 B0, passes.
std::string Printable(std::string_view text) {
    std::string safe;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                  static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c == '\\' || c1) {
            unsigned code = c1 ? static_cast<unsigned char>(text[++i]) : c;
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", code);
            safe += escape;
        } else {
            safe += static_cast<char>(c);
        }
    }
    return safe;
}

std::string FormatNumber(double value) {
    char text[32];
    // Negative zero equals 0 and is replaced, so that "-0" is not shown.
    std::snprintf(text, sizeof text, "%.6g", value == 0 ? 0.0 : value);
    return text;
}

std::string IdentificationText(const char* buffer, std::size_t size) {
    // The last byte is not read as text, and a missing terminator does no harm.
    std::string text(buffer, size == 0 ? 0 : strnlen(buffer, size - 1));
    text.erase(text.find_last_not_of("\r\n") + 1);
    return text;
}

std::string Fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace rz740::client
