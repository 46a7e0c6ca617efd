// The locale-independent atof/atoi-rule conversions of controller replies.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "command/number_text.h"

namespace rz740::test {
namespace {

// Checks ParseFloat, ParseInt and ParseDouble in three ways: against a table of fixed results,
// against strtod in the C locale, and under a locale whose decimal separator is a comma. The table
// covers what ends a number, what counts as no number and how out-of-range values are limited. The
// locale test changes process-wide state and must put it back, since the strtod comparison
// requires the C locale.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// The two results may differ for one text, because ParseInt stops at the point or exponent: "1e3"
// gives 1000 and 1, "25e-1" gives 2.5 and 25, and ".5" gives 0.5 and 0.
struct NumberCase {
    const char* name;
    const char* text;
    float asFloat;
    std::int32_t asInt;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class NumberText : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberText, ReadsByTheAtofAndAtoiRules) {
    const NumberCase& c = GetParam();
    // The comparison is exact, with no tolerance, so a result one float step away fails.
    EXPECT_EQ(ParseFloat(c.text), c.asFloat);
    EXPECT_EQ(ParseInt(c.text), c.asInt);
}

// Integers are limited to the 32-bit range instead of wrapping: 2147483648 gives kMax. As floats,
// IntMax and JustAboveIntMax are equal, so only the integer column separates them. Floats overflow
// to infinity, as 1e39 does, and text without a leading decimal number gives 0. Hex, inf and nan
// are the departures from strtod, which would read "0x1A" as 26.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberText,
    ::testing::Values(NumberCase{"Plain", "25.3", 25.3f, 25},
                      NumberCase{"WithPrompt", "25.3\r>", 25.3f, 25},
                      NumberCase{"LeadingBlanks", "  -0.5", -0.5f, 0},
                      NumberCase{"AllWhiteSpaceKinds", "\t\n\v\f\r 7", 7.0f, 7},
                      NumberCase{"FractionCutByAtoi", "12.7>", 12.7f, 12},
                      NumberCase{"Letters", "abc", 0.0f, 0},
                      NumberCase{"Empty", "", 0.0f, 0},
                      NumberCase{"Exponent", "1e3", 1000.0f, 1},
                      NumberCase{"NegativeExponent", "25e-1", 2.5f, 25},
                      NumberCase{"ExponentWithoutDigits", "1e", 1.0f, 1},
                      NumberCase{"ExponentSignWithoutDigits", "1e+", 1.0f, 1},
                      NumberCase{"SignOnly", "-", 0.0f, 0},
                      NumberCase{"SignThenBlank", "- 5", 0.0f, 0},
                      NumberCase{"PlusSign", "+4", 4.0f, 4},
                      NumberCase{"PointFirst", ".5", 0.5f, 0},
                      NumberCase{"PointLast", "5.", 5.0f, 5},
                      NumberCase{"PointAlone", ".", 0.0f, 0},
                      NumberCase{"CommaEndsTheNumber", "1,5", 1.0f, 1},
                      NumberCase{"IntMax", "2147483647", 2147483647.0f, kMax},
                      NumberCase{"IntMin", "-2147483648", -2147483648.0f, kMin},
                      NumberCase{"JustAboveIntMax", "2147483648", 2147483648.0f, kMax},
                      NumberCase{"JustBelowIntMin", "-2147483649", -2147483649.0f, kMin},
                      NumberCase{"FarAboveIntMax", "99999999999", 99999999999.0f, kMax},
                      NumberCase{"FarBelowIntMin", "-99999999999", -99999999999.0f, kMin},
                      NumberCase{"HundredDigits", "1000000000000000000000000000000000000000000000000000000000000000"
                                                  "000000000000000000000000000000000000",
                                 kInf, kMax},
                      NumberCase{"BeyondFloat", "1e39", kInf, 1},
                      NumberCase{"BeyondDouble", "1e400", kInf, 1},
                      NumberCase{"BeyondDoubleNegative", "-1e400", -kInf, -1},
                      NumberCase{"BelowDouble", "1e-400", 0.0f, 1},
                      NumberCase{"ManyZerosThenDigitBelowDouble", "0.000000000000000000000000000000001e-300", 0.0f, 0},
                      NumberCase{"HexIsNotRead", "0x1A", 0.0f, 0},
                      NumberCase{"InfIsNotRead", "inf", 0.0f, 0},
                      NumberCase{"NanIsNotRead", "nan", 0.0f, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Decimal texts read exactly as strtod reads them in the C locale, narrowed to float.
class AgreesWithStrtod : public ::testing::TestWithParam<const char*> {};

TEST_P(AgreesWithStrtod, InTheCLocale) {
    const char* text = GetParam();
    // With a null argument setlocale only reports the current locale. strtod follows that locale,
    // so its results are a valid reference only while it is "C".
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(ParseDouble(text), std::strtod(text, nullptr));
    // The expected value is rounded twice, to double and then to float. Rounding the text straight
    // to float could differ in the last bit for some inputs.
    EXPECT_EQ(ParseFloat(text), static_cast<float>(std::strtod(text, nullptr)));
}

INSTANTIATE_TEST_SUITE_P(Texts, AgreesWithStrtod,
                         ::testing::Values("0.1", "25.05", "-3.25", "1.005", "0.0012", "3.4028235e38",
                                           "3.4028236e38", "1.17549435e-38", "1e-45", "4.9e-324", "2.2250738585072014e-308",
                                           "1.7976931348623157e308", "123456789.123456789", " +.5e-3x",
                                           "0.30000000000000004", "7e+2", "-0"));

// Runs body with a comma-decimal locale active, restoring the previous one after.
template <typename Body>
void WithCommaLocale(Body body) {
    // Copied into a string because a later setlocale call may overwrite the storage behind the
    // returned pointer.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* active = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
        if ((active = std::setlocale(LC_ALL, name)) != nullptr) break;
    // A successful setlocale is not enough: atof must really read "1,5" as 1.5, or the test would
    // pass without exercising a comma. The locale is restored first because GTEST_SKIP returns
    // from this function.
    if (!active || std::atof("1,5") != 1.5) {
        std::setlocale(LC_ALL, previous.c_str());
        GTEST_SKIP() << "no comma-decimal locale (de_DE.UTF-8) is installed on this machine";
    }
    // A failed check in body leaves at most the lambda, so the restore below still runs. An
    // exception would bypass it, so body must not throw.
    body();
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(NumberTextLocale, PointIsTheDecimalPointUnderACommaLocale) {
    WithCommaLocale([] {
        EXPECT_EQ(ParseFloat("25.3"), 25.3f);
        EXPECT_EQ(ParseFloat("-0.5\r>"), -0.5f);
        EXPECT_EQ(ParseFloat("1,5"), 1.0f);
        EXPECT_EQ(ParseInt("1,5"), 1);
        EXPECT_EQ(ParseFloat("1e3"), 1000.0f);
    });
}

} // namespace
} // namespace rz740::test
