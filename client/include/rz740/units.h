// Values with their unit: a temperature cannot be passed where a current is due.
#pragma once

namespace rz740 {

// A number of one unit. Only values of the same unit compare and add.
template <class Unit>
class Scalar {
public:
    // A default-made value is 0 of its unit, through the initialiser of value_, and never an
    // indeterminate number.
    constexpr Scalar() = default;
    // Explicit, so a bare double does not turn into a quantity by itself; the caller has to name
    // the unit.
    constexpr explicit Scalar(double value) : value_(value) {}
    constexpr double value() const { return value_; }
    static constexpr const char* symbol() { return Unit::kSymbol; }

    // The comparisons are exact ones of doubles, with no tolerance: 0.1 + 0.2 does not equal 0.3,
    // and NaN equals nothing.
    friend constexpr bool operator==(Scalar a, Scalar b) { return a.value_ == b.value_; }
    friend constexpr bool operator!=(Scalar a, Scalar b) { return a.value_ != b.value_; }
    friend constexpr bool operator<(Scalar a, Scalar b) { return a.value_ < b.value_; }
    friend constexpr bool operator<=(Scalar a, Scalar b) { return a.value_ <= b.value_; }
    friend constexpr bool operator>(Scalar a, Scalar b) { return a.value_ > b.value_; }
    friend constexpr bool operator>=(Scalar a, Scalar b) { return a.value_ >= b.value_; }
    friend constexpr Scalar operator+(Scalar a, Scalar b) { return Scalar(a.value_ + b.value_); }
    friend constexpr Scalar operator-(Scalar a, Scalar b) { return Scalar(a.value_ - b.value_); }
    // C++ literals carry no sign: -10_degC makes 10_degC first and then negates it here.
    friend constexpr Scalar operator-(Scalar a) { return Scalar(-a.value_); }

private:
    double value_ = 0;
};

// The string is in two pieces because a hex escape takes in every hex digit after it: in "\xB0C"
// the C would become part of the escape.
struct CelsiusUnit { static constexpr const char* kSymbol = "\xC2\xB0" "C"; };
struct AmpereUnit { static constexpr const char* kSymbol = "A"; };
struct VoltUnit { static constexpr const char* kSymbol = "V"; };
struct SecondUnit { static constexpr const char* kSymbol = "s"; };

using Celsius = Scalar<CelsiusUnit>; // temperatures and temperature differences
using Amperes = Scalar<AmpereUnit>;
using Volts = Scalar<VoltUnit>;
using Seconds = Scalar<SecondUnit>;

namespace literals {
// Each unit has two overloads since literals do not convert between them: 25.5_degC comes here,
// 25_degC goes to the next one.
constexpr Celsius operator""_degC(long double v) { return Celsius(static_cast<double>(v)); }
constexpr Celsius operator""_degC(unsigned long long v) { return Celsius(static_cast<double>(v)); }
constexpr Amperes operator""_A(long double v) { return Amperes(static_cast<double>(v)); }
constexpr Amperes operator""_A(unsigned long long v) { return Amperes(static_cast<double>(v)); }
constexpr Amperes operator""_mA(long double v) { return Amperes(static_cast<double>(v) / 1000); }
// The cast comes before the division, so 250_mA is 0.25 A and not an integer division's 0.
constexpr Amperes operator""_mA(unsigned long long v) { return Amperes(static_cast<double>(v) / 1000); }
constexpr Volts operator""_V(long double v) { return Volts(static_cast<double>(v)); }
constexpr Volts operator""_V(unsigned long long v) { return Volts(static_cast<double>(v)); }
constexpr Seconds operator""_s(long double v) { return Seconds(static_cast<double>(v)); }
constexpr Seconds operator""_s(unsigned long long v) { return Seconds(static_cast<double>(v)); }
} // namespace literals

} // namespace rz740
