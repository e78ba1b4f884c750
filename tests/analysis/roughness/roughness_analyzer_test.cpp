/*
 * Tests RoughnessAnalyzer from end to end. Tones at a known SPL check the absolute scale and how
 * it depends on the modulation rate. Decimation, block splitting, twins, and the scalar and AVX2
 * kernels are checked for bit-identical envelope rings and results. push() stores one envelope
 * column per decimated sample into a band-major ring, and compute() returns per-band values with a
 * total. The allocation test requires push() to allocate nothing and compute() to allocate only
 * its result.
 */
#include "analysis/roughness/roughness_analyzer.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/counting_new.hpp"

namespace corvanite {
namespace {

constexpr float kFullScaleSineDb = 96.0f;

// Samples of a 1 kHz carrier, optionally 100 % amplitude-modulated, whose overall
// RMS level is `level_db` SPL when a full-scale sine reads `kFullScaleSineDb`.
std::vector<float> tone(float rate_hz, double seconds, double carrier_hz, double modulation_hz, double level_db) {
    const auto count = static_cast<std::size_t>(seconds * rate_hz);
    std::vector<double> raw(count);
    double power = 0.0;
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / rate_hz;
        // 1 - cos swings between 0 and 2, a fully modulated envelope that starts at zero.
        const double envelope = modulation_hz > 0.0 ? 1.0 - std::cos(2.0 * std::numbers::pi * modulation_hz * t) : 1.0;
        raw[n] = envelope * std::sin(2.0 * std::numbers::pi * carrier_hz * t);
        power += raw[n] * raw[n];
    }
    const double rms = std::sqrt(power / static_cast<double>(count));
    // A full-scale sine has RMS 1/sqrt(2), 3.0103 dB below 1, and reads 96 dB. So 60 dB asks for
    // an RMS of 10^((60 - 96 - 3.0103) / 20), about 0.0112.
    const double target_rms = std::pow(10.0, (level_db - kFullScaleSineDb - 3.0103) / 20.0);
    std::vector<float> out(count);
    for (std::size_t n = 0; n < count; ++n) {
        // Scaling by the target RMS over the measured RMS sets the level whatever extra power the
        // envelope adds.
        out[n] = static_cast<float>(raw[n] * target_rms / rms);
    }
    return out;
}

RoughnessResult evaluate(float rate_hz, const std::vector<float>& samples) {
    RoughnessAnalyzer analyzer(rate_hz, kFullScaleSineDb);
    analyzer.push(samples);
    // Callers feed 1 s, which at 48 kHz is 48000 / 32 = 1500 decimated samples, far more than the
    // 300 columns. So the ring must be full here.
    EXPECT_EQ(analyzer.filled(), analyzer.ring_len());
    return analyzer.compute();
}

TEST(RoughnessAnalyzer, SilenceReadsExactlyZero) {
    RoughnessAnalyzer analyzer(48000.0f, kFullScaleSineDb);
    analyzer.push(std::vector<float>(48000, 0.0f));
    const RoughnessResult result = analyzer.compute();
    // There are 47 bands, one per half Bark from 0.5 to 23.5.
    ASSERT_EQ(result.specific->size(), 47u);
    EXPECT_EQ(result.total, 0.0f);
    for (float value : *result.specific) {
        EXPECT_EQ(value, 0.0f);
    }
}

// The reference of the roughness scale: 1 asper is a 1 kHz tone at 60 dB SPL,
// fully modulated at 70 Hz; the same tone unmodulated is not rough.
TEST(RoughnessAnalyzer, ReferenceToneReadsAboutOneAsper) {
    for (float rate : {48000.0f, 44100.0f}) {
        SCOPED_TRACE(rate);
        const RoughnessResult modulated = evaluate(rate, tone(rate, 1.0, 1000.0, 70.0, 60.0));
        const RoughnessResult steady = evaluate(rate, tone(rate, 1.0, 1000.0, 0.0, 60.0));
        // The values are printed so that drift shows even when it stays within tolerance.
        std::printf("rate %.0f Hz: 70 Hz AM %.4f asper, unmodulated %.6f asper\n", rate, modulated.total,
                    steady.total);
        EXPECT_NEAR(modulated.total, 1.0f, 0.25f);
        EXPECT_LT(steady.total, 0.02f);
        for (float value : *steady.specific) {
            EXPECT_LT(value, 0.005f);
        }
    }
}

TEST(RoughnessAnalyzer, RoughnessPeaksNearSeventyHertzModulation) {
    const float rate = 48000.0f;
    float best_total = 0.0f;
    double best_hz = 0.0;
    // Only the listed rates are tried, and the best of them must lie between 50 and 100 Hz.
    for (double modulation_hz : {10.0, 30.0, 50.0, 70.0, 100.0, 150.0, 250.0}) {
        const float total = evaluate(rate, tone(rate, 1.0, 1000.0, modulation_hz, 60.0)).total;
        std::printf("AM %.0f Hz: %.4f asper\n", modulation_hz, total);
        if (total > best_total) {
            best_total = total;
            best_hz = modulation_hz;
        }
    }
    EXPECT_GE(best_hz, 50.0);
    EXPECT_LE(best_hz, 100.0);
}

TEST(RoughnessAnalyzer, FirstSampleIsStoredThenEveryDth) {
    RoughnessAnalyzer analyzer(48000.0f, kFullScaleSineDb);
    // The very first sample is stored, so one sample fills one column.
    analyzer.push(std::vector<float>{0.5f});
    EXPECT_EQ(analyzer.filled(), 1u);
    // The first column holds the impulse's answer in every band.
    for (std::size_t band = 0; band < RoughnessAnalyzer::kBandCount; ++band) {
        // The ring is band-major, so column 0 of band b sits at b * ring_len.
        EXPECT_GT(analyzer.envelope_ring()[band * analyzer.ring_len()], 0.0f) << band;
    }
    // 31 more samples store nothing. The 32nd after the first does, since the decimation at 48 kHz
    // is 32.
    analyzer.push(std::vector<float>(31, 0.0f));
    EXPECT_EQ(analyzer.filled(), 1u);
    analyzer.push(std::vector<float>(1, 0.0f));
    EXPECT_EQ(analyzer.filled(), 2u);
    // At 48 kHz a hop-sized feed fills the 300 columns after 9569 samples.
    RoughnessAnalyzer fresh(48000.0f, kFullScaleSineDb);
    // Columns are taken at samples 0, 32, 64 and so on, so 9568 samples end at the column from
    // sample 9536, which is 299 columns. The 300th column comes from sample 9568.
    fresh.push(std::vector<float>(9568, 0.0f));
    EXPECT_EQ(fresh.filled(), 299u);
    fresh.push(std::vector<float>(1, 0.0f));
    EXPECT_EQ(fresh.filled(), 300u);
    // Once the ring is full, filled stays at ring_len however much more is pushed.
    fresh.push(std::vector<float>(100000, 0.0f));
    EXPECT_EQ(fresh.filled(), 300u);
}

// Seeded Gaussian noise with standard deviation 0.1, scaled by a gain between 0.2 and 1.8. The
// gain's period is 2π/0.009, about 698 samples, near 69 Hz at 48 kHz.
std::vector<float> random_signal(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> out(count);
    for (std::size_t n = 0; n < count; ++n) {
        // Noise with slow level swings so the envelopes carry modulation.
        out[n] = noise(rng) * (1.0f + 0.8f * std::sin(static_cast<float>(n) * 0.009f));
    }
    return out;
}

bool same_bits(std::span<const float> a, std::span<const float> b) {
    // memcmp compares bit patterns, so 0.0 against -0.0, or two different NaNs, count as
    // different, unlike ==.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(RoughnessAnalyzer, BlockSizesDoNotChangeTheResult) {
    const std::vector<float> signal = random_signal(48000, 7);
    RoughnessAnalyzer whole(48000.0f, kFullScaleSineDb, RoughnessKernel::Scalar);
    RoughnessAnalyzer pieces(48000.0f, kFullScaleSineDb, RoughnessKernel::Scalar);
    whole.push(signal);
    std::size_t offset = 0;
    std::mt19937 rng(3);
    while (offset < signal.size()) {
        // Block sizes run from 0 to 699, empty pushes included, clipped to what is left.
        const std::size_t n = std::min<std::size_t>(rng() % 700, signal.size() - offset);
        pieces.push(std::span(signal).subspan(offset, n));
        offset += n;
    }
    EXPECT_TRUE(same_bits(whole.envelope_ring(), pieces.envelope_ring()));
    EXPECT_EQ(whole.filled(), pieces.filled());
    // Both the ring and the per-band result must match bit for bit.
    EXPECT_TRUE(same_bits(*whole.compute().specific, *pieces.compute().specific));
}

// A twin, made from an analyser that has already analysed something, starts afresh and gives
// what a newly built analyser gives, bit for bit, for either kernel and rate.
TEST(RoughnessAnalyzer, ATwinAnalysesLikeANewlyBuiltAnalyser) {
    for (const RoughnessKernel kernel : {RoughnessKernel::Scalar, RoughnessKernel::Best}) {
        for (const float rate : {48000.0f, 44100.0f}) {
            SCOPED_TRACE(rate);
            RoughnessAnalyzer original(rate, kFullScaleSineDb, kernel);
            original.push(random_signal(static_cast<std::size_t>(rate) / 2, 5));
            // The twin is made after the original has taken in half a second, so any state carried
            // over would show.
            RoughnessAnalyzer twin = original.twin();
            RoughnessAnalyzer built(rate, kFullScaleSineDb, kernel);
            // The twin starts empty, with the same tables as a newly built analyser.
            EXPECT_EQ(twin.filled(), 0u);
            EXPECT_EQ(twin.ring_len(), built.ring_len());
            EXPECT_EQ(twin.decimation(), built.decimation());
            EXPECT_EQ(twin.uses_avx2(), built.uses_avx2());
            EXPECT_TRUE(same_bits(twin.centre_hz(), built.centre_hz()));
            EXPECT_TRUE(same_bits(twin.threshold_db(), built.threshold_db()));
            EXPECT_TRUE(same_bits(*twin.band_z(), *built.band_z()));
            // 0.4 s fills the ring at both rates: 19200 / 32 = 600 and 17640 / 29 = 608 decimated
            // samples.
            const std::vector<float> signal = tone(rate, 0.4, 1000.0, 70.0, 60.0);
            twin.push(signal);
            built.push(signal);
            EXPECT_TRUE(same_bits(twin.envelope_ring(), built.envelope_ring()));
            const RoughnessResult from_twin = twin.compute();
            const RoughnessResult from_built = built.compute();
            EXPECT_TRUE(same_bits(*from_twin.specific, *from_built.specific));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(from_twin.total), std::bit_cast<std::uint32_t>(from_built.total));
            // A positive total shows that the comparison is not between two silent results.
            EXPECT_GT(from_built.total, 0.0f);
        }
    }
}

TEST(RoughnessAnalyzer, Avx2KernelEqualsScalarBitForBit) {
    // __builtin_cpu_supports is a GCC and Clang builtin that queries the running processor.
    if (!__builtin_cpu_supports("avx2")) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    for (float rate : {48000.0f, 44100.0f}) {
        SCOPED_TRACE(rate);
        RoughnessAnalyzer vector(rate, kFullScaleSineDb, RoughnessKernel::Best);
        RoughnessAnalyzer scalar(rate, kFullScaleSineDb, RoughnessKernel::Scalar);
        // Best must pick AVX2 when the processor has it; otherwise the test would compare scalar
        // with scalar.
        ASSERT_TRUE(vector.uses_avx2());
        ASSERT_FALSE(scalar.uses_avx2());
        // Thirty seconds of modulated noise, fed in hops, checked at every evaluation.
        const std::vector<float> signal = random_signal(static_cast<std::size_t>(30 * rate), 11);
        for (std::size_t offset = 0; offset < signal.size(); offset += 512) {
            const auto block = std::span(signal).subspan(offset, std::min<std::size_t>(512, signal.size() - offset));
            vector.push(block);
            scalar.push(block);
            // Every 64th block, that is every 32768 samples, the ring and the result are compared.
            if ((offset / 512) % 64 == 63) {
                ASSERT_TRUE(same_bits(vector.envelope_ring(), scalar.envelope_ring())) << offset;
                const RoughnessResult a = vector.compute();
                const RoughnessResult b = scalar.compute();
                ASSERT_TRUE(same_bits(*a.specific, *b.specific)) << offset;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(a.total), std::bit_cast<std::uint32_t>(b.total));
            }
        }
        EXPECT_GT(scalar.compute().total, 0.0f);
    }
}

TEST(RoughnessAnalyzer, PushNeverAllocatesAndComputeOnlyItsResult) {
    for (RoughnessKernel kernel : {RoughnessKernel::Best, RoughnessKernel::Scalar}) {
        RoughnessAnalyzer analyzer(48000.0f, kFullScaleSineDb, kernel);
        const std::vector<float> signal = random_signal(48000, 5);
        // The counter starts after the analyser and the signal are built, so only push and compute
        // are counted.
        testing::AllocationWatch counter;
        for (std::size_t offset = 0; offset < signal.size(); offset += 512) {
            analyzer.push(std::span(signal).subspan(offset, std::min<std::size_t>(512, signal.size() - offset)));
        }
        EXPECT_EQ(counter.count(), 0u);
        const RoughnessResult result = analyzer.compute();
        // The shared result array: its control block and its 47 values.
        EXPECT_EQ(counter.count(), 2u);
    }
}

TEST(RoughnessAnalyzer, BandsAndTables) {
    RoughnessAnalyzer analyzer(48000.0f, kFullScaleSineDb);
    const auto band_z = analyzer.band_z();
    ASSERT_EQ(band_z->size(), 47u);
    // Bands sit at z = 0.5 + 0.5 * index, so index 7 is 4 Bark and index 16 is 8.5 Bark.
    EXPECT_EQ((*band_z)[0], 0.5f);
    EXPECT_EQ((*band_z)[46], 23.5f);
    // band_z hands out the same shared array on each call, not a new one.
    EXPECT_EQ(analyzer.band_z().get(), band_z.get());
    // Threshold in quiet: 30 dB at the bottom band, 3 dB plus the high-frequency rise at the top.
    EXPECT_NEAR(analyzer.threshold_db()[0], 30.0f + 0.001f * std::pow(analyzer.centre_hz()[0] / 1000.0f, 4.0f), 1e-4f);
    EXPECT_NEAR(analyzer.threshold_db()[7], 7.5f, 0.01f);   // 4 Bark: halfway between 8 and 7 dB
    EXPECT_NEAR(analyzer.threshold_db()[16], 3.0f, 0.01f);  // 8.5 Bark: the flat 3 dB part
    EXPECT_NEAR(analyzer.centre_hz()[16], 997.0f, 5.0f);
}

}  // namespace
}  // namespace corvanite
