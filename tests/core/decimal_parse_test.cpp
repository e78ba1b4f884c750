/*
 * Tests parse_decimal_f64 and parse_decimal_f32. They accept an optional sign, digits with an
 * optional point on either side, an optional exponent, and the words inf, Infinity and NaN in the
 * cases shown. Anything else fails, including surrounding spaces, hex, commas, a bare point or
 * sign, and an incomplete exponent. The error message tells an empty input apart from any other
 * bad input.
 */
#include "core/decimal_parse.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace corvanite {
namespace {

TEST(DecimalParse, AcceptsTheUsualNotationAndNothingElse) {
    EXPECT_EQ(parse_decimal_f64("96").value(), 96.0);
    EXPECT_EQ(parse_decimal_f64("+1.5").value(), 1.5);
    EXPECT_EQ(parse_decimal_f64("-.5").value(), -0.5);
    EXPECT_EQ(parse_decimal_f64("5.").value(), 5.0);
    EXPECT_EQ(parse_decimal_f64("1e3").value(), 1000.0);
    EXPECT_EQ(parse_decimal_f64("2.5E-1").value(), 0.25);
    EXPECT_EQ(parse_decimal_f64("86400.5").value(), 86400.5);
    EXPECT_TRUE(std::isinf(parse_decimal_f64("inf").value()));
    EXPECT_TRUE(std::isinf(parse_decimal_f64("-Infinity").value()));
    EXPECT_TRUE(std::isnan(parse_decimal_f64("NaN").value()));
    // Out-of-range values are not errors: overflow gives infinity and underflow gives zero.
    EXPECT_TRUE(std::isinf(parse_decimal_f64("1e400").value()));
    EXPECT_EQ(parse_decimal_f64("1e-400").value(), 0.0);
    // The smallest subnormal f32 stays representable.
    EXPECT_EQ(parse_decimal_f32("1e-45").value(), std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(parse_decimal_f32("0.1").value(), 0.1f);
    // Each bad input must fail in both widths.
    for (const char* bad : {"", " 1", "1 ", "0x10", "1e", "e3", ".", "+", "nan(1)", "1,5", "--1", "infinit"}) {
        EXPECT_FALSE(parse_decimal_f64(bad).has_value()) << bad;
        EXPECT_FALSE(parse_decimal_f32(bad).has_value()) << bad;
    }
    // Empty input has its own message; any other failure uses the general one.
    EXPECT_EQ(parse_decimal_f64("").error().message(), "cannot parse float from empty string");
    EXPECT_EQ(parse_decimal_f64("abc").error().message(), "invalid float literal");
}

}  // namespace
}  // namespace corvanite
