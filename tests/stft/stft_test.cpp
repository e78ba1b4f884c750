/*
 * Tests of Stft. The constructor accepts only power-of-two sizes. The window is a periodic Hann
 * table. push() appends one stereo sample to a history. compute(sample_index, rate) returns either
 * no frame or the n/2 lowest DFT bins per channel of the newest n samples times the window, with
 * the newest sample at window position n - 1. The expected values are checked against direct DFT
 * sums, the window's own spectrum and a single windowed sample, and compute() is shown to leave
 * the history unchanged.
 */
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "core/contract.hpp"
#include "stft/stft.hpp"

namespace corvanite {
namespace {

TEST(Stft, SizeMustBeAPowerOfTwo) {
    // 0 and the values just off powers of two must all stop with the same contract message.
    for (std::uint64_t bad : {0ull, 3ull, 1000ull, 8191ull}) {
        try {
            Stft stft(bad, 512);
            FAIL() << bad;
        } catch (const ContractStop& stop) {
            EXPECT_STREQ(stop.what(), "STFT size must be a power of two");
        }
    }
    // 1 is 2^0 and passes; so does 2048 with a hop of 512.
    EXPECT_NO_THROW(Stft(1, 1));
    EXPECT_NO_THROW(Stft(2048, 512));
}

TEST(Stft, WindowIsPeriodicHannInF32) {
    Stft stft(8192, 512);
    const auto& w = stft.window();
    ASSERT_EQ(w.size(), 8192u);
    // With w[p] = 0.5 - 0.5 cos(2πp/N), p = 0 gives 0, p = N/2 gives 1 and p = N/4 = 2048 gives
    // 0.5.
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_NEAR(w[4096], 1.0f, 1e-7f);
    EXPECT_NEAR(w[2048], 0.5f, 1e-6f);
    // Symmetric around N/2 (periodic form: w[n] = w[N - n]).
    EXPECT_NEAR(w[1], w[8191], 1e-9f);
}

TEST(Stft, NoFrameBeforeTheFirstSample) {
    Stft stft(2048, 512);
    // compute(0, ...) with nothing pushed returns no frame.
    EXPECT_FALSE(stft.compute(0, 48000.0f).has_value());
}

TEST(Stft, OneSampleSitsAtTheEndOfTheWindow) {
    constexpr std::uint64_t n = 2048;
    Stft stft(n, 512);
    const float x = 0.75f;
    stft.push(x, -x);
    const auto frame = stft.compute(1, 44100.0f);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->sample_index, 1u);
    EXPECT_EQ(frame->size, n);
    EXPECT_EQ(frame->hop_size, 512u);
    EXPECT_EQ(frame->sample_rate_hz, 44100.0f);
    ASSERT_EQ(frame->left.size(), n / 2);
    // With one sample pushed, only window position n - 1 holds a nonzero product, so bin k is
    // w[n-1]·x·e^(-2πik(n-1)/n).
    const double amplitude = static_cast<double>(stft.window()[n - 1]) * x;
    for (std::uint64_t k : {0ull, 1ull, 5ull, 333ull, 1023ull}) {
        // Taking k·(n-1) mod n keeps the angle within one turn, so the double-precision reference
        // stays exact enough for the 1e-6 tolerance.
        const double angle = -2.0 * std::numbers::pi * static_cast<double>(k * (n - 1) % n) / static_cast<double>(n);
        const std::complex<double> expected = amplitude * std::polar(1.0, angle);
        EXPECT_NEAR(frame->left[k].real(), expected.real(), 1e-6) << k;
        EXPECT_NEAR(frame->left[k].imag(), expected.imag(), 1e-6) << k;
        // The right channel was pushed as -x, so its bins are the left bins negated.
        EXPECT_NEAR(frame->right[k].real(), -expected.real(), 1e-6) << k;
    }
}

TEST(Stft, OnlyTheNewestNSamplesCount) {
    Stft a(1024, 512);
    Stft b(1024, 512);
    for (int i = 0; i < 3000; ++i) {
        const float v = std::sin(static_cast<float>(i) * 0.01f) + static_cast<float>(i % 7) * 0.1f;
        a.push(v, v * 0.5f);
        // b gets only 1500 pushes: 476 samples of ±100 and then the same last 1024 samples as a.
        // Equal frames show that nothing older than the newest n samples reaches the bins.
        if (i >= 3000 - 1024) {
            b.push(v, v * 0.5f);
        } else if (i >= 3000 - 1500) {
            b.push(100.0f, -100.0f);  // older samples that must have dropped out
        }
    }
    const auto fa = a.compute(3000, 48000.0f);
    const auto fb = b.compute(3000, 48000.0f);
    // Exact equality holds because both frames come from identical inputs through the same
    // computation.
    EXPECT_EQ(fa->left, fb->left);
    EXPECT_EQ(fa->right, fb->right);
}

TEST(Stft, ConstantInputGivesTheWindowSum) {
    const float a = 0.5f;
    Stft stft(8192, 512);
    for (int i = 0; i < 9000; ++i) stft.push(a, a);
    const auto frame = stft.compute(9000, 48000.0f);
    // A constant a under a periodic Hann window gives bin 0 = a·N/2 = 0.5·4096, bin 1 = -a·N/4 =
    // -0.5·2048 and bin 2 = 0, since the window has only three spectral terms.
    EXPECT_NEAR(frame->left[0].real(), a * 4096.0f, 1e-2f);
    EXPECT_NEAR(frame->left[0].imag(), 0.0f, 1e-2f);
    EXPECT_NEAR(frame->left[1].real(), -a * 2048.0f, 1e-2f);
    EXPECT_NEAR(std::abs(frame->left[2]), 0.0f, 1e-2f);
}

TEST(Stft, BinsAreTheDftOfTheWindowedNewestSamples) {
    constexpr std::uint64_t n = 2048;
    Stft stft(n, 512);
    std::vector<float> x(3000);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)) + 0.25 * std::cos(0.011 * static_cast<double>(i * i % 977)));
        stft.push(x[i], 0.5f * x[i]);
    }
    const auto frame = stft.compute(3000, 48000.0f);
    const auto& w = stft.window();
    for (std::uint64_t k : {0ull, 1ull, 17ull, 300ull, 1023ull}) {
        std::complex<double> sum = 0.0;
        for (std::uint64_t p = 0; p < n; ++p) {
            // Window position p takes sample 3000 - n + p, so p = n - 1 is the newest of the 3000
            // samples.
            const double sample = x[3000 - n + p];
            sum += static_cast<double>(w[p]) * sample *
                   std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * p % n) / static_cast<double>(n));
        }
        EXPECT_NEAR(frame->left[k].real(), sum.real(), 2e-3) << k;
        EXPECT_NEAR(frame->left[k].imag(), sum.imag(), 2e-3) << k;
        // The right channel was pushed at half amplitude, so its bins are half the left reference,
        // with half the tolerance.
        EXPECT_NEAR(frame->right[k].real(), 0.5 * sum.real(), 1e-3) << k;
    }
}

TEST(Stft, FrameSizes) {
    Stft long_stft(8192, 512);
    Stft short_stft(2048, 512);
    long_stft.push(1.0f, 1.0f);
    short_stft.push(1.0f, 1.0f);
    // Each channel holds n/2 bins: 4096 for size 8192 and 1024 for size 2048.
    EXPECT_EQ(long_stft.compute(1, 48000.0f)->right.size(), 4096u);
    EXPECT_EQ(short_stft.compute(1, 48000.0f)->right.size(), 1024u);
}

TEST(Stft, ComputeLeavesTheHistoryAlone) {
    Stft stft(256, 64);
    for (int i = 0; i < 100; ++i) stft.push(static_cast<float>(i), 0.0f);
    const auto first = stft.compute(100, 48000.0f);
    // A second compute at the same index must give the same bins, so computing does not consume or
    // change the pushed history.
    const auto second = stft.compute(100, 48000.0f);
    EXPECT_EQ(first->left, second->left);
}

}  // namespace
}  // namespace corvanite
