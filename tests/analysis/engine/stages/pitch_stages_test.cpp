/*
 * Tests the pitch stages: tuning estimation from spectral peaks, the 36-bin harmonic pitch class
 * profile, and harmonic pitch salience over a log-frequency axis. They run first as free functions
 * on hand-made peaks, then through an engine. peak_at builds a peak whose measured and
 * interpolated frequencies are equal. harmonic_sum restates the salience sum in plain scalar code
 * so compute_pitch_salience can be checked against it bit for bit. The engine tests feed 440 Hz to
 * the left channel and a tone 25 cents sharp to the right, then read tuning, profile and
 * candidates from the last frame.
 */
#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/stages/gaussian_votes.hpp"
#include "analysis/engine/stages/hpcp.hpp"
#include "analysis/engine/stages/pitch_salience.hpp"
#include "analysis/engine/stages/tuning.hpp"
#include "stage_test_support.hpp"

namespace corvanite {
namespace {

using namespace stage_tests;

// Measured and interpolated frequency are set alike, so the tests hold whichever one a stage
// reads.
SpectralPeak peak_at(float frequency_hz, float amplitude = 1.0f, float confidence = 1.0f) {
    SpectralPeak p;
    p.frequency_hz = frequency_hz;
    p.interpolated_hz = frequency_hz;
    p.amplitude = amplitude;
    p.confidence = confidence;
    return p;
}

// Frequency the given number of cents above 440 Hz; negative cents go below.
float cents_above_440(float cents) { return 440.0f * std::exp2(cents / 1200.0f); }

TEST(Tuning, SinglePeaks) {
    struct Case {
        float frequency_hz;
        float offset_cents;
        std::size_t slice;
    };
    // 36 histogram slices span the 100 cents of offset. 0 cents lands in slice 18, +25 (446.4 Hz)
    // nine slices up in 27, and −20, 10.8 slices up, in 10.
    for (const Case c : {Case{440.0f, 0.0f, 18}, Case{446.4f, 25.0f, 27}, Case{cents_above_440(-20.0f), -20.0f, 10}}) {
        const SpectralPeak peaks[] = {peak_at(c.frequency_hz)};
        const TuningEstimate t = estimate_tuning(peaks);
        EXPECT_NEAR(t.offset_cents, c.offset_cents, 0.05f) << c.frequency_hz;
        EXPECT_NEAR(t.confidence, 1.0f, 1e-5f);
        EXPECT_FLOAT_EQ(t.histogram[c.slice], 1.0f) << c.frequency_hz;
    }
}

TEST(Tuning, PeaksAcrossTheQuarterToneBoundary) {
    const SpectralPeak peaks[] = {peak_at(cents_above_440(-40.0f)), peak_at(cents_above_440(40.0f))};
    const TuningEstimate t = estimate_tuning(peaks);
    // Offsets of −40 and +40 cents lie 10 cents either side of the ±50 boundary, so the mean lands
    // on it with either sign. Each is 36° from that point on the offset circle, so confidence is
    // cos(36°) ≈ 0.809.
    EXPECT_NEAR(std::abs(t.offset_cents), 50.0f, 0.05f);
    EXPECT_NEAR(t.confidence, std::cos(0.2 * std::numbers::pi), 1e-3);
    // −40 cents is 3.6 slices up and falls in slice 3, and +40 is 32.4 and falls in 32; each holds
    // half the weight.
    EXPECT_FLOAT_EQ(t.histogram[3], 0.5f);
    EXPECT_FLOAT_EQ(t.histogram[32], 0.5f);
}

TEST(Tuning, EvenSpreadHasNoConfidenceAndSilenceGivesZeros) {
    std::vector<SpectralPeak> peaks;
    // Twenty peaks 5 cents apart from −50 to +45 cover the offset circle evenly, so their mean
    // vector nearly vanishes.
    for (int i = 0; i < 20; ++i) peaks.push_back(peak_at(cents_above_440(-50.0f + 5.0f * i)));
    EXPECT_LT(estimate_tuning(peaks).confidence, 0.01f);
    // No peaks give a default-constructed estimate.
    EXPECT_EQ(estimate_tuning({}), TuningEstimate{});
    // Weight falls with confidence: a quarter of the amplitude at confidence 0.
    EXPECT_FLOAT_EQ(pitch_peak_weight(peak_at(440.0f, 2.0f, 0.0f)), 0.5f);
    // A peak at 0 Hz gets no weight.
    EXPECT_EQ(pitch_peak_weight(peak_at(0.0f)), 0.0f);
}

TEST(Hpcp, A440PeaksAtBin27) {
    std::vector<float> out(36);
    const SpectralPeak peaks[] = {peak_at(440.0f)};
    compute_hpcp(peaks, out);
    // 36 bins, three per pitch class counted from C: A is pitch class 9, so it falls in bin 27.
    EXPECT_EQ(std::max_element(out.begin(), out.end()) - out.begin(), 27);
    EXPECT_FLOAT_EQ(out[27], 1.0f);
    EXPECT_GT(out[26], 0.0f);
    EXPECT_GT(out[28], 0.0f);
    // Neighbouring bins get a share below the peak's.
    EXPECT_LT(out[26], 1.0f);
    // The divisor 3 puts energy near D (146.7 Hz): pitch class 2, bin 6.
    EXPECT_GT(out[6], 0.0f);
    compute_hpcp({}, out);
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(Hpcp, LowAndHighPeaksAreNormalisedApart) {
    // B4 (493.9 Hz, low) and D5 (587.3 Hz, high), both in tune: however weak the high peak,
    // its accumulator reaches 1 on its own.
    std::vector<float> strong(36);
    std::vector<float> weak(36);
    const SpectralPeak both_strong[] = {peak_at(493.8833f), peak_at(587.3295f)};
    const SpectralPeak one_weak[] = {peak_at(493.8833f), peak_at(587.3295f, 0.001f)};
    compute_hpcp(both_strong, strong);
    compute_hpcp(one_weak, weak);
    // A thousandfold weaker D5 may change no bin by more than 0.002.
    for (std::size_t b = 0; b < 36; ++b) EXPECT_NEAR(weak[b], strong[b], 2e-3f) << b;
    // B is pitch class 11, bin 33; D is pitch class 2, bin 6.
    EXPECT_FLOAT_EQ(strong[33], 1.0f);  // B
    EXPECT_FLOAT_EQ(strong[6], 1.0f);   // D
}

TEST(PitchSalience, HarmonicSeriesOn110Hz) {
    // 144 bins per octave above 27.5 Hz, nine octaves in 1296 bins: bin 288 is two octaves up,
    // 27.5 × 4 = 110 Hz.
    const std::vector<float> axis = make_pitch_axis(1296);
    EXPECT_FLOAT_EQ(axis[288], 110.0f);
    std::vector<SpectralPeak> peaks;
    // Twelve harmonics of 110 Hz with amplitudes falling as 1/h.
    for (int h = 1; h <= 12; ++h) peaks.push_back(peak_at(110.0f * h, 1.0f / h));
    std::vector<float> salience;
    std::vector<PitchCandidate> candidates;
    const PitchSalienceResult r = compute_pitch_salience(peaks, axis, salience, candidates);
    ASSERT_FALSE(r.candidates->empty());
    // At most eight candidates, sorted by falling salience, with the strongest normalised to 1.
    EXPECT_LE(r.candidates->size(), 8u);
    EXPECT_FLOAT_EQ(r.candidates->front().frequency_hz, 110.0f);
    EXPECT_FLOAT_EQ(r.candidates->front().salience, 1.0f);
    EXPECT_GT(r.harmonicity, 0.99f);
    EXPECT_EQ(r.harmonicity, r.candidates->front().harmonicity);
    EXPECT_GT(r.confidence, 0.0f);
    EXPECT_LE(r.confidence, 1.0f);
    EXPECT_EQ(r.salience->size(), 1296u);
    EXPECT_FLOAT_EQ(*std::max_element(r.salience->begin(), r.salience->end()), 1.0f);
    for (std::size_t i = 1; i < r.candidates->size(); ++i) {
        EXPECT_GE((*r.candidates)[i - 1].salience, (*r.candidates)[i].salience);
    }
}

TEST(PitchSalience, PeakAbove2000HzVotesOnlyThroughItsDivisors) {
    const std::vector<float> axis = make_pitch_axis(1296);
    const SpectralPeak peaks[] = {peak_at(2500.0f)};
    std::vector<float> salience;
    std::vector<PitchCandidate> candidates;
    const PitchSalienceResult r = compute_pitch_salience(peaks, axis, salience, candidates);
    ASSERT_FALSE(r.candidates->empty());
    // Fundamentals above 2000 Hz take no votes, so 2500 Hz cannot vote for itself; its highest
    // fundamental is 2500 / 2 = 1250 Hz.
    EXPECT_NEAR(r.candidates->front().frequency_hz, 1250.0f, 5.0f);
    for (const PitchCandidate& c : *r.candidates) EXPECT_LE(c.frequency_hz, 1260.0f);
}

// The harmonic sum written out: every peak votes 0.84^(h-1) of its weight for each
// fundamental f / h on the axis, as a Gaussian of three bins' deviation around
// 144 log2(f / h / 27.5) over the 13 nearest bins (clipped to the axis), in peak and
// harmonic order; then the whole is divided by its maximum.
std::vector<float> harmonic_sum(const std::vector<SpectralPeak>& peaks, std::size_t count) {
    std::vector<float> bins(count, 0.0f);
    for (const SpectralPeak& peak : peaks) {
        // Peak weight is amplitude × (0.75 × confidence + 0.25), with confidence clamped to [0,
        // 1].
        const float w = peak.amplitude * (0.75f * std::clamp(peak.confidence, 0.0f, 1.0f) + 0.25f);
        // The peak's position on the pitch axis in bins, 144 per octave above 27.5 Hz.
        const float position = 144.0f * std::log2(peak.frequency_hz / 27.5f);
        for (int h = 1; h <= 12; ++h) {
            // Harmonic h counts 0.84^(h − 1): the first fully, the second 0.84, the twelfth about
            // 0.15.
            const float weight = std::pow(0.84f, static_cast<float>(h - 1));
            const float fundamental = peak.frequency_hz / static_cast<float>(h);
            // Only fundamentals from 27.5 to 2000 Hz vote; the negated test also skips a NaN.
            if (!(fundamental >= 27.5f && fundamental <= 2000.0f)) continue;
            // Read through volatile so that log2 of the harmonic number is computed at run time,
            // not folded to a constant whose last bit could differ.
            volatile float harmonic = static_cast<float>(h);
            // The fundamental's position is the peak's position less 144 log2(h); for example, h =
            // 2 moves it down exactly 144 bins.
            const float g = position - 144.0f * std::log2(static_cast<float>(harmonic));
            const auto centre = static_cast<std::int64_t>(std::round(g));
            const std::int64_t first = std::max<std::int64_t>(centre - 6, 0);
            // The 13 bins around the rounded centre, clipped at both ends of the axis, so peaks
            // near 27.5 Hz or the top cast only part of their Gaussian.
            const std::int64_t last = std::min<std::int64_t>(centre + 6, static_cast<std::int64_t>(count) - 1);
            add_gaussian_votes_scalar(bins.data(), first, last, g, weight * w);
        }
    }
    const float top = *std::max_element(bins.begin(), bins.end());
    // Normalises by the maximum; the clamp keeps rounding from pushing a value past 1.
    for (float& v : bins) v = std::clamp(v / top, 0.0f, 1.0f);
    return bins;
}

// Many peaks over the whole band, some near the axis' low end (27.5 Hz) and at its top, so
// that harmonics share their Gaussians across octaves, clipped or not.
TEST(PitchSalience, EqualsTheHarmonicSumBitForBit) {
    const std::vector<float> axis = make_pitch_axis(1296);
    // A fixed seed draws the same 2000 peaks on every run.
    std::mt19937 rng(7);
    // Frequencies are drawn uniformly in log between 20 Hz and 20 kHz.
    std::uniform_real_distribution<float> log_hz(std::log(20.0f), std::log(20000.0f));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<SpectralPeak> peaks;
    // Hand-picked peaks at and just above 27.5 Hz and around 2000 Hz exercise clipping at the axis
    // ends and the edges of the fundamental range.
    for (const float f : {27.5f, 27.6f, 28.1f, 29.3f, 31.0f, 55.2f, 1990.0f, 2000.0f, 3999.0f, 15990.0f, 23999.0f}) {
        peaks.push_back(peak_at(f, 0.5f, 0.3f));
    }
    for (int i = 0; i < 2000; ++i) {
        peaks.push_back(peak_at(std::exp(log_hz(rng)), unit(rng), unit(rng)));
    }
    std::vector<float> salience;
    std::vector<PitchCandidate> candidates;
    const PitchSalienceResult r = compute_pitch_salience(peaks, axis, salience, candidates);
    const std::vector<float> expected = harmonic_sum(peaks, axis.size());
    ASSERT_EQ(r.salience->size(), expected.size());
    for (std::size_t m = 0; m < expected.size(); ++m) {
        // Compares bit patterns, so any difference in summation order or rounding fails, however
        // small.
        ASSERT_EQ(std::bit_cast<std::uint32_t>((*r.salience)[m]), std::bit_cast<std::uint32_t>(expected[m])) << m;
    }
}

TEST(PitchSalience, NoPeaksGivesNothing) {
    const std::vector<float> axis = make_pitch_axis(1296);
    std::vector<float> salience;
    std::vector<PitchCandidate> candidates;
    const PitchSalienceResult r = compute_pitch_salience({}, axis, salience, candidates);
    // With no peaks every salience value is 0 and there are no candidates.
    for (float v : *r.salience) EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(r.candidates->empty());
    EXPECT_EQ(r.harmonicity, 0.0f);
    EXPECT_EQ(r.confidence, 0.0f);
}

}  // namespace
}  // namespace corvanite

namespace corvanite {
namespace {

using namespace stage_tests;

// Outside fact: A4 = 440 Hz is in tune at the A = 440 Hz reference, pitch class A.
TEST(PitchStagesEngine, A440TunesToZeroCents) {
    auto engine = make_engine({cpu_latest(AnalysisProduct::TuningStereo), cpu_latest(AnalysisProduct::HpcpStereo),
                               cpu_latest(AnalysisProduct::PitchSalienceStereo)});
    // Left gets 440 Hz and right a tone 25 cents sharp, 24 hops each.
    const auto tone = sine(512 * 24, 440.0, 0.5, 48000.0f);
    const auto detuned = sine(512 * 24, 440.0 * std::exp2(25.0 / 1200.0), 0.5, 48000.0f);
    const auto frames = run_hops(*engine, tone, detuned);
    // One frame per hop.
    ASSERT_EQ(frames.size(), 24u);
    const AnalysisFrame& frame = frames.back();
    ASSERT_TRUE(frame.tuning.has_value());
    EXPECT_NEAR(frame.tuning->left.offset_cents, 0.0f, 0.5f);
    EXPECT_GT(frame.tuning->left.confidence, 0.95f);
    EXPECT_NEAR(frame.tuning->right.offset_cents, 25.0f, 0.5f);
    // The 8192-sample window fits inside 24 × 512 = 12288 samples, so the last frame sees a full
    // window.
    EXPECT_EQ(frame.tuning->stamp.window_length, 8192u);
    EXPECT_EQ(frame.tuning->stamp.sample_index, 512u * 24u);
    std::printf("440 Hz tunes to %.3f cents (confidence %.3f); +25 cents reads %.3f\n",
                frame.tuning->left.offset_cents, frame.tuning->left.confidence, frame.tuning->right.offset_cents);

    const auto& hpcp = *frame.hpcp.left;
    // Pitch class A lands in bin 27, as in the free-function test.
    EXPECT_EQ(std::max_element(hpcp.begin(), hpcp.end()) - hpcp.begin(), 27);
    // The frame's spectral epoch equals the samples processed, 12288.
    EXPECT_EQ(frame.stft_epoch, 512u * 24u);

    ASSERT_TRUE(frame.pitch_salience.has_value());
    const PitchSalienceRecord& pitch = *frame.pitch_salience;
    // The record carries the stage's own pitch axis.
    EXPECT_EQ(pitch.pitch_axis, engine->stages().pitch.pitch_axis);
    ASSERT_FALSE(pitch.left.candidates->empty());
    EXPECT_NEAR(pitch.left.candidates->front().frequency_hz, 440.0f, 1.0f);
    EXPECT_GT(pitch.left.harmonicity, 0.9f);
}

TEST(PitchStagesEngine, SilenceGivesZerosAndNoCandidates) {
    auto engine = make_engine({cpu_latest(AnalysisProduct::TuningStereo), cpu_latest(AnalysisProduct::HpcpStereo),
                               cpu_latest(AnalysisProduct::PitchSalienceStereo)});
    const std::vector<float> silence(2048, 0.0f);
    const auto frames = run_hops(*engine, silence, silence);
    // 2048 samples of silence give four hops and four frames.
    ASSERT_EQ(frames.size(), 4u);
    const AnalysisFrame& frame = frames.back();
    EXPECT_EQ(frame.tuning->left, TuningEstimate{});
    for (float v : *frame.hpcp.right) EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(frame.pitch_salience->left.candidates->empty());
    EXPECT_EQ(frame.pitch_salience->left.confidence, 0.0f);
}

}  // namespace
}  // namespace corvanite
