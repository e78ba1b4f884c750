/*
 * Streaming tonality analysis of one ear. `create` fixes a resampler for the input rate and fails
 * when there is none. It also precomputes each band's lag range and SNR threshold, and sizes the
 * band buffers and scratch vectors up front. `process` runs four steps in a fixed order over
 * shared members. The front end turns the call's samples into band signals, then complete blocks
 * are analysed per group, then frames are made from the groups' results, then the band buffers are
 * trimmed. `push_front_end` scales the input to pascal, resamples it, ear-filters it at its
 * position in the stream and appends each band's resonator output to that band's buffer.
 */
#include "analysis/tonality/tonality_analyzer.hpp"

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "analysis/tonality/frontend/band_scale.hpp"
#include "core/contract.hpp"

namespace corvanite::tonality {

namespace {

// Room in each band buffer for the longest block, the lazy trimming slack and a generous call.
constexpr std::size_t kBandBufferReserve = 3 * kLongestBlock + 4096;
// 48 kHz samples of a generous call (an engine hop at low rates resamples to a few thousand).
constexpr std::size_t kCallReserve = 8192;

// The rate in plain decimal form, as the stop message shows it.
std::string plain_rate(double rate_hz) {
    // NaN and the infinities get fixed words before any formatting, so the message reads NaN, inf
    // or -inf.
    if (std::isnan(rate_hz)) {
        return "NaN";
    }
    if (std::isinf(rate_hz)) {
        return rate_hz > 0.0 ? "inf" : "-inf";
    }
    // A whole number below 1e17 prints in fixed form with no fraction, so 44100.0 prints as 44100;
    // any other rate uses fmt's default form.
    if (std::trunc(rate_hz) == rate_hz && std::fabs(rate_hz) < 1e17) {
        return fmt::format("{:.0f}", rate_hz);
    }
    return fmt::format("{}", rate_hz);
}

}  // namespace

// Computes c(z) as a / f^b, where f is the centre frequency of the band's Bark rate and a and b
// are the constants of the group that owns the band.
double tonality_snr_threshold(std::size_t band) {
    struct Constants {
        double a, b;
    };
    constexpr Constants kByGroup[kGroupCount] = {{18.21, 0.36}, {12.14, 0.36}, {417.54, 0.71}, {962.68, 0.69}};
    const Constants c = kByGroup[group_owning_band(band)];
    return c.a / std::pow(band_centre_hz(band_rate_bark(band)), c.b);
}

TonalityAnalyzer TonalityAnalyzer::create(std::uint8_t sound_field, double pascal_scale, float sample_rate_hz) {
    const double rate = static_cast<double>(sample_rate_hz);
    auto resampler = RationalResampler::create(rate);
    // Rates with no resampler form stop construction, so an analyser never exists for an
    // unsupported rate.
    if (!resampler) {
        throw ContractStop(fmt::format("unsupported tonality input rate {} Hz (gate with supports_input_rate)",
                                       plain_rate(rate)));
    }
    TonalityAnalyzer analyzer;
    analyzer.resampler = std::move(*resampler);
    analyzer.lag_ranges = tonality::lag_ranges();
    // The thresholds are computed once per band here, so `process` never evaluates the power law.
    for (std::size_t band = 0; band < kBandCount; ++band) {
        analyzer.snr_thresholds[band] = tonality_snr_threshold(band);
    }
    analyzer.ear_sections = make_ear_sections(sound_field);
    analyzer.resonators.reserve(kBandCount);
    analyzer.band_buffers.resize(kBandCount);
    for (std::size_t band = 0; band < kBandCount; ++band) {
        analyzer.resonators.push_back(ResonatorChannel::create(band));
        analyzer.band_buffers[band].reserve(kBandBufferReserve);
        // Reserving before the fill means later appends within kBandBufferReserve do not
        // reallocate. Each band signal then begins as kLongestBlock zeros.
        analyzer.band_buffers[band].assign(kLongestBlock, 0.0);
    }
    analyzer.resonate_bands = select_resonate_bands();
    analyzer.band_group_lists = tonality_band_groups(0, kBandCount);
    analyzer.groups.reserve(kGroupCount);
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        analyzer.groups.push_back(TonalityBandGroup::create(g));
    }
    analyzer.fft_bank = TonalityFftBank::create();
    analyzer.pascal_scale = pascal_scale;
    analyzer.input_scratch.reserve(kCallReserve);
    analyzer.resampled.reserve(kCallReserve);
    analyzer.frames.reserve(64);
    return analyzer;
}

// The order matters: blocks can only be analysed after this call's samples reach the band signals,
// and trimming comes last, after blocks and frames have read them.
void TonalityAnalyzer::process(std::span<const float> samples) {
    push_front_end(samples);
    analyse_complete_blocks();
    produce_frames();
    trim_band_buffers();
}

void TonalityAnalyzer::push_front_end(std::span<const float> samples) {
    input_scratch.clear();
    for (const float sample : samples) {
        // Input units become pascal here, before resampling, so every later stage works in pascal.
        input_scratch.push_back(static_cast<double>(sample) * pascal_scale);
    }
    resampled.clear();
    resampler.push(input_scratch, resampled);
    // The filter receives resampled_total before it is advanced, that is, the stream position of
    // the first new sample, so the next line must follow this call.
    fade_in_and_ear_filter(resampled, resampled_total, ear_sections);
    resampled_total += resampled.size();
    // Every one of the kBandCount resonators filters the same resampled block and appends to its
    // own band buffer.
    resonate_bands(resonators.data(), kBandCount, resampled, band_buffers.data());
}

}  // namespace corvanite::tonality
