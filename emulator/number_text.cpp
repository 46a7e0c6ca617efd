/*
 * Formats scaled integers as decimal text and parses whole texts as integers, with integer
 * conversions that no process locale can alter.
 */
#include "emulator/number_text.h"

#include <charconv>

namespace rz740::emu {

std::string FormatFixed(long long scaled, int decimals) {
    bool negative = scaled < 0;
    // Magnitude as unsigned so that the most negative value has one too.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(scaled)
                                            : static_cast<unsigned long long>(scaled);
    std::string digits = std::to_string(magnitude);
    if (decimals <= 0) return (negative ? "-" : "") + digits;
    std::size_t places = static_cast<std::size_t>(decimals);
    // Zeros in front guarantee a digit before the point: (-5, 1) has digits "5", padded to "05",
    // split to "0.5", then signed "-0.5".
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    digits.insert(digits.size() - places, 1, '.');
    return (negative ? "-" : "") + digits;
}

namespace {
template <typename T>
std::optional<T> ParseWhole(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops without an error at the first character it cannot use, so "25x" is caught
    // only by ptr falling short of end.
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}
} // namespace

std::optional<int> ParseInt(std::string_view text) { return ParseWhole<int>(text); }
std::optional<long long> ParseLong(std::string_view text) { return ParseWhole<long long>(text); }

} // namespace rz740::emu
