#include "zwicker/low_band_filter_bank.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "core/contract.hpp"
#include "zwicker/bark_scale.hpp"

namespace corvanite {
namespace {

struct RingCase {
    std::uint64_t hop;
    std::size_t ring_length;
};

TEST(LowBandFilterBank, RingCoversTheLast2048Samples) {
    for (const RingCase c : {RingCase{512, 4}, RingCase{4096, 1}, RingCase{1000, 3}, RingCase{2048, 1},
                             RingCase{2049, 1}, RingCase{1, 2048}}) {
        const LowBandFilterBank bank(48000.0f, c.hop);
        EXPECT_EQ(bank.ring_length(), c.ring_length) << "hop " << c.hop;
    }
}

TEST(LowBandFilterBank, CentresAreTheNominalThirdOctaves) {
    const float expected[] = {25.12f, 31.62f, 39.81f, 50.12f, 63.10f, 79.43f, 100.0f, 125.9f, 158.5f, 199.5f, 251.2f};
    for (int band = 0; band < 11; ++band) {
        EXPECT_NEAR(third_octave_centre_hz(band), expected[band], 0.05f) << band;
    }
}

TEST(LowBandFilterBank, MeansStartAtZeroAndAverageOverTheWholeRing) {
    LowBandFilterBank short_hop(48000.0f, 512);  // R = 4: divides a hop's sum by 2048
    LowBandFilterBank long_hop(48000.0f, 4096);  // R = 1: divides it by 4096
    for (int i = 0; i < 512; ++i) {
        const float x = std::sin(2.0f * 3.1415927f * 100.0f * static_cast<float>(i) / 48000.0f);
        short_hop.push(x);
        long_hop.push(x);
    }
    for (const float mean : short_hop.band_means()) {
        EXPECT_EQ(mean, 0.0f);
    }
    short_hop.end_hop();
    long_hop.end_hop();
    const auto a = short_hop.band_means();
    const auto b = long_hop.band_means();
    // After one boundary at R = 4 each mean is a quarter of that hop's average power
    // (sum / 512 / 4), i.e. twice the sum / 4096 of the one-record ring.
    for (std::size_t band = 0; band < kLowBandCount; ++band) {
        EXPECT_GT(a[band], 0.0f);
        EXPECT_NEAR(a[band], 2.0f * b[band], 1e-6f * a[band]);
    }
    EXPECT_EQ(short_hop.ring_cursor(), 1u);
}

// A settled sinusoid at a band's centre reads A^2/2 in that band and far less in the others.
TEST(LowBandFilterBank, SineAtACentreHasUnitGain) {
    constexpr float amplitude = 0.5f;
    for (const float rate : {48000.0f, 44100.0f}) {
        for (int band = 0; band < 11; ++band) {
            LowBandFilterBank bank(rate, 512);
            const double fc = third_octave_centre_hz(band);
            const std::size_t total = static_cast<std::size_t>(rate) * 2;  // 2 s: all smoothers settled
            for (std::size_t i = 0; i < total; ++i) {
                const double t = static_cast<double>(i) / rate;
                bank.push(amplitude * static_cast<float>(std::sin(2.0 * 3.141592653589793 * fc * t)));
                if ((i + 1) % 512 == 0) {
                    bank.end_hop();
                }
            }
            const auto means = bank.band_means();
            const float expected = amplitude * amplitude / 2.0f;
            EXPECT_NEAR(means[band], expected, 0.02f * expected) << "rate " << rate << " band " << band;
            for (int other = 0; other < 11; ++other) {
                if (other != band) {
                    EXPECT_LT(means[other], 0.05f * expected) << "rate " << rate << " band " << band << " other " << other;
                }
            }
        }
    }
}

TEST(LowBandFilterBank, SectionsHaveZerosAtDcAndNyquist) {
    const LowBandFilterBank bank(48000.0f, 512);
    for (const auto& band : bank.sections()) {
        for (const auto& s : band) {
            EXPECT_EQ(s.b1, 0.0);
            EXPECT_EQ(s.b2, -s.b0);
            EXPECT_LT(s.a2, 1.0);  // stable: poles inside the unit circle
        }
    }
}

TEST(LowBandFilterBank, SmoothingTimeConstantFollowsTheCentre) {
    const LowBandFilterBank bank(48000.0f, 512);
    // c = exp(-1 / (fs * tau)), tau = 2 / (3 * fc): 26.5 ms at 25 Hz, 2.65 ms at 251 Hz.
    const double tau_25 = -1.0 / (48000.0 * std::log(bank.smoothing()[0]));
    const double tau_251 = -1.0 / (48000.0 * std::log(bank.smoothing()[10]));
    EXPECT_NEAR(tau_25, 0.0265, 0.0002);
    EXPECT_NEAR(tau_251, 0.00265, 0.00002);
}

// The vector step gives the scalar step's states bit for bit, on noise, a loud burst and
// silence (where the states decay towards denormals).
TEST(LowBandFilterBank, VectorStepEqualsScalarStep) {
    if (!__builtin_cpu_supports("avx2")) {
        GTEST_SKIP() << "no AVX2";
    }
    const LowBandFilterBank bank(44100.0f, 512);
    LowBandLanes scalar;
    for (std::size_t band = 0; band < kLowBandCount; ++band) {
        for (std::size_t k = 0; k < 3; ++k) {
            const auto& section = bank.sections()[band][k];
            scalar.b0[k][band] = section.b0;
            scalar.b1[k][band] = section.b1;
            scalar.b2[k][band] = section.b2;
            scalar.a1[k][band] = section.a1;
            scalar.a2[k][band] = section.a2;
        }
        scalar.smoothing[band] = bank.smoothing()[band];
    }
    LowBandLanes vector = scalar;
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    for (int i = 0; i < 60000; ++i) {
        const float x = i < 20000 ? noise(rng) : (i < 20100 ? 1.0f : 0.0f);
        push_low_bands_scalar(scalar, x);
        push_low_bands_avx2(vector, x);
    }
    EXPECT_EQ(std::memcmp(&scalar, &vector, sizeof(LowBandLanes)), 0);
    EXPECT_NE(scalar.accumulators[0], 0.0);
}

// Below about twice the highest band's upper edge the bilinear transform folds poles onto
// the real axis or below it: a design contract that the engine's rates never reach.
TEST(LowBandFilterBank, DesignBelowTheBandsStops) {
    try {
        LowBandFilterBank bank(500.0f, 512);
        FAIL() << "expected a stop";
    } catch (const ContractStop& stop) {
        EXPECT_STREQ(stop.what(), "band-pass pole pairing failed");
    }
}

}  // namespace
}  // namespace corvanite
