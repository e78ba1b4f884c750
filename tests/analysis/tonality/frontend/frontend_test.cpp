/*
 * Checks the tonality front end against fixed expectations: the band scale's centre and width for
 * three bands, the resonator channel's gain at its centre frequency, its one-sample delay and its
 * continuity across calls, and the ear filter's section sets and fade-in. The continuity tests run
 * one object on the whole input and a second on the same input split in two, then require equal
 * outputs, so each object must carry its filter state and position from one call to the next.
 */
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/tonality/frontend/band_scale.hpp"
#include "analysis/tonality/frontend/ear_filter.hpp"
#include "analysis/tonality/frontend/resonator_channel.hpp"

namespace corvanite::tonality {
namespace {

constexpr double kPi = 3.141592653589793;

// One row of expected values: a band index and the centre and width in Hz the band scale must give
// it, to within 1e-4.
struct BandCase {
    std::size_t band;
    double centre_hz;
    double width_hz;
};

TEST(BandScale, CentresAndWidthsOfTheHearingModel) {
    const BandCase cases[] = {{0, 41.0091, 82.1972}, {15, 854.4161, 160.6981}, {52, 18427.6988, 2982.7271}};
    for (const auto& c : cases) {
        // Centre and width both come from the band's rate on the Bark scale, not from the index
        // directly, so the index goes through band_rate_bark first.
        const double z = band_rate_bark(c.band);
        EXPECT_NEAR(band_centre_hz(z), c.centre_hz, 1e-4);
        EXPECT_NEAR(band_width_hz(z), c.width_hz, 1e-4);
    }
}

TEST(ResonatorChannel, PassesASineAtItsCentreWithUnitGain) {
    for (const std::size_t band : {std::size_t{5}, std::size_t{16}, std::size_t{30}, std::size_t{52}}) {
        SCOPED_TRACE(band);
        const double fc = band_centre_hz(band_rate_bark(band));
        std::vector<double> input(48000);
        for (std::size_t i = 0; i < input.size(); ++i) {
            // The sqrt(2) factor gives the sine an RMS of 1, so an output RMS of 1 is unit gain;
            // the sine is built at 48000 samples per second.
            input[i] = std::sqrt(2.0) * std::sin(2.0 * kPi * fc * static_cast<double>(i) / 48000.0);
        }
        auto channel = ResonatorChannel::create(band);
        BandSignal output;
        channel.process(input, output);
        double power = 0.0;
        // Only the second half, samples 24000 to 47999, is measured, so the channel's settling at
        // the start does not lower the level.
        for (std::size_t i = 24000; i < 48000; ++i) power += output[i] * output[i];
        EXPECT_NEAR(std::sqrt(power / 24000.0), 1.0, 0.01);
    }
}

TEST(ResonatorChannel, RespondsOneSampleLateAndContinuesAcrossCalls) {
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> input(1000);
    for (auto& v : input) v = noise(rng);

    auto whole = ResonatorChannel::create(20);
    BandSignal expected;
    whole.process(input, expected);
    // The first output sample is exactly 0 for random input, which the test takes as the
    // one-sample delay.
    EXPECT_EQ(expected[0], 0.0);

    auto split = ResonatorChannel::create(20);
    BandSignal got;
    // Both calls write into the same got, and it must equal the 1000-sample whole run, so the
    // second call has to keep the first call's 333 outputs and continue from the channel's state.
    split.process(std::span<const double>(input).first(333), got);
    split.process(std::span<const double>(input).subspan(333), got);
    EXPECT_EQ(got, expected);
}

TEST(EarFilter, DiffuseFieldLeavesOutTheFirstTwoRows) {
    const auto free_field = make_ear_sections(0);
    const auto diffuse = make_ear_sections(1);
    // Free field (0) gives eight sections and diffuse field (1) six.
    ASSERT_EQ(free_field.size(), 8u);
    ASSERT_EQ(diffuse.size(), 6u);
    for (std::size_t i = 0; i < diffuse.size(); ++i) {
        // Each diffuse section must match the free-field section two places later; only b0 and a2
        // are compared.
        EXPECT_EQ(diffuse[i].b0, free_field[i + 2].b0);
        EXPECT_EQ(diffuse[i].a2, free_field[i + 2].a2);
    }
    EXPECT_EQ(diffuse[0].b0, 0.961372);
    // A selector of 7 also gives six sections, like diffuse field.
    EXPECT_EQ(make_ear_sections(7).size(), 6u);
}

TEST(EarFilter, FadeInSpans240SamplesAndContinuesAcrossCalls) {
    const std::vector<double> ones(1000, 1.0);
    auto whole_sections = make_ear_sections(0);
    std::vector<double> whole = ones;
    fade_in_and_ear_filter(whole, 0, whole_sections);

    auto split_sections = make_ear_sections(0);
    std::vector<double> split = ones;
    // The second argument is the block's start position in the stream, 0 then 100, so the fade
    // carries on where the first block stopped; the same sections object keeps the filter state.
    fade_in_and_ear_filter(std::span<double>(split).first(100), 0, split_sections);
    fade_in_and_ear_filter(std::span<double>(split).subspan(100), 100, split_sections);
    EXPECT_EQ(split, whole);

    // Without any sections only the fade acts: 0 at the start, half way at 120, 1 from 240.
    std::vector<double> faded = ones;
    fade_in_and_ear_filter(faded, 0, {});
    EXPECT_EQ(faded[0], 0.0);
    // The midpoint is only near 0.5, within 1e-15, allowing for rounding in the fade's ramp.
    EXPECT_NEAR(faded[120], 0.5, 1e-15);
    EXPECT_EQ(faded[240], 1.0);
    EXPECT_EQ(faded[999], 1.0);
}

}  // namespace
}  // namespace corvanite::tonality
