// Texts for people: device texts made safe to show, and numbers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rz740::client {

// A text from a device with its control characters (C0, DEL and the C1 range
// as UTF-8) and backslashes written as \xNN escapes, so that it cannot move a
// terminal's cursor, retitle its window or otherwise drive it.
std::string Printable(std::string_view text);

// The identification GetId wrote into a buffer of size bytes (at most size - 1
// of them read), without the reply's line end, which is not part of it.
std::string IdentificationText(const char* buffer, std::size_t size);

// A number with up to 6 significant digits, no exponent for everyday sizes, never "-0".
std::string FormatNumber(double value);

// A number with a fixed count of decimals.
std::string Fixed(double value, int decimals);

} // namespace rz740::client
