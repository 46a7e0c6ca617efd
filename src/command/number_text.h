// Locale-independent conversions of the controller's decimal replies, by the
// rules of the C library's atof and atoi: leading white space is skipped, an
// optional sign and the digits are taken, conversion stops at the first
// character that does not fit, and a text without a number reads as 0.
// Unlike atof, "." is always the decimal point, whatever the process locale.
#pragma once

#include <cstdint>
#include <string_view>

namespace rz740 {

// Sign, digits, optional "." fraction and optional exponent, as strtod reads
// them in the C locale, narrowed to float. Only decimal numbers are read:
// "inf", "nan" and hexadecimal forms read as 0. A magnitude beyond double's
// range reads as an infinity (as strtod's HUGE_VAL), one below it as 0.
float ParseFloat(std::string_view text);

// The same number as a double, before narrowing.
double ParseDouble(std::string_view text);

// Sign and decimal digits; a fraction is cut off. A number beyond the 32-bit
// range is clamped to INT32_MIN or INT32_MAX (atoi would be undefined there).
std::int32_t ParseInt(std::string_view text);

// Whether text begins with a number as ParseFloat reads one (after white
// space and an optional sign): a digit, or a point followed by a digit.
bool BeginsWithNumber(std::string_view text);

// Whether text begins with an integer as ParseInt reads one (after white
// space and an optional sign, at least one digit); when it does and
// fractionFollows is given, whether a decimal point follows its digits.
bool BeginsWithInteger(std::string_view text, bool* fractionFollows = nullptr);

} // namespace rz740
