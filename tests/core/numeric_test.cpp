/*
 * Pins the numeric helpers at their edges, in four groups. Float-to-integer casts clamp to the
 * target's range and map NaN to zero. Unsigned addition clamps at the maximum instead of wrapping.
 * Rounding sends halves away from zero. A total-order sort places signed zeros and signed NaNs. A
 * failed contract throws a ContractStop carrying the given text.
 */
#include "core/contract.hpp"
#include "core/numeric.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace corvanite {
namespace {

TEST(Numeric, SaturatingCast) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(saturating_cast<int>(std::nanf("")), 0);
    EXPECT_EQ(saturating_cast<int>(inf), std::numeric_limits<int>::max());
    EXPECT_EQ(saturating_cast<int>(-inf), std::numeric_limits<int>::min());
    // 3.0e9 is above the int maximum of 2147483647, so it clamps rather than wraps.
    EXPECT_EQ(saturating_cast<int>(3.0e9f), std::numeric_limits<int>::max());
    EXPECT_EQ(saturating_cast<std::uint32_t>(-1.0f), 0u);
    EXPECT_EQ(saturating_cast<std::uint64_t>(1.0e30), std::numeric_limits<std::uint64_t>::max());
    // Inside the range the fraction is dropped toward zero: 255.9 becomes 255 and -2.7 becomes -2,
    // not -3.
    EXPECT_EQ(saturating_cast<std::uint8_t>(255.9), 255);
    EXPECT_EQ(saturating_cast<int>(-2.7), -2);
}

TEST(Numeric, SaturatingAdd) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t a, b, sum;
    };
    // max - 1 plus 2 would wrap to 0, but it clamps to max. So does max plus max, in either order.
    for (const Case c : {Case{0, 0, 0}, Case{2, 3, 5}, Case{max - 1, 1, max}, Case{max - 1, 2, max}, Case{max, max, max},
                         Case{1, max, max}}) {
        EXPECT_EQ(saturating_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
    }
}

TEST(Numeric, RoundHalfAwayFromZero) {
    // Halves go away from zero, so 2.5 gives 3 where banker's rounding would give 2.
    EXPECT_EQ(round_half_away(2.5), 3.0);
    EXPECT_EQ(round_half_away(-2.5), -3.0);
    EXPECT_EQ(round_half_away(0.5f), 1.0f);
    EXPECT_EQ(round_to<int>(-0.5), -1);
}

TEST(Numeric, TotalOrderSortPlacesZerosAndNaNs) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // After sorting, the expected order is -NaN, -inf, -0, +0, 1, +NaN. The zeros are told apart
    // by sign bit, and NaNs are placed by their sign.
    std::vector<float> v{1.0f, nan, 0.0f, -0.0f, -nan, -std::numeric_limits<float>::infinity()};
    sort_total_order(std::span<float>(v));
    EXPECT_TRUE(std::isnan(v[0]) && std::signbit(v[0]));
    EXPECT_TRUE(std::isinf(v[1]));
    EXPECT_TRUE(v[2] == 0.0f && std::signbit(v[2]));
    EXPECT_TRUE(v[3] == 0.0f && !std::signbit(v[3]));
    EXPECT_EQ(v[4], 1.0f);
    EXPECT_TRUE(std::isnan(v[5]) && !std::signbit(v[5]));
}

TEST(Contract, StopCarriesItsFixedText) {
    try {
        contract(false, "STFT size must be a power of two");
        FAIL();
    } catch (const ContractStop& stop) {
        EXPECT_STREQ(stop.what(), "STFT size must be a power of two");
    }
}

}  // namespace
}  // namespace corvanite
