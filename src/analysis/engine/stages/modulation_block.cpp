/*
 * Keeps each ear's 256-hop histories of band-averaged excitation, specific loudness and total
 * loudness, and turns them into a modulation spectrum, fluctuation strength and loudness-pulse
 * values. push_specific_loudness writes one hop into a column of these ring buffers.
 * fluctuation_strength reads a state starting at block.write_col, oldest first, so the caller must
 * advance write_col after each push. The window, FFT and scratch lists belong to the block and are
 * shared by both ears, so each analysis overwrites what the previous one left there.
 */
#include "analysis/engine/stages/modulation_block.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/engine/modulation_axes.hpp"

namespace corvanite {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kInverseHistory = 0.00390625f;  // 1 / 256
constexpr float kQuietLoudnessSone = 0.001f;
constexpr float kVacilPerUnit = 0.0028169013f;
constexpr float kPulseMinHz = 0.5f;
constexpr float kPulseMaxHz = 8.0f;
constexpr float kPulseMinStrength = 0.02f;

float magnitude(std::complex<float> value) {
    return std::sqrt(value.real() * value.real() + value.imag() * value.imag());
}

}  // namespace

float ModulationState::push_specific_loudness(std::span<const float> excitation_db,
                                              std::span<const float> specific_loudness, std::size_t band_width,
                                              bool first_push, std::size_t column) {
    // Both spans must hold at least 24 * band_width points; with 10 points per band, each band
    // spans 1 Bark of the 240-point pattern.
    const float width = static_cast<float>(band_width);
    float total = 0.0f;
    for (std::size_t band = 0; band < kModulationBands; ++band) {
        float excitation_sum = 0.0f;
        float loudness_sum = 0.0f;
        for (std::size_t p = band * band_width; p < (band + 1) * band_width; ++p) {
            excitation_sum += excitation_db[p];
            loudness_sum += specific_loudness[p];
        }
        const float excitation_mean = excitation_sum / width;
        const float loudness_mean = loudness_sum / width;
        float* excitation_row = &excitation_history[band * kModulationHistoryHops];
        float* loudness_row = &loudness_history[band * kModulationHistoryHops];
        // On the first push every column gets the current mean, so early analyses see a flat
        // history rather than a step up from zero.
        if (first_push) {
            std::fill_n(excitation_row, kModulationHistoryHops, excitation_mean);
            std::fill_n(loudness_row, kModulationHistoryHops, loudness_mean);
        } else {
            excitation_row[column] = excitation_mean;
            loudness_row[column] = loudness_mean;
        }
        total += loudness_mean;
    }
    if (first_push) {
        std::fill(total_history.begin(), total_history.end(), total);
    } else {
        total_history[column] = total;
    }
    return total;
}

ModulationBlock::ModulationBlock(float sample_rate_hz, std::uint64_t hop_size)
    : fft(kModulationHistoryHops, ComplexFftF32::Directions::Forward) {
    window.resize(kModulationHistoryHops);
    for (std::size_t k = 0; k < kModulationHistoryHops; ++k) {
        // Periodic Hann built with k/256 rather than k/255, so w[0] = 0, w[128] = 1 and the sum is
        // 128.
        window[k] = 0.5f * (1.0f - std::cos(kTwoPi * static_cast<float>(k) * kInverseHistory));
        window_sum += window[k];
    }
    // The axis starts at one step (index 1), leaving out DC. The correction table is built from it
    // and from the 2048-point window's length in seconds, with the rate floored at 1.
    const float step_hz = modulation_step_hz(sample_rate_hz, hop_size);
    const std::uint64_t bins = modulation_bin_count(step_hz);
    auto axis = std::make_shared<std::vector<float>>(frequency_axis(step_hz, 1, bins));
    correction = window_response_correction_table(*axis, 2048.0f / std::max(sample_rate_hz, 1.0f));
    modulation_axis = std::move(axis);
    band_axis = std::make_shared<const std::vector<float>>(modulation_band_axis(kModulationBands));
    // Every per-analysis list is sized here, so fluctuation_strength allocates only the shared
    // copies, and only when asked to.
    band_spectra.assign(kModulationBands * bins, 0.0f);
    fluctuation_spectrum.assign(bins, 0.0f);
    ordered_total.assign(kModulationHistoryHops, 0.0f);
    median_selection.assign(bins, 0.0f);
}

ModulationResult fluctuation_strength(ModulationBlock& block, std::size_t ear, bool share_arrays) {
    const ModulationState& state = block.states[ear];
    const std::vector<float>& axis = *block.modulation_axis;
    const std::size_t bins = axis.size();
    const std::span<std::complex<float>> buffer = block.fft.buffer();
    // 2 / sum(w) turns an FFT magnitude into the amplitude of a windowed sinusoid; with this
    // window that is 2 / 128.
    const float spectrum_scale = 2.0f / block.window_sum;
    std::fill(block.band_spectra.begin(), block.band_spectra.end(), 0.0f);
    std::fill(block.fluctuation_spectrum.begin(), block.fluctuation_spectrum.end(), 0.0f);

    for (std::size_t band = 0; band < kModulationBands; ++band) {
        const float* loudness = &state.loudness_history[band * kModulationHistoryHops];
        float loudness_sum = 0.0f;
        for (std::size_t k = 0; k < kModulationHistoryHops; ++k) {
            loudness_sum += loudness[k];
        }
        // Bands whose mean specific loudness is at most 0.001 sone are skipped, and their spectrum
        // row stays 0. The plain sum needs no reordering.
        if (loudness_sum * kInverseHistory <= kQuietLoudnessSone) {
            continue;
        }
        const float* excitation = &state.excitation_history[band * kModulationHistoryHops];
        float excitation_sum = 0.0f;
        for (std::size_t k = 0; k < kModulationHistoryHops; ++k) {
            // write_col is the column the next push will fill, so starting there reads the ring
            // oldest first.
            excitation_sum += excitation[(block.write_col + k) % kModulationHistoryHops];
        }
        const float mean = excitation_sum * kInverseHistory;
        for (std::size_t k = 0; k < kModulationHistoryHops; ++k) {
            const float a = excitation[(block.write_col + k) % kModulationHistoryHops];
            // Removes the band's mean before windowing, then loads the buffer that forward()
            // transforms in place.
            buffer[k] = {(a - mean) * block.window[k], 0.0f};
        }
        block.fft.forward();
        float* row = &block.band_spectra[band * bins];
        for (std::size_t i = 0; i < bins; ++i) {
            // buffer[i + 1] skips DC, so bin i lines up with axis[i], which starts one step above
            // 0.
            row[i] = spectrum_scale * magnitude(buffer[i + 1]);
        }
        // Noise floor: twice the median-position value of the band's spectrum.
        std::copy_n(row, bins, block.median_selection.begin());
        const auto middle = block.median_selection.begin() + static_cast<std::ptrdiff_t>(bins / 2);
        std::nth_element(block.median_selection.begin(), middle, block.median_selection.end());
        // Treats anything up to twice the median-position value as noise. nth_element only
        // reorders the scratch copy; with n = 32 it picks the 17th smallest value.
        const float floor = 2.0f * *middle;
        for (std::size_t i = 0; i < bins; ++i) {
            row[i] = std::max(row[i] - floor, 0.0f) * block.correction[i];
        }
    }

    float fluctuation_sum = 0.0f;
    for (std::size_t i = 0; i < bins; ++i) {
        float sum = 0.0f;
        for (std::size_t band = 0; band < kModulationBands; ++band) {
            sum += block.band_spectra[band * bins + i];
        }
        const float f = axis[i];
        // Weighs frequency f by 2 / (f/4 + 4/f), which peaks at 1 for f = 4 Hz (0.25 * 4 + 4/4 =
        // 2) and falls off on both sides.
        block.fluctuation_spectrum[i] = sum * 2.0f / (0.25f * f + 4.0f / f);
        fluctuation_sum += block.fluctuation_spectrum[i];
    }

    ModulationResult result;
    result.fluctuation = kVacilPerUnit * fluctuation_sum;

    float total_sum = 0.0f;
    for (std::size_t k = 0; k < kModulationHistoryHops; ++k) {
        // Copies the total-loudness ring oldest first, so the windowing below lines up with time
        // order.
        block.ordered_total[k] = state.total_history[(block.write_col + k) % kModulationHistoryHops];
        total_sum += block.ordered_total[k];
    }
    const float mean_total = total_sum * kInverseHistory;
    // When the mean total is at most 0.001 sone, pulse_clarity and pulse_hz stay 0.
    if (mean_total > kQuietLoudnessSone) {
        for (std::size_t k = 0; k < kModulationHistoryHops; ++k) {
            buffer[k] = {(block.ordered_total[k] - mean_total) * block.window[k], 0.0f};
        }
        block.fft.forward();
        // Dividing by the mean total turns strength into relative depth: a total swinging ±10 %
        // around its mean gives about 0.1.
        const float pulse_scale = 2.0f / (block.window_sum * mean_total);
        float strongest = 0.0f;
        float strongest_hz = 0.0f;
        float sum = 0.0f;
        bool any = false;
        for (std::size_t i = 0; i < bins; ++i) {
            if (axis[i] < kPulseMinHz || axis[i] > kPulseMaxHz) {
                continue;
            }
            const float strength = pulse_scale * magnitude(buffer[i + 1]);
            sum += strength;
            // The first in-range bin always sets the maximum; on ties the lower frequency is kept.
            if (!any || strength > strongest) {
                strongest = strength;
                strongest_hz = axis[i];
                any = true;
            }
        }
        // Clarity compares the peak with all in-range strength: a peak holding 20 % of the sum
        // gives 0.4, and one holding half or more gives 1. A peak below 0.02 reports no pulse.
        if (strongest >= kPulseMinStrength && sum > 0.0f) {
            result.pulse_clarity = std::min(1.0f, 2.0f * strongest / sum);
            result.pulse_hz = strongest_hz;
        }
    }
    // Copies are made only here, because the block's lists are overwritten by the next ear and by
    // the next analysis.
    if (share_arrays) {
        result.band_spectra = std::make_shared<const std::vector<float>>(block.band_spectra);
        result.fluctuation_spectrum = std::make_shared<const std::vector<float>>(block.fluctuation_spectrum);
    }
    return result;
}

}  // namespace corvanite
