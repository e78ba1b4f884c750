/*
 * Tests for the spectral summary stages, at two levels. The low-level tests call measure_onset,
 * measure_onset_pair, spectral_statistics, build_mel_bank and mel_band_energy directly on 4096-bin
 * spectra of an 8192-point transform. They check that the paired and table-driven forms match the
 * plain forms bit for bit, and they check the flux spread, centroid, saturation and bin-0 rules
 * and the mel bank design. The engine-level tests use the stage_tests helpers to feed 512-sample
 * hops and check flatness, centroid, silence, the onset and flux-spectrum records, and that
 * previous magnitudes advance even when nothing is published.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/stages/mel_bank.hpp"
#include "analysis/engine/stages/onset.hpp"
#include "analysis/engine/stages/spectral_statistics.hpp"
#include "stage_test_support.hpp"

namespace corvanite {
namespace {

using namespace stage_tests;

// At this rate, with 8192 points, bins are 48000 / 8192 = 5.859375 Hz apart; the expected
// frequencies below are bin numbers times this.
constexpr float kRate = 48000.0f;

// Both ears in one pass give what two single calls give, bit for bit, flux lists included.
TEST(Onset, PairEqualsTwoSingleMeasures) {
    // The fixed seed makes the spectra repeatable. The levels are exponential with rate 4, so
    // their mean is 0.25.
    std::mt19937 rng(3);
    std::exponential_distribution<float> level(4.0f);
    std::vector<float> previous_single[2] = {std::vector<float>(4096, 0.0f), std::vector<float>(4096, 0.0f)};
    std::vector<float> previous_pair[2] = {previous_single[0], previous_single[1]};
    std::vector<float> flux_single[2];
    std::vector<float> flux_pair[2];
    for (int hop = 0; hop < 20; ++hop) {
        std::vector<float> spectra[2] = {std::vector<float>(4096), std::vector<float>(4096)};
        for (auto& spectrum : spectra) {
            for (float& v : spectrum) {
                // Every fifth hop is all zeros, so magnitudes fall as well as rise and the zero
                // case is covered.
                v = (hop % 5 == 4) ? 0.0f : level(rng);
            }
        }
        const OnsetMeasure left = measure_onset(spectra[0], previous_single[0], kRate, 8192, &flux_single[0]);
        const OnsetMeasure right = measure_onset(spectra[1], previous_single[1], kRate, 8192, &flux_single[1]);
        const auto pair = measure_onset_pair(spectra[0], spectra[1], {&previous_pair[0], &previous_pair[1]}, kRate,
                                             8192, {&flux_pair[0], &flux_pair[1]});
        for (const auto& [single, paired] : {std::pair{left, pair[0]}, std::pair{right, pair[1]}}) {
            // Bit patterns are compared instead of float ==, so the paired form must give
            // identical bits, not just values within rounding.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(single.onset), std::bit_cast<std::uint32_t>(paired.onset));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(single.flux_centroid_hz),
                      std::bit_cast<std::uint32_t>(paired.flux_centroid_hz));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(single.flux_spread), std::bit_cast<std::uint32_t>(paired.flux_spread));
        }
        EXPECT_EQ(flux_single[0], flux_pair[0]);
        EXPECT_EQ(flux_single[1], flux_pair[1]);
        EXPECT_EQ(previous_single[0], previous_pair[0]);
        EXPECT_EQ(previous_single[1], previous_pair[1]);
    }
}

// The engine's table of bin frequencies gives the statistics of the per-bin division, bit for bit.
TEST(SpectralStatistics, BinTableEqualsPerBinDivision) {
    std::mt19937 rng(9);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (const float rate : {48000.0f, 44100.0f}) {
        // The table is built once per rate and reused across trials.
        const std::vector<float> table = bin_frequencies_hz(4096, rate, 8192);
        for (int trial = 0; trial < 5; ++trial) {
            std::vector<std::complex<float>> bins(4096);
            for (auto& b : bins) {
                // Trial 0 gives zero real parts, and later trials scale the real part up, so the
                // mix of components changes from trial to trial.
                b = {noise(rng) * static_cast<float>(trial), noise(rng)};
            }
            const SpectralStatistics direct = spectral_statistics(bins, rate, 8192);
            const SpectralStatistics tabled = spectral_statistics(bins, rate, 8192, table);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(direct.centroid_hz), std::bit_cast<std::uint32_t>(tabled.centroid_hz));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(direct.rolloff_hz), std::bit_cast<std::uint32_t>(tabled.rolloff_hz));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(direct.flatness), std::bit_cast<std::uint32_t>(tabled.flatness));
        }
    }
}

TEST(Onset, IdenticalSpectraGiveNoFlux) {
    const std::vector<float> spectrum(4096, 0.3f);
    std::vector<float> previous = spectrum;
    // A null flux pointer is accepted when no flux list is wanted.
    const OnsetMeasure m = measure_onset(spectrum, previous, kRate, 8192, nullptr);
    EXPECT_EQ(m.onset, 0.0f);
    EXPECT_EQ(m.flux_centroid_hz, 0.0f);
    EXPECT_EQ(m.flux_spread, 0.0f);
}

TEST(Onset, SpreadAndCentroidOfTheRise) {
    // The same rise in every bin from 1 on: spread 1.
    std::vector<float> previous(4096, 0.0f);
    std::vector<float> even(4096, 1e-3f);
    std::vector<float> flux;
    const OnsetMeasure spread = measure_onset(even, previous, kRate, 8192, &flux);
    EXPECT_NEAR(spread.flux_spread, 1.0f, 1e-4f);
    EXPECT_EQ(flux[0], 0.0f);
    // Flux per bin is the rise since the previous hop: 1e-3 - 0 at bin 7.
    EXPECT_FLOAT_EQ(flux[7], 1e-3f);
    EXPECT_EQ(previous[0], 0.0f);  // bin 0 is never written
    EXPECT_FLOAT_EQ(previous[7], 1e-3f);
    // A rise in one bin: spread 0, centroid at that bin's frequency.
    std::vector<float> single = even;
    // previous now holds even, so only bin 100 rises, by 0.5.
    single[100] += 0.5f;
    const OnsetMeasure one = measure_onset(single, previous, kRate, 8192, nullptr);
    EXPECT_EQ(one.flux_spread, 0.0f);
    // 100 * 48000 / 8192 = 585.9375 Hz.
    EXPECT_FLOAT_EQ(one.flux_centroid_hz, 100.0f * kRate / 8192.0f);
}

TEST(Onset, SaturatesAtAMeanFluxOfOneIn256AndIgnoresBinZero) {
    std::vector<float> previous(4096, 0.0f);
    // A mean flux of 1/200 is above 1/256, so the onset clips to 1.
    const OnsetMeasure full = measure_onset(std::vector<float>(4096, 1.0f / 200.0f), previous, kRate, 8192, nullptr);
    EXPECT_EQ(full.onset, 1.0f);
    std::vector<float> quiet(4096, 0.0f);
    std::vector<float> previous_quiet(4096, 0.0f);
    // Only bin 0 rises, and bin 0 is ignored, so the onset stays 0 however large that rise is.
    quiet[0] = 5.0f;
    const OnsetMeasure dc = measure_onset(quiet, previous_quiet, kRate, 8192, nullptr);
    EXPECT_EQ(dc.onset, 0.0f);
}

TEST(MelBank, DesignAt48kHz) {
    const std::vector<MelBand> bank = build_mel_bank(kRate);
    ASSERT_EQ(bank.size(), 40u);
    // Bin 3 is 3 * 5.859375 = 17.6 Hz, the last bin below 20 Hz.
    EXPECT_EQ(bank.front().start_bin, 3u);  // the bin below 20 Hz
    // The last band's weights run up to bin 4095, the top bin of the half spectrum.
    EXPECT_EQ(bank.back().start_bin + bank.back().weights.size(), 4096u);
    for (const MelBand& band : bank) {
        ASSERT_FALSE(band.weights.empty());
        const float sum = std::accumulate(band.weights.begin(), band.weights.end(), 0.0f);
        // Each band's weights sum to 1, so a band's energy is a weighted mean of bin powers.
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
    }
    // A flat power spectrum of 1 gives log2(2) = 1 in every band.
    const std::vector<std::complex<float>> flat(4096, {1.0f, 0.0f});
    for (const MelBand& band : bank) EXPECT_NEAR(mel_band_energy(band, flat), 1.0f, 1e-5f);
    const std::vector<std::complex<float>> silence(4096);
    // Zero power in every bin gives exactly 0.
    EXPECT_EQ(mel_band_energy(bank[10], silence), 0.0f);
}

TEST(SpectralStatistics, FlatSingleBinAndSilentSpectra) {
    const std::vector<std::complex<float>> flat(4096, {1e-3f, 0.0f});
    const SpectralStatistics f = spectral_statistics(flat, kRate, 8192);
    EXPECT_NEAR(f.flatness, 1.0f, 1e-3f);  // the arithmetic mean is summed in f32
    // The mean bin index of a flat spectrum is 4095/2 = 2047.5, which gives about 11997 Hz.
    EXPECT_NEAR(f.centroid_hz, 4095.0f / 2.0f * kRate / 8192.0f, 0.5f);

    std::vector<std::complex<float>> single(4096);
    // The only power is |2+i|^2 = 5, at bin 300, so the centroid and the rolloff both land at 300
    // * 5.859375 = 1757.8 Hz.
    single[300] = {2.0f, 1.0f};
    const SpectralStatistics s = spectral_statistics(single, kRate, 8192);
    EXPECT_FLOAT_EQ(s.rolloff_hz, 300.0f * kRate / 8192.0f);
    EXPECT_FLOAT_EQ(s.centroid_hz, 300.0f * kRate / 8192.0f);
    // The zero bins drive the geometric mean, and with it the flatness, toward 0.
    EXPECT_LT(s.flatness, 1e-3f);

    // An all-zero spectrum gives zeros, not the NaN that 0/0 would give.
    const SpectralStatistics z = spectral_statistics(std::vector<std::complex<float>>(4096), kRate, 8192);
    EXPECT_EQ(z.centroid_hz, 0.0f);
    EXPECT_EQ(z.rolloff_hz, 0.0f);
    EXPECT_EQ(z.flatness, 0.0f);
}

// Outside fact: the power of windowed white noise per bin follows an exponential
// distribution, whose geometric over arithmetic mean is e^-gamma = 0.5615.
TEST(SpectralStatsStage, WhiteNoiseFlatnessNearTheExponentialLawAndAToneNearZero) {
    auto engine = make_engine({cpu_latest(AnalysisProduct::SpectralFlatnessStereo),
                               cpu_latest(AnalysisProduct::SpectralCentroidStereo)});
    // Two seconds are 96000 samples: 187 whole hops, each producing one frame.
    const std::size_t n = 48000 * 2;
    const auto noise = white_noise(n, 11);
    // Noise goes to the left ear and the tone to the right, so one run covers both cases.
    const auto tone = sine(n, 1000.0, 0.5, kRate);
    const auto frames = run_hops(*engine, noise, tone);
    ASSERT_EQ(frames.size(), n / 512);
    double noise_flatness = 0.0;
    float tone_flatness = 0.0f;
    int counted = 0;
    for (const AnalysisFrame& frame : frames) {
        if (frame.stft_epoch < 8192) continue;  // the window still holds zeros
        noise_flatness += frame.flatness_left;
        tone_flatness = std::max(tone_flatness, frame.flatness_right);
        ++counted;
    }
    noise_flatness /= counted;
    EXPECT_NEAR(noise_flatness, 0.5615, 0.02);
    EXPECT_LT(tone_flatness, 0.01f);
    // White noise has its centroid near the middle of the band, the tone at its frequency.
    EXPECT_NEAR(frames.back().centroid_left_hz, 12000.0f, 600.0f);
    EXPECT_NEAR(frames.back().centroid_right_hz, 1000.0f, 50.0f);
    // stft_epoch counts samples fed: 187 * 512 = 95744.
    EXPECT_EQ(frames.back().stft_epoch, n / 512 * 512);
    std::printf("white noise flatness %.4f, 1 kHz tone flatness %.2e\n", noise_flatness, tone_flatness);
}

// 4096 samples of silence are eight hops. Only mel bands and rolloff are requested.
TEST(SpectralSummaryStages, SilenceGivesZerosAndUnwantedProductsStayOut) {
    auto engine = make_engine({cpu_latest(AnalysisProduct::MelBandsStereo),
                               cpu_latest(AnalysisProduct::SpectralRolloffStereo)});
    const std::vector<float> silence(4096, 0.0f);
    const auto frames = run_hops(*engine, silence, silence);
    ASSERT_EQ(frames.size(), 8u);
    for (float v : *frames.back().mel_bands.left) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(frames.back().rolloff_left_hz, 0.0f);
    EXPECT_EQ(frames.back().flatness_right, 0.0f);
    // No onset product was requested, so no onset record appears in the frame.
    EXPECT_FALSE(frames.back().onset_envelope.has_value());
    EXPECT_EQ(frames.back().stft_epoch, 4096u);
}

}  // namespace
}  // namespace corvanite

namespace corvanite {
namespace {

using namespace stage_tests;

// The left ear is silent for 20 hops and then carries a 2 kHz tone for 20 hops; the right ear
// stays silent throughout.
TEST(OnsetStage, ABurstAfterSilenceAndASteadyToneAfterward) {
    auto engine = make_engine({cpu_latest(AnalysisProduct::OnsetEnvelopeStereo),
                               cpu_latest(AnalysisProduct::OnsetFluxSpectrumStereo)});
    std::vector<float> left(512 * 40, 0.0f);
    const auto tone = sine(512 * 20, 2000.0, 0.5, kRate);
    std::copy(tone.begin(), tone.end(), left.begin() + 512 * 20);
    const std::vector<float> right(left.size(), 0.0f);
    const auto frames = run_hops(*engine, left, right);
    ASSERT_EQ(frames.size(), 40u);
    // Silence: no flux.
    EXPECT_EQ(frames[10].onset_envelope->left, 0.0f);
    // The tone enters at hop 21: the flux rises, strongest at the tone; the abrupt start
    // also spreads some flux over the whole band.
    const OnsetEnvelopeRecord& onset = *frames[20].onset_envelope;
    EXPECT_GT(onset.left, 0.0f);
    EXPECT_GT(onset.left_flux_centroid_hz, 1000.0f);
    EXPECT_LT(onset.left_flux_centroid_hz, 4000.0f);
    EXPECT_GT(onset.left_flux_spread, 0.0f);
    EXPECT_LT(onset.left_flux_spread, 0.5f);
    EXPECT_EQ(onset.right, 0.0f);
    EXPECT_FLOAT_EQ(onset.mono, onset.left * 0.5f);
    EXPECT_EQ(frames[20].onset_left, onset.left);
    // frames[20] is the 21st hop, and its sample index is the count of samples fed through it: 512
    // * 21 = 10752.
    EXPECT_EQ(onset.sample_index, 512u * 21u);
    // Once the window holds only the steady tone, the flux is gone.
    EXPECT_LT(frames.back().onset_envelope->left, frames[20].onset_envelope->left * 1e-3f);
    const OnsetFluxSpectrumRecord& flux = *frames[20].onset_flux_spectrum;
    EXPECT_EQ(flux.fft_size, 8192u);
    ASSERT_EQ(flux.left->size(), 4096u);
    EXPECT_EQ((*flux.left)[0], 0.0f);
    const auto strongest = std::max_element(flux.left->begin(), flux.left->end()) - flux.left->begin();
    // 2 kHz falls near bin 2000 / 5.859375 = 341.3.
    EXPECT_NEAR(static_cast<float>(strongest), 2000.0f / (kRate / 8192.0f), 1.0f);
    EXPECT_EQ(flux.stamp.sample_index, 512u * 21u);
}

// The tone is four hops long, which is enough to compare the kept magnitudes with the latest STFT.
TEST(OnsetStage, PreviousMagnitudesAdvanceWhenNothingIsPublished) {
    // A GPU-only flux request enables nothing: no flux list is written, the previous
    // magnitudes still advance.
    auto engine = make_engine({gpu_only(AnalysisProduct::OnsetFluxSpectrumStereo),
                               cpu_latest(AnalysisProduct::OnsetEnvelopeStereo)});
    EXPECT_FALSE(engine->setup().wants.onset_flux_wanted);
    const auto tone = sine(2048, 1000.0, 0.5, kRate);
    run_hops(*engine, tone, tone);
    EXPECT_TRUE(engine->stages().spectral_summary.flux_spectrum[0].empty());
    const auto& previous = engine->stages().spectral_summary.previous_magnitude[0];
    const auto& current = engine->stages().stft.magnitude[0];
    EXPECT_EQ(previous[0], 0.0f);  // bin 0 never carries flux and is never kept
    // The previous magnitudes equal the current STFT magnitudes from bin 1 up, so they were copied
    // even though no flux was published.
    EXPECT_TRUE(std::equal(previous.begin() + 1, previous.end(), current.begin() + 1));
    EXPECT_FALSE(engine->frame().onset_flux_spectrum.has_value());
}

}  // namespace
}  // namespace corvanite
