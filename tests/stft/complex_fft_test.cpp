/*
 * Tests that ComplexFftF32 transforms its own buffer in place, unnormalised in both directions. A
 * cosine at bin 5 lands at bins 5 and n - 5 with magnitude n/2, and forward then inverse returns
 * the input scaled by n. A forward-only plan throws ContractStop on inverse(), and a moved-from
 * plan reports length 0 and an empty buffer.
 */
#include "stft/complex_fft.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "core/contract.hpp"

namespace corvanite {
namespace {

TEST(ComplexFftF32, ToneLandsInItsBinAndRoundTripsScaledByLength) {
    // 256 is a power of two; 300 and 304 are not, so the same checks cover lengths that are not
    // powers of two.
    for (std::size_t n : {256u, 300u, 304u}) {
        SCOPED_TRACE(n);
        ComplexFftF32 fft(n, ComplexFftF32::Directions::ForwardAndInverse);
        auto buffer = fft.buffer();
        ASSERT_EQ(buffer.size(), n);
        for (std::size_t k = 0; k < n; ++k) {
            const double phase = 2.0 * std::numbers::pi * 5.0 * static_cast<double>(k) / static_cast<double>(n);
            buffer[k] = {static_cast<float>(std::cos(phase)), 0.0f};
        }
        fft.forward();
        EXPECT_NEAR(std::abs(buffer[5]), n / 2.0, 1e-3 * n);
        EXPECT_NEAR(std::abs(buffer[n - 5]), n / 2.0, 1e-3 * n);
        EXPECT_NEAR(std::abs(buffer[7]), 0.0, 1e-3 * n);
        fft.inverse();
        // buffer[0] started as cos(0) = 1, so the unscaled round trip leaves it at n.
        EXPECT_NEAR(buffer[0].real(), static_cast<float>(n), 1e-3 * n);
    }
}

TEST(ComplexFftF32, ForwardOnlyRefusesTheInverseAndMovesOwnership) {
    ComplexFftF32 fft(256, ComplexFftF32::Directions::Forward);
    EXPECT_THROW(fft.inverse(), ContractStop);
    ComplexFftF32 moved(std::move(fft));
    EXPECT_EQ(moved.length(), 256u);
    EXPECT_EQ(fft.length(), 0u);
    EXPECT_TRUE(fft.buffer().empty());
    moved.buffer()[0] = {1.0f, 0.0f};
    moved.forward();
    // An impulse at index 0 transforms to 1 + 0i in every bin, so bin 17 must hold exactly that.
    EXPECT_EQ(moved.buffer()[17], std::complex<float>(1.0f, 0.0f));
}

}  // namespace
}  // namespace corvanite
