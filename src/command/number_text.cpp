#include "command/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace rz740 {

namespace {

// White space as isspace sees it in the C locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Position of the first character after the leading white space.
std::size_t SkipSpace(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsSpace(text[at])) ++at;
    return at;
}

std::size_t SkipDigits(std::string_view text, std::size_t at) {
    while (at < text.size() && IsDigit(text[at])) ++at;
    return at;
}

// The decimal number that starts at `at` (after any sign): digits with an
// optional "." fraction, at least one digit in all, then an exponent when
// one or more digits follow its "e". Its end, or `at` when there is none.
std::size_t DecimalEnd(std::string_view text, std::size_t at) {
    std::size_t end = SkipDigits(text, at);
    bool digits = end > at;
    if (end < text.size() && text[end] == '.') {
        std::size_t fraction = SkipDigits(text, end + 1);
        digits = digits || fraction > end + 1;
        end = fraction;
    }
    if (!digits) return at;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        std::size_t exponentEnd = SkipDigits(text, exponent);
        if (exponentEnd > exponent) end = exponentEnd;
    }
    return end;
}

// Whether a number that from_chars found out of range is too large rather
// than too small: the power of ten of its first significant digit (from the
// digits around the point plus the exponent) is positive. Out of range means
// beyond about 1e308 or below 1e-307, so the sign of that power decides.
bool IsOverflow(std::string_view number) {
    std::size_t e = number.find_first_of("eE");
    std::string_view mantissa = number.substr(0, e);
    std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return false;
    std::int64_t power = first < point ? static_cast<std::int64_t>(point - first)
                                       : -static_cast<std::int64_t>(first - point - 1);
    if (e != std::string_view::npos) power += ParseInt(number.substr(e + 1));
    return power > 0;
}

} // namespace

double ParseDouble(std::string_view text) {
    std::size_t at = SkipSpace(text);
    bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    std::size_t end = DecimalEnd(text, at);
    if (end == at) return 0.0;
    std::string_view number = text.substr(at, end - at);
    double value = 0.0;
    auto result = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        value = IsOverflow(number) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (result.ec != std::errc())
        value = 0.0;
    return negative ? -value : value;
}

namespace {

// Position of the number's first character after white space and one sign.
std::size_t NumberStart(std::string_view text) {
    std::size_t at = SkipSpace(text);
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    return at;
}

} // namespace

bool BeginsWithNumber(std::string_view text) {
    std::size_t at = NumberStart(text);
    return DecimalEnd(text, at) > at;
}

bool BeginsWithInteger(std::string_view text, bool* fractionFollows) {
    std::size_t at = NumberStart(text);
    std::size_t end = SkipDigits(text, at);
    if (end == at) return false;
    if (fractionFollows) *fractionFollows = end < text.size() && text[end] == '.';
    return true;
}

float ParseFloat(std::string_view text) { return static_cast<float>(ParseDouble(text)); }

std::int32_t ParseInt(std::string_view text) {
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::size_t at = SkipSpace(text);
    bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    std::int64_t magnitude = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
        magnitude = magnitude * 10 + (text[at] - '0');
        if (magnitude > kLimit) magnitude = kLimit; // saturate; stays far from int64 overflow
    }
    std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

} // namespace rz740
