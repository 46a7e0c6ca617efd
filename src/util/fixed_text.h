// Bounded copies into fixed-size, NUL-terminated text fields.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace rz740 {

// Copies at most N-1 bytes of text (up to its first NUL) into field and terminates it.
template <std::size_t N>
void CopyField(char (&field)[N], std::string_view text) {
    static_assert(N > 0, "a field holds at least its NUL");
    std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    if (n > 0) {
        const void* nul = std::memchr(text.data(), '\0', n);
        if (nul) n = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
        std::memcpy(field, text.data(), n);
    }
    field[n] = '\0';
}

// The text of a field, up to its NUL (never past the field).
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
    const void* nul = std::memchr(field, '\0', N);
    return std::string_view(field, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : N);
}

// A NUL-terminated C string as a view; empty for nullptr.
inline std::string_view CText(const char* text) { return std::string_view(text ? text : ""); }

} // namespace rz740
