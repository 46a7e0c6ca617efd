// Locale-free number texts: the controller's decimal answers and the integer
// values of its settings. A host process may run in a comma-decimal locale,
// and the controller always answers with a point.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rz740::emu {

// A scaled integer as a fixed-point text: (250, 1) is "25.0", (-5, 1) is "-0.5", (1500, 3) is "1.500".
std::string FormatFixed(long long scaled, int decimals);

// A reading rounded to `decimals` places (halves away from zero).
inline std::string FormatReading(double value, int decimals) {
    double factor = std::pow(10.0, decimals);
    double scaled = std::round(value * factor);
    // Keep far-out readings representable; the plant never gets near this.
    if (!(std::fabs(scaled) < 9.0e15)) scaled = 0.0;
    return FormatFixed(static_cast<long long>(scaled), decimals);
}

// A whole text as a signed decimal 32-bit integer ("-5", "250"); nullopt when it is
// empty, holds anything else or does not fit.
std::optional<int> ParseInt(std::string_view text);
// The same for 64-bit values.
std::optional<long long> ParseLong(std::string_view text);

} // namespace rz740::emu
