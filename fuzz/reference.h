// Plain reference answers for the fuzz targets: the C library's own
// conversions and tokenizer, and short restatements of the text rules, each
// written the obvious way so that a target can compare the library with it.
#pragma once

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzref {

// Stops the run with a message; libFuzzer saves the input that got here.
inline void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

// The text up to its first NUL, as a C function sees it.
inline std::string CString(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

// strtod in the "C" locale (the process never calls setlocale). The library
// reads decimal numbers only, so a prefix that strtod takes as "inf", "nan"
// or hexadecimal reads as 0 there.
inline double Double(std::string_view text) {
    std::string s = CString(text);
    char* end = nullptr;
    double value = std::strtod(s.c_str(), &end);
    std::string accepted(s.c_str(), static_cast<std::size_t>(end - s.c_str()));
    if (accepted.find_first_of("xXiInN") != std::string::npos) return 0.0;
    return value;
}

// Equal, except that a result below the normal range may come out as 0
// (strtod may give a subnormal there, the library gives 0 or the same).
inline bool SameDouble(double library, double reference) {
    if (library == reference) return true;
    return std::fabs(reference) < DBL_MIN && library == 0.0;
}

inline float Float(std::string_view text) { return static_cast<float>(Double(text)); }

// strtoll in base 10, clamped to the 32-bit range.
inline std::int32_t Int(std::string_view text) {
    std::string s = CString(text);
    errno = 0;
    long long value = std::strtoll(s.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

// The tokens of strtok_r with the delimiter ",", on the text up to its NUL.
inline std::vector<std::string> CommaTokens(std::string_view text) {
    std::string s = CString(text);
    std::vector<std::string> tokens;
    char* state = nullptr;
    for (char* t = strtok_r(s.data(), ",", &state); t; t = strtok_r(nullptr, ",", &state)) tokens.emplace_back(t);
    return tokens;
}

// A to Z turned into a to z, byte by byte.
inline std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// The four characters behind the first marker, or "" when fewer follow (or no marker).
inline std::string FourAfter(const std::string& text, const char* marker) {
    std::size_t at = text.find(marker);
    if (at == std::string::npos) return "";
    at += std::strlen(marker);
    return at + 4 <= text.size() ? text.substr(at, 4) : "";
}

// Whether text begins, after white space and one sign, with a decimal
// number (a digit, or a point and a digit), as a float query's answer must.
inline bool BeginsWithDecimal(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    auto digit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
    return digit(at) || (at < text.size() && text[at] == '.' && digit(at + 1));
}

// Whether text begins, after white space and one sign, with digits that no
// decimal point follows, as an integer query's answer must.
inline bool BeginsWithWholeNumber(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t digits = at;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    return digits > at && (digits == text.size() || text[digits] != '.');
}

// The four fields of a PID-tuple reply, split the plain way: the text before
// the first ">" and up to the first carriage return, split at every space;
// false unless that gives exactly four fields, three beginning with a
// decimal number and the fourth with a whole one.
struct PidFields {
    std::string p, i, d, period;
};

inline bool SplitPid(const std::string& whole, PidFields& f) {
    std::string text = whole.substr(0, whole.find('>'));
    text = text.substr(0, text.find('\r'));
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (std::size_t space; (space = text.find(' ', at)) != std::string::npos; at = space + 1)
        parts.push_back(text.substr(at, space - at));
    parts.push_back(text.substr(at));
    if (parts.size() != 4 || !BeginsWithDecimal(parts[0]) || !BeginsWithDecimal(parts[1]) ||
        !BeginsWithDecimal(parts[2]) || !BeginsWithWholeNumber(parts[3]))
        return false;
    f = {parts[0], parts[1], parts[2], parts[3]};
    return true;
}

// Reads a fuzz input piece by piece; past the end every read gives zeros or "".
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }
    std::int32_t I32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return static_cast<std::int32_t>(v);
    }
    // A text of up to `longest` bytes: a length byte, then the bytes.
    std::string Text(std::size_t longest = 255) {
        std::size_t n = Byte();
        if (n > longest) n = longest;
        if (n > size_ - at_) n = size_ - at_; // at_ never passes size_
        std::string s(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return s;
    }
    // Everything not read yet.
    std::string Rest() {
        std::string s(reinterpret_cast<const char*>(data_ + at_), size_ - at_);
        at_ = size_;
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace fuzzref
