/*
 * Checks the STFT helpers and the stages built on them. These are phase wrapping, three-bin
 * smoothing, the published STFT views (phase, phase delta, instantaneous frequency, stereo phase
 * difference, smoothed magnitude) and the spectral peak search and ranking. The engine tests run
 * at 48 kHz with a 512-sample hop and an 8192-point transform, and read the frames that
 * process_offline returns. The peak tests call find_spectral_peaks and rank_peaks directly on
 * synthetic spectra from bins_with. They reuse one scratch object across calls, and the output
 * vector is overwritten on each call.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/engine.hpp"
#include "analysis/engine/engine_stages.hpp"

namespace corvanite {
namespace {

constexpr float kRate = 48000.0f;
// Bin width is about 5.859 Hz, and bin k is centred at k × kBinHz.
constexpr float kBinHz = kRate / 8192.0f;
// A float rounding of pi; the exact-equality wrap checks compare against this same value.
constexpr float kPi = 3.1415927f;

AnalysisRequest latest(AnalysisProduct p) { return AnalysisRequest{Retention::Latest, Retention::None, p}; }

std::unique_ptr<AnalysisEngine> make_engine(std::vector<AnalysisRequest> requests) {
    return std::make_unique<AnalysisEngine>(kRate, 512, std::move(requests), AnalysisConfig{},
                                            std::make_shared<StageStats>());
}

// The phase offset is in radians and is added after the frequency term, in double.
std::vector<float> sine(double hz, std::size_t n, double amplitude = 0.5, double phase = 0.0) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate + phase));
    }
    return v;
}

TEST(WrapPhase, LandsInMinusPiToPi) {
    // The range is half-open, [-pi, pi), so +pi maps to -pi while -pi stays put.
    EXPECT_EQ(wrap_phase(kPi), -kPi);
    EXPECT_EQ(wrap_phase(-kPi), -kPi);
    EXPECT_EQ(wrap_phase(0.0f), 0.0f);
    EXPECT_NEAR(wrap_phase(2.0f * kPi + 0.25f), 0.25f, 1e-6f);
    EXPECT_NEAR(wrap_phase(-2.0f * kPi - 0.25f), -0.25f, 1e-6f);
    // 3π/2 - 2π = -π/2.
    EXPECT_NEAR(wrap_phase(3.0f * kPi / 2.0f), -kPi / 2.0f, 1e-6f);
    EXPECT_NEAR(wrap_phase(-3.0f * kPi / 2.0f), kPi / 2.0f, 1e-6f);
    for (float x = -40.0f; x < 40.0f; x += 0.37f) {
        const float w = wrap_phase(x);
        EXPECT_GE(w, -kPi);
        EXPECT_LT(w, kPi);
        // std::remainder near 0 confirms that w differs from x only by a whole number of turns.
        EXPECT_NEAR(std::remainder(static_cast<double>(w) - x, 2.0 * std::numbers::pi), 0.0, 1e-4) << x;
    }
}

TEST(SmoothThreeBins, MeansOfThreeInsideAndTwoAtTheEnds) {
    std::vector<float> scratch;
    std::vector<float> values(8, 0.0f);
    values[4] = 3.0f;
    smooth_three_bins(values, scratch);
    // A spike of 3 at index 4 spreads to indices 3, 4 and 5 as 3/3 = 1 each; the input is
    // overwritten in place.
    EXPECT_EQ(values, (std::vector<float>{0, 0, 0, 1, 1, 1, 0, 0}));
    values.assign(8, 0.0f);
    values[0] = 6.0f;
    smooth_three_bins(values, scratch);
    // At the edge only two values are averaged: (6 + 0) / 2 = 3. The next bin in averages three: 6
    // / 3 = 2.
    EXPECT_FLOAT_EQ(values[0], 3.0f);
    EXPECT_FLOAT_EQ(values[1], 2.0f);
    EXPECT_FLOAT_EQ(values[2], 0.0f);
    values.assign(8, 0.0f);
    values[7] = 6.0f;
    smooth_three_bins(values, scratch);
    EXPECT_FLOAT_EQ(values[7], 3.0f);
    EXPECT_FLOAT_EQ(values[6], 2.0f);
}

// On the first hop there is no earlier phase, so the delta is 0 and the instantaneous frequency
// falls back to k × 48000 / 8192.
TEST(StftViews, FirstHopFallsBackToBinCentres) {
    auto engine = make_engine({latest(AnalysisProduct::StftPhaseDeltaStereo)});
    const auto x = sine(1000.0, 512);
    const auto out = engine->process_offline(x, x, 1.0f);
    ASSERT_EQ(out.frames.size(), 1u);
    const auto& f = out.frames[0];
    // stft_epoch holds the sample index of the hop whose views were published.
    EXPECT_EQ(f.stft_epoch, 512u);
    for (std::size_t k = 0; k < 4096; ++k) {
        ASSERT_EQ((*f.stft_phase_delta.left)[k], 0.0f);
        ASSERT_FLOAT_EQ((*f.stft_instantaneous_frequency.right)[k], static_cast<float>(k) * kRate / 8192.0f);
    }
}

TEST(StftViews, SineAtABinCentreHasZeroPhaseDelta) {
    const std::size_t bin = 100;
    auto engine = make_engine({latest(AnalysisProduct::StftInstantaneousFrequencyStereo)});
    const auto x = sine(bin * kBinHz, 512 * 20);
    const auto out = engine->process_offline(x, x, 1.0f);
    ASSERT_EQ(out.frames.size(), 20u);
    for (std::size_t hop = 1; hop < out.frames.size(); ++hop) {
        // While the window fills, its moving edge bends the phase a little.
        const bool full = (hop + 1) * 512 >= 8192;
        const auto& f = out.frames[hop];
        EXPECT_NEAR((*f.stft_phase_delta.left)[bin], 0.0f, full ? 1e-3f : 0.05f) << hop;
        EXPECT_NEAR((*f.stft_instantaneous_frequency.left)[bin], bin * kBinHz, full ? 0.01f : 0.5f) << hop;
    }
}

TEST(StftViews, InstantaneousFrequencyOfASineBetweenBins) {
    const double hz = 1000.0 + 0.37 * kBinHz;  // between bins 170 and 171
    auto engine = make_engine({latest(AnalysisProduct::StftInstantaneousFrequencyStereo)});
    const auto x = sine(hz, 512 * 24);
    const auto out = engine->process_offline(x, x, 1.0f);
    const auto& f = out.frames.back();
    // hz / kBinHz ≈ 171.04, so nearest is bin 171.
    const auto nearest = static_cast<std::size_t>(std::lround(hz / kBinHz));
    // The off-centre sine's frequency comes back to within 0.05 Hz, far finer than the 5.86 Hz bin
    // width.
    EXPECT_NEAR((*f.stft_instantaneous_frequency.left)[nearest], hz, 0.05);
    // The neighbouring bins see the same sine through the window's main lobe.
    EXPECT_NEAR((*f.stft_instantaneous_frequency.left)[nearest + 1], hz, 0.05);
    // The phase delta is non-zero here because the sine is off the bin centre, unlike the
    // bin-centre test above.
    EXPECT_GT(std::abs((*f.stft_phase_delta.left)[nearest]), 0.01f);
}

TEST(StftViews, PhaseIsTheBinAngleAndStereoDifferenceWraps) {
    // The right ear lags by 3 pi / 2, so left - right reads -pi / 2 after wrapping.
    const std::size_t bin = 200;
    auto engine = make_engine({latest(AnalysisProduct::StftStereoPhaseDiff)});
    const auto left = sine(bin * kBinHz, 8192, 0.5, 0.0);
    // left - right = 0 - (-1.5π) = 1.5π, which wraps to -π/2.
    const auto right = sine(bin * kBinHz, 8192, 0.5, -1.5 * std::numbers::pi);
    const auto out = engine->process_offline(left, right, 1.0f);
    const auto& f = out.frames.back();
    const auto c = (*f.stft_complex.left)[bin];
    // The phase view is exactly atan2 of the complex bin, with no smoothing.
    EXPECT_FLOAT_EQ((*f.stft_phase.left)[bin], std::atan2(c.imag(), c.real()));
    EXPECT_NEAR((*f.stft_stereo_phase_diff)[bin], -kPi / 2.0f, 1e-3f);
}

TEST(StftViews, QuietBinsGetNoStereoPhaseDifference) {
    auto engine = make_engine({latest(AnalysisProduct::StftStereoPhaseDiff)});
    const auto left = sine(700.0, 8192);
    const std::vector<float> right(8192, 0.0f);
    const auto out = engine->process_offline(left, right, 1.0f);
    // The right channel is silent, so every bin's difference is 0, even where the left channel is
    // strong.
    for (float d : *out.frames.back().stft_stereo_phase_diff) ASSERT_EQ(d, 0.0f);
}

TEST(StftViews, PublishedMagnitudeIsTheSmoothedRawMagnitude) {
    auto engine = make_engine({latest(AnalysisProduct::StftMagnitudeStereo)});
    const auto x = sine(3000.0, 8192);
    const auto out = engine->process_offline(x, x, 1.0f);
    const auto& f = out.frames.back();
    const auto& bins = *f.stft_complex.left;
    const auto& raw = engine->stages().stft.magnitude[0];
    for (std::size_t k : {0ul, 1ul, 512ul, 4095ul}) {
        // The raw magnitude is |X| divided by the 8192-point transform length.
        EXPECT_FLOAT_EQ(raw[k], std::abs(bins[k]) / 8192.0f);
    }
    const std::size_t k = 512;
    // The published magnitude is smooth_three_bins applied to the raw magnitudes: three bins
    // inside, two at bin 0.
    EXPECT_FLOAT_EQ((*f.stft_magnitude.left)[k], (raw[k - 1] + raw[k] + raw[k + 1]) / 3.0f);
    EXPECT_FLOAT_EQ((*f.stft_magnitude.left)[0], (raw[0] + raw[1]) / 2.0f);
}

TEST(StftViews, NotWantedKeepsOnlyRawMagnitudes) {
    // Peaks need the spectrum but none of the views: stft_views then keeps the raw
    // magnitudes for later stages and publishes nothing of its own.
    auto engine = make_engine({latest(AnalysisProduct::SpectralPeaksStereo)});
    const auto x = sine(440.0, 1024);
    const auto out = engine->process_offline(x, x, 1.0f);
    // 1024 samples are two hops, and each frame carries a peaks record.
    ASSERT_EQ(out.frames.size(), 2u);  // the peaks record
    // An epoch of 0 and an all-zero magnitude view show that the views were never published.
    EXPECT_EQ(engine->frame().stft_epoch, 0u);
    for (float v : *engine->frame().stft_magnitude.left) ASSERT_EQ(v, 0.0f);
    // 440 / 5.859 ≈ 75.1, so bin 75 holds the tone in the raw magnitudes that the peak stage
    // reads.
    EXPECT_GT(engine->stages().stft.magnitude[0][static_cast<std::size_t>(440.0f / kBinHz)], 0.0f);
    // StftViews still ran on both hops, just without publishing.
    EXPECT_EQ(engine->stage_stats().runs(AnalysisStage::StftViews), 2u);
}

// Bins whose magnitudes follow `levels` at positions `first`...; everything else zero.
std::vector<std::complex<float>> bins_with(std::size_t n, std::vector<std::pair<std::size_t, float>> values) {
    std::vector<std::complex<float>> bins(n);
    for (auto [k, v] : values) bins[k] = {v, 0.0f};
    return bins;
}

// Only peaks from 50 to 5000 Hz are kept, and both ends are included.
TEST(SpectralPeaks, BandLimitsAreInclusive) {
    // rate = N gives one bin per hertz; symmetric neighbours put the parabola's top on the bin.
    PeakSearchScratch scratch;
    std::vector<SpectralPeak> peaks;
    auto found = [&](std::size_t bin) {
        const auto bins = bins_with(6000, {{bin - 1, 1.0f}, {bin, 2.0f}, {bin + 1, 1.0f}});
        // Every direct call here passes the two optional arguments as nullopt. In that case
        // frequency_hz falls back to the bin centre, as the parabolic test shows.
        find_spectral_peaks(bins, std::nullopt, std::nullopt, 8192.0f, 8192, 512, scratch, peaks);
        return peaks.size() == 1 ? peaks[0].interpolated_hz : -1.0f;
    };
    EXPECT_EQ(found(49), -1.0f);
    EXPECT_EQ(found(50), 50.0f);
    EXPECT_EQ(found(5000), 5000.0f);
    EXPECT_EQ(found(5001), -1.0f);
}

TEST(SpectralPeaks, ParabolicPositionLevelAndProminence) {
    PeakSearchScratch scratch;
    std::vector<SpectralPeak> peaks;
    // Levels -20, -6.02, -12.04 dB (0.1, 0.5, 0.25).
    const auto bins = bins_with(4096, {{99, 0.1f}, {100, 0.5f}, {101, 0.25f}});
    find_spectral_peaks(bins, std::nullopt, std::nullopt, 8192.0f, 8192, 512, scratch, peaks);
    ASSERT_EQ(peaks.size(), 1u);
    // Parabolic vertex in dB. Here m = -20, v = -6.02 and c = -12.04, so offset = 0.5 × (-7.96) /
    // (-20) ≈ 0.199 and the peak sits at about 100.199 Hz.
    const double m = 20 * std::log10(0.1), v = 20 * std::log10(0.5), c = 20 * std::log10(0.25);
    const double offset = 0.5 * (m - c) / (m - 2 * v + c);
    EXPECT_NEAR(peaks[0].interpolated_hz, 100.0 + offset, 1e-4);
    EXPECT_EQ(peaks[0].bin, 100u);
    // The vertex height v - (m - c) × offset / 4 is converted back to a linear amplitude.
    EXPECT_NEAR(peaks[0].amplitude, std::pow(10.0, (v - 0.25 * (m - c) * offset) / 20.0), 1e-5);
    // Here this is about 6.02 dB: the gap from the peak down to its louder neighbour c.
    EXPECT_NEAR(peaks[0].prominence_db, v - c, 1e-4);
    // No phase information: the bin centre stands in for the phase frequency.
    EXPECT_NEAR(peaks[0].confidence, 1.0 - std::abs(offset), 1e-4);
    EXPECT_EQ(peaks[0].frequency_hz, 100.0f);
}

TEST(SpectralPeaks, PlateauCountsOnceAtTheLowerBin) {
    PeakSearchScratch scratch;
    std::vector<SpectralPeak> peaks;
    // Two equal top bins form a plateau, and the peak is reported at the lower one.
    const auto bins = bins_with(4096, {{299, 0.2f}, {300, 1.0f}, {301, 1.0f}, {302, 0.2f}});
    find_spectral_peaks(bins, std::nullopt, std::nullopt, 8192.0f, 8192, 512, scratch, peaks);
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_EQ(peaks[0].bin, 300u);
}

TEST(SpectralPeaks, TooQuietOrTooShortFindsNothing) {
    PeakSearchScratch scratch;
    // Pre-filled with 3 entries; the empty results show the call clears the vector rather than
    // appending.
    std::vector<SpectralPeak> peaks(3);
    find_spectral_peaks(bins_with(4096, {{100, 3e-5f}}), std::nullopt, std::nullopt, 8192.0f, 8192, 512, scratch,
                        peaks);
    EXPECT_TRUE(peaks.empty());
    find_spectral_peaks(bins_with(2, {{1, 1.0f}}), std::nullopt, std::nullopt, 8192.0f, 8192, 512, scratch, peaks);
    EXPECT_TRUE(peaks.empty());
    // A transform length of 0 also yields no peaks.
    find_spectral_peaks(bins_with(4096, {{100, 1.0f}}), std::nullopt, std::nullopt, 8192.0f, 0, 512, scratch, peaks);
    EXPECT_TRUE(peaks.empty());
}

TEST(SpectralPeaks, RankKeepsTheSixtyFourStrongest) {
    // 100 peaks in the band, amplitudes in a scrambled order.
    std::vector<std::pair<std::size_t, float>> values;
    for (std::size_t i = 0; i < 100; ++i) {
        // Since 37 and 100 share no factor, (i × 37) % 100 + 1 runs through 1 to 100 once each.
        // Bins 4 apart from 100 to 496 sit inside the band and stay separate local maxima.
        values.push_back({100 + 4 * i, 0.01f * static_cast<float>((i * 37) % 100 + 1)});
    }
    const auto bins = bins_with(4096, values);
    PeakSearchScratch scratch;
    std::vector<SpectralPeak> peaks;
    find_spectral_peaks(bins, std::nullopt, std::nullopt, 8192.0f, 8192, 512, scratch, peaks);
    ASSERT_EQ(peaks.size(), 100u);
    // find_spectral_peaks returns peaks in ascending bin order.
    for (std::size_t i = 1; i < peaks.size(); ++i) EXPECT_LT(peaks[i - 1].bin, peaks[i].bin);
    PeakRankScratch rank_scratch;
    // Ranking fills the scratch and leaves the input list as it was.
    const auto ranked = rank_peaks(peaks, rank_scratch);
    ASSERT_EQ(ranked->size(), 64u);
    for (std::size_t i = 1; i < ranked->size(); ++i) EXPECT_GE((*ranked)[i - 1].amplitude, (*ranked)[i].amplitude);
    // The weakest kept is the 64th largest: amplitudes 1.00 down to 0.37 survive.
    EXPECT_NEAR(ranked->back().amplitude, 0.37f, 1e-3f);
    EXPECT_NEAR(ranked->front().amplitude, 1.00f, 1e-3f);
    EXPECT_EQ(peaks.size(), 100u);  // the full list is untouched
}

TEST(SpectralPeaks, RankUsesTheTotalOrderOfAmplitudes) {
    std::vector<SpectralPeak> peaks(5);
    const float amplitudes[] = {2.0f, std::numeric_limits<float>::quiet_NaN(), -0.0f, 0.0f, 7.0f};
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        peaks[i].amplitude = amplitudes[i];
        peaks[i].bin = static_cast<std::uint32_t>(i);
    }
    PeakRankScratch scratch;
    const auto ranked = rank_peaks(peaks, scratch);
    ASSERT_EQ(ranked->size(), 5u);
    // A positive NaN sorts above every number, +0 above -0.
    EXPECT_EQ((*ranked)[0].bin, 1u);
    EXPECT_EQ((*ranked)[1].bin, 4u);
    EXPECT_EQ((*ranked)[2].bin, 0u);
    EXPECT_EQ((*ranked)[3].bin, 3u);
    EXPECT_EQ((*ranked)[4].bin, 2u);
}

TEST(SpectralPeaks, SineBetweenBinsThroughTheEngine) {
    const double hz = 2000.0 + 0.41 * kBinHz;
    // The peaks must come out the same whether or not the magnitude view is also requested.
    for (bool views : {true, false}) {
        std::vector<AnalysisRequest> requests = {latest(AnalysisProduct::SpectralPeaksStereo)};
        if (views) requests.push_back(latest(AnalysisProduct::StftMagnitudeStereo));
        auto engine = make_engine(requests);
        const auto x = sine(hz, 512 * 24, 0.3);
        const auto out = engine->process_offline(x, x, 1.0f);
        ASSERT_EQ(out.frames.size(), 24u);
        const auto& record = *out.frames.back().spectral_peaks;
        EXPECT_EQ(record.stamp.sample_index, 512u * 24);
        EXPECT_EQ(record.stamp.window_length, 8192u);
        EXPECT_FLOAT_EQ(record.stamp.fill_ratio, 1.0f);
        ASSERT_FALSE(record.left->empty());
        const auto& strongest = record.left->front();
        EXPECT_NEAR(strongest.interpolated_hz, hz, kBinHz) << views;
        // The phase-based frequency must be within 0.1 Hz, a far tighter bound than the one-bin
        // tolerance on interpolated_hz.
        EXPECT_NEAR(strongest.frequency_hz, hz, 0.1) << views;
        EXPECT_GT(strongest.confidence, 0.8f) << views;
        // Unscaled transform: a sine of amplitude a peaks near a * N / 4 under the Hann window.
        EXPECT_NEAR(strongest.amplitude, 0.3 * 8192 / 4, 0.3 * 8192 / 4 * 0.2);
        // The epoch advances only when a view product is requested.
        EXPECT_EQ(engine->frame().stft_epoch, views ? 512u * 24 : 0u);
        // The engine keeps every peak, in bin order.
        EXPECT_GE(engine->stages().stft.peaks[0].size(), record.left->size());
    }
}

}  // namespace
}  // namespace corvanite
