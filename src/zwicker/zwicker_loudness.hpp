#pragma once
// Time-varying loudness after the Zwicker method of ISO 532-1, computed once per hop from the
// one-sided power spectrum of a 2048-point short-time transform (1024 bins, mean-square units
// of the full-scale-1 signal) plus, optionally, the eleven lowest third-octave band powers
// measured in the time domain by a `LowBandFilterBank`.
//
// Per call it yields the specific loudness N'(z) on 240 points of 0.1 Bark (sone/Bark), the
// total loudness after the standard's non-linear temporal decay and a two-time-constant
// smoothing (sone), sharpness after DIN 45692 and after Aures (acum) and, on request, the
// excitation and masking patterns (dB) and an audibility value (0 ... 1) per spectrum bin.
//
// The model holds only what depends on the rate, hop, calibration and sound field, and is
// shared by both ears: `compute` reads it and writes only the `ZwickerChannelState` it is
// given, of which each ear (and use) has its own. `compute` never allocates once the state's
// audibility vector has its 1024 entries.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "analysis/values/psychoacoustic_calibration.hpp"
#include "analysis/values/sound_field.hpp"
#include "zwicker/bark_scale.hpp"
#include "zwicker/low_band_filter_bank.hpp"

namespace corvanite {

inline constexpr std::size_t kZwickerBinCount = 1024;
inline constexpr std::size_t kThirdOctaveBandCount = 28;
inline constexpr std::size_t kCoreLoudnessBands = 21;

// Per-bin corrections of the excitation mapping.
struct ZwickerBinParams {
    // Set below 281.8383 Hz: the low third-octave band (0 ... 10) the bin falls in.
    std::optional<unsigned> low_band;
    // dB added to a level before the threshold test: DDF (diffuse field only) minus A0.
    float level_correction = 0.0f;
    // Threshold in quiet at the bin's Bark position (or of its critical band), dB.
    float threshold = 0.0f;
    // Third-octave to critical-band adaptation at the bin's position, dB.
    float band_adaptation = 0.0f;
};

// Power weights of one third-octave band over a contiguous run of spectrum bins.
struct ZwickerBandWeights {
    std::vector<float> weights;
    std::size_t first_bin = 1;
};

// The band levels one call works out on its way to the core loudness.
struct ZwickerBandLevels {
    // Mean-square power of each third-octave band; bands 0 ... 10 from the low-band powers
    // when a call gives them.
    std::array<float, kThirdOctaveBandCount> band_power{};
    // Their levels, dB SPL within the calibration's clamp bounds.
    std::array<float, kThirdOctaveBandCount> band_level{};
    // The level of each critical band entering the core-loudness formula (after the low-band,
    // outer-ear and sound-field corrections), dB.
    std::array<double, 20> critical_band_level{};
};

// One ear's loudness state and output. A new state is all zeros except `audibility`.
struct ZwickerChannelState {
    ZwickerBandLevels bands;  // of the latest call
    std::vector<float> audibility = std::vector<float>(kZwickerBinCount, 0.0f);
    std::array<float, kSpecificLoudnessPoints> specific_loudness{};  // sone/Bark
    std::array<float, kSpecificLoudnessPoints> excitation{};         // dB, per-bin calls only
    std::array<float, kSpecificLoudnessPoints> mask{};               // dB, per-bin calls only
    std::array<double, kCoreLoudnessBands> previous_core{};
    std::array<double, kCoreLoudnessBands> decay_output{};
    std::array<double, kCoreLoudnessBands> decay_second{};
    std::array<double, 2> smoothed_loudness{};  // fast (3.5 ms), slow (70 ms)
    float loudness = 0.0f;                      // sone
    float sharpness_din = 0.0f;                 // acum
    float sharpness_aures = 0.0f;               // acum
};

class ZwickerLoudness {
public:
    // Builds the model for a sample rate (Hz) and hop (samples). The calibration is a validated
    // one; NaN or reversed clamp bounds stop the thread.
    ZwickerLoudness(const PsychoacousticCalibration& calibration, SoundField sound_field, float sample_rate_hz,
                    std::uint64_t hop_size);

    // The per-bin corrections for a frequency (Hz) and the frequency's Bark value.
    static std::pair<ZwickerBinParams, float> bin_params(float frequency_hz, bool diffuse_field);

    // One hop of one ear. `power` is the one-sided power spectrum (normally 1024 values);
    // `low_band_powers`, when given, replace the spectral estimates of bands 0 ... 10.
    // With `per_bin_output` the excitation and mask are written too, and the audibility
    // unless `audibility_output` is false (for a caller that reads only the patterns).
    void compute(std::span<const float> power, const std::optional<std::array<float, kLowBandCount>>& low_band_powers,
                 ZwickerChannelState& state, bool per_bin_output, bool audibility_output = true) const;

    // The audibility of bin `k` (0 ... 1) that a per-bin `compute` writes, from the same
    // `power` and the excitation pattern that the call left in `state`: for a caller that
    // skipped the audibility and needs a few bins of it. 0 for a bin beyond `power`.
    float audibility_at(std::span<const float> power, const ZwickerChannelState& state, std::size_t k) const;

    const std::array<ZwickerBandWeights, kThirdOctaveBandCount>& band_weights() const { return band_weights_; }
    const std::array<std::uint16_t, kZwickerBinCount>& z_index() const { return z_index_; }
    const std::array<float, kZwickerBinCount>& bin_threshold() const { return bin_threshold_; }
    const std::array<float, kSpecificLoudnessPoints>& ltq_z() const { return ltq_z_; }
    const std::array<float, kSpecificLoudnessPoints>& min_excitation() const { return min_excitation_; }
    SoundField sound_field() const { return sound_field_; }

private:
    using CoreBands = std::array<double, kCoreLoudnessBands>;

    float level_from_power(float power) const;
    // The steps of `compute`, in order.
    void third_octave_levels(std::span<const float> power,
                             const std::optional<std::array<float, kLowBandCount>>& low_band_powers,
                             ZwickerBandLevels& bands) const;
    CoreBands core_loudness_bands(ZwickerBandLevels& bands) const;
    CoreBands temporal_decay(const CoreBands& core, ZwickerChannelState& state) const;
    // Writes the specific loudness and returns the (unrounded) total loudness, sone.
    static double specific_loudness(const CoreBands& decayed,
                                     std::array<float, kSpecificLoudnessPoints>& specific);
    void sharpness(float total_sone, ZwickerChannelState& state) const;
    void smooth_total(float total_sone, ZwickerChannelState& state) const;
    void masking_patterns(ZwickerChannelState& state) const;

    std::array<ZwickerBandWeights, kThirdOctaveBandCount> band_weights_{};
    std::array<std::uint16_t, kZwickerBinCount> z_index_{};
    std::array<ZwickerBinParams, kZwickerBinCount> bin_params_{};
    std::array<float, kZwickerBinCount> bin_threshold_{};
    std::array<float, kSpecificLoudnessPoints> ltq_z_{};
    std::array<float, kSpecificLoudnessPoints> min_excitation_{};
    std::array<double, 6> decay_coefficients_{};
    std::array<double, 2> smoothing_alphas_{};
    // Constants of the per-hop formulas: the core-loudness factors of critical bands 3 ... 18,
    // of each point's threshold and of each low-band bin's threshold (0 elsewhere); each
    // point's Bark value and its DIN and Aures (before the loudness scale) sharpness weights.
    std::array<double, kCoreLoudnessBands> core_factors_{};
    std::array<double, kSpecificLoudnessPoints> point_core_factor_{};
    std::array<double, kZwickerBinCount> bin_core_factor_{};
    std::array<double, kSpecificLoudnessPoints> point_bark_{};
    std::array<double, kSpecificLoudnessPoints> din_weight_{};
    std::array<double, kSpecificLoudnessPoints> aures_weight_{};
    float spl_clamp_min_ = kSplClampMinDb;
    float spl_clamp_max_ = kSplClampMaxDb;
    float full_scale_sine_spl_ = 96.0f;
    SoundField sound_field_ = SoundField::Free;
    bool diffuse_field_ = false;
};

}  // namespace corvanite
