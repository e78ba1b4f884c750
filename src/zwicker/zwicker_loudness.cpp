/*
 * Computes ISO 532-1 loudness, DIN and Aures sharpness, and per-bin masking from one power
 * spectrum per hop. The constructor precomputes everything that depends only on calibration, sound
 * field, rate and hop: per-bin table parameters, third-octave bin weights, per-point constants,
 * and the decay and smoothing coefficients. compute then chains third-octave levels, critical-band
 * core loudness, temporal decay, the upper-slope specific loudness, a rounded total, sharpness and
 * total smoothing, and optionally masking patterns and audibility. Decay and smoothing keep their
 * memory in ZwickerChannelState, so each channel needs its own state, fed once per hop in time
 * order.
 */
#include "zwicker/zwicker_loudness.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/contract.hpp"
#include "core/numeric.hpp"
#include "zwicker/iso532_tables.hpp"

namespace corvanite {
namespace {

using iso532::A0;
using iso532::DCB;
using iso532::DDF;
using iso532::DLL;
using iso532::LTQ;
using iso532::RAP;
using iso532::RNS;
using iso532::USL;
using iso532::ZUP;

// Midpoints of the critical bands (of the ZUP intervals), where the 20-value tables apply.
constexpr std::array<float, 20> kBandMidpointsBark{0.45f, 1.35f, 2.3f,  3.15f, 3.95f, 4.9f,   6.0f,
                                                   7.25f, 8.55f, 9.9f,  11.45f, 13.05f, 14.5f, 15.95f,
                                                   17.4f, 18.7f, 19.95f, 21.2f, 22.25f, 23.15f};

// Upper frequency of the eleven low third-octave bands (the upper edge of the 250 Hz band).
constexpr float kLowBandLimitHz = 281.8383f;
constexpr float kLevelOffsetDb = 3.0103f;
// Powers at or below 1e-24 are raised to it so the logarithm stays finite; the clamp then bounds
// the level.
constexpr float kPowerFloor = 1e-24f;
// 0.0635 * 10^(0.025 * LTQ[c]) for the critical bands 0, 1, 2 and 19.
constexpr double kCoreFactor0 = 0.3570867414958717;
constexpr double kCoreFactor1 = 0.17896731613529282;
constexpr double kCoreFactor2 = 0.12669915700052387;
constexpr double kCoreFactor19 = 0.07546989144225068;

// Linear interpolation between critical-band midpoints, held flat outside 0.45 … 23.15 Bark.
// Example: LTQ at 1.0 Bark is 30 + (0.55/0.9)·(18 − 30) ≈ 22.67 dB. A NaN z fails every comparison
// and yields table[19].
float midpoint_interpolate(const std::array<float, 20>& table, float z) {
    const auto& m = kBandMidpointsBark;
    if (z <= m[0]) {
        return table[0];
    }
    if (z > m[19]) {
        return table[19];
    }
    for (std::size_t k = 0; k + 1 < m.size(); ++k) {
        if (z <= m[k + 1]) {
            const float span = std::max(m[k + 1] - m[k], 1.1920929e-7f);
            return table[k] + (z - m[k]) / span * (table[k + 1] - table[k]);
        }
    }
    return table[19];
}

// The standard's level correction of low third-octave band `band` (0 ... 10).
float low_band_correction(float level_db, std::size_t band) {
    // Uses the first range whose limit RAP[j] − DLL[j][band] reaches the level, else the last.
    // Example: band 0 at 50 dB satisfies 50 ≤ 45 + 32 = 77, so range 0 applies and the result is
    // 50 − 32 = 18 dB.
    const float capped = std::min(level_db, 120.0f);
    std::size_t range = 7;
    for (std::size_t j = 0; j < 7; ++j) {
        if (capped <= RAP[j] - DLL[j][band]) {
            range = j;
            break;
        }
    }
    return capped + DLL[range][band];
}

// Maps a level to an excitation: first the low-band correction, then the ear and field correction,
// then the band adaptation is subtracted only above the bin's threshold.
float excitation_mapping(float level_db, const ZwickerBinParams& p) {
    const float level = p.low_band ? low_band_correction(level_db, *p.low_band) : level_db;
    const float x = p.level_correction + level;
    return x > p.threshold ? x - p.band_adaptation : x;
}

// Threshold in quiet after Terhardt, dB SPL.
float terhardt_threshold_db(float frequency_hz) {
    // Frequencies below 1 Hz count as 1 Hz. At 1 kHz: 3.64 − 6.5·e^(−3.174) + 0.001 ≈ 3.37 dB.
    const float k = std::max(frequency_hz, 1.0f) / 1000.0f;
    const float d = k - 3.3f;
    return 3.64f * std::pow(k, -0.8f) - 6.5f * std::exp(-0.6f * (d * d)) + 0.001f * std::pow(k, 4.0f);
}

// The core-loudness factor 0.0635 * 10^(0.025 * L0) of a threshold in quiet L0 (dB).
double core_loudness_factor(double threshold_db) { return 0.0635 * std::pow(10.0, 0.025 * threshold_db); }

// The excitation level that a specific loudness corresponds to at a threshold in quiet l0
// (whose `core_loudness_factor` is `factor`): the inverse of the core-loudness formula, never
// below the threshold. A specific loudness of 0 (or below) gives l0 itself: q is then exactly
// 1 and the logarithm exactly 0, so that case skips the power and the logarithm.
double excitation_from_specific_loudness(float specific_loudness, double l0, double factor) {
    if (specific_loudness <= 0.0f) {
        return 0.0 + l0;  // the formula's 10 * log10(1) + l0, a negative zero l0 included
    }
    const double q = static_cast<double>(specific_loudness) / factor + 1.0;
    // Solves N = f·((0.75 + 0.25·r)^0.25 − 1) for r = 4(q⁴ − 0.75), with q = N/f + 1. The floor of
    // 1 keeps the logarithm from going negative.
    return 10.0 * std::log10(std::max(4.0 * (std::pow(q, 4.0) - 0.75), 1.0)) + l0;
}

double core_loudness(double level_db, std::size_t band, double factor) {
    const double ltq = static_cast<double>(LTQ[band]);
    // Levels at or below the threshold in quiet, and NaN levels, give zero loudness.
    if (!(level_db > ltq)) {
        return 0.0;
    }
    const double dcb = static_cast<double>(DCB[band]);
    // Example: band 5 (LTQ 6, DCB 0) at 46 dB gives a ratio of 10⁴ and (0.75 + 2500)^0.25 − 1 ≈
    // 6.07, which is then scaled by the band's factor.
    const double ratio = std::pow(10.0, (level_db - dcb - ltq) / 10.0);
    return std::max(0.0, factor * (std::pow(0.75 + 0.25 * ratio, 0.25) - 1.0));
}

// Energy sum in dB: two 60 dB bands (10⁶ each) give 63.01 dB. An empty or zero sum gives 0 dB.
double power_sum_level_db(const double* powers, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += powers[i];
    }
    return sum > 0.0 ? 10.0 * std::log10(sum) : 0.0;
}

// Mean of the sixth-order Butterworth band-pass power response of third-octave band `band`
// over the frequency interval of spectrum bin `bin` (Simpson's rule on eight sub-intervals).
double band_weight(std::size_t band, std::size_t bin, double bin_hz) {
    const double fc = static_cast<double>(third_octave_centre_hz(static_cast<int>(band)));
    const double f1 = fc / kHalfBandRatio;
    const double f2 = fc * kHalfBandRatio;
    const double bandwidth = f2 - f1;
    // Squared magnitude of a third-order Butterworth band-pass: 1/(1 + x⁶) with x = (f² −
    // f1·f2)/(B·f). It equals 1 at f = sqrt(f1·f2) and 0.5 at each edge.
    const auto response = [&](double f) {
        if (!(f > 0.0)) {
            return 0.0;
        }
        const double x = (f * f - f1 * f2) / (bandwidth * f);
        return 1.0 / (1.0 + std::pow(x, 6.0));
    };
    // Bin k covers [k·Δf − Δf/2, k·Δf + Δf/2]. The start is clamped at 0 Hz, while the mean still
    // divides by the full bin width.
    const double start = std::max(static_cast<double>(bin) * bin_hz - bin_hz / 2.0, 0.0);
    const double h = bin_hz / 8.0;
    double sum = 0.0;
    for (int s = 0; s < 8; ++s) {
        const double a = start + static_cast<double>(s) * h;
        const double b = start + static_cast<double>(s + 1) * h;
        sum += h / 6.0 * (response(a) + 4.0 * response((a + b) / 2.0) + response(b));
    }
    return sum / bin_hz;
}

// Keeps the first contiguous run of bins whose weight exceeds 1e-6, scanning from bin 1. A band
// with no such bin gets first_bin 1 and no weights, so it sums to zero power.
ZwickerBandWeights make_band_weights(std::size_t band, double bin_hz) {
    constexpr double kMinWeight = 1e-6;
    ZwickerBandWeights result;
    std::size_t bin = 1;
    while (bin < kZwickerBinCount && !(band_weight(band, bin, bin_hz) > kMinWeight)) {
        ++bin;
    }
    if (bin == kZwickerBinCount) {
        result.first_bin = 1;
        return result;
    }
    result.first_bin = bin;
    for (; bin < kZwickerBinCount; ++bin) {
        const double w = band_weight(band, bin, bin_hz);
        if (!(w > kMinWeight)) {
            break;
        }
        result.weights.push_back(static_cast<float>(w));
    }
    return result;
}

}  // namespace

ZwickerLoudness::ZwickerLoudness(const PsychoacousticCalibration& calibration, SoundField sound_field,
                                 float sample_rate_hz, std::uint64_t hop_size)
    : spl_clamp_min_(calibration.spl_clamp_min),
      spl_clamp_max_(calibration.spl_clamp_max),
      full_scale_sine_spl_(calibration.full_scale_sine_spl),
      sound_field_(sound_field),
      diffuse_field_(sound_field == SoundField::Diffuse) {
    // NaN bounds fail this comparison and stop construction.
    contract(spl_clamp_min_ <= spl_clamp_max_, "loudness model needs ordered, non-NaN SPL clamp bounds");

    // Low bands are capped at 120 dB, the same cap that low_band_correction applies.
    const auto highest_level_for = [&](const ZwickerBinParams& p) {
        return p.low_band ? std::min(spl_clamp_max_, 120.0f) : spl_clamp_max_;
    };
    const auto out_of_table_floor = [&](float frequency_hz, const ZwickerBinParams& p) {
        return std::min(excitation_mapping(terhardt_threshold_db(frequency_hz), p),
                        excitation_mapping(highest_level_for(p), p));
    };

    for (std::size_t m = 0; m < kSpecificLoudnessPoints; ++m) {
        const float z = specific_loudness_point_bark(m);
        ltq_z_[m] = midpoint_interpolate(LTQ, z);
        // Inside the midpoint range the floor is the interpolated threshold in quiet. Outside it
        // (0.1 … 0.4 and 23.2 … 24.0 Bark) the floor also rises to the mapped Terhardt threshold,
        // capped by the mapping of the highest allowed level.
        if (z >= 0.45f && z <= 23.15f) {
            min_excitation_[m] = ltq_z_[m];
            continue;
        }
        const float f = hz_from_bark(z);
        const ZwickerBinParams p = bin_params(f, diffuse_field_).first;
        const float floor_db = std::max(ltq_z_[m], excitation_mapping(terhardt_threshold_db(f), p));
        min_excitation_[m] = std::min(floor_db, excitation_mapping(highest_level_for(p), p));
    }

    // The bin width is fs/2048; at 48 kHz it is 23.4375 Hz.
    const float bin_hz = sample_rate_hz / 2048.0f;
    for (std::size_t k = 0; k < kZwickerBinCount; ++k) {
        const float f = static_cast<float>(k) * bin_hz;
        const auto [p, z] = bin_params(f, diffuse_field_);
        // Nearest specific-loudness point: 1.03 Bark gives round(10.3) − 1 = 9, the 1.0 Bark
        // point. The clamp keeps indexes in 0 … 239.
        const float point = round_half_away(z / 0.1f) - 1.0f;
        z_index_[k] = static_cast<std::uint16_t>(std::clamp(point, 0.0f, 239.0f));
        bin_params_[k] = p;
        // Bins outside the low bands start from −∞ so that only the mask decides. Outside the
        // midpoint range they take the same floor as the points above.
        bin_threshold_[k] = p.low_band ? p.threshold : -std::numeric_limits<float>::infinity();
        if (z < 0.45f || z > 23.15f) {
            bin_threshold_[k] = std::max(bin_threshold_[k], out_of_table_floor(f, p));
        }
    }

    // Per-call constants, each computed once here exactly as the per-hop code would.
    for (std::size_t c = 3; c <= 18; ++c) {
        core_factors_[c] = core_loudness_factor(static_cast<double>(LTQ[c]));
    }
    for (std::size_t m = 0; m < kSpecificLoudnessPoints; ++m) {
        point_core_factor_[m] = core_loudness_factor(static_cast<double>(ltq_z_[m]));
        const float zf = specific_loudness_point_bark(m);
        const double z = static_cast<double>(zf);
        point_bark_[m] = z;
        // The DIN weight is 1 up to 15.8 Bark and rises exponentially above it. The Aures weight
        // divides by z, which is at least 0.1 here.
        din_weight_[m] = static_cast<double>(zf <= 15.8f ? 1.0f : 0.85f + 0.15f * std::exp(0.42f * (zf - 15.8f)));
        aures_weight_[m] = 0.078 * std::exp(0.171 * z) / z;
    }
    for (std::size_t k = 0; k < kZwickerBinCount; ++k) {
        if (bin_params_[k].low_band) {
            bin_core_factor_[k] = core_loudness_factor(static_cast<double>(bin_params_[k].threshold));
        }
    }

    const double bin_hz_f64 = static_cast<double>(sample_rate_hz) / 2048.0;
    for (std::size_t i = 0; i < kThirdOctaveBandCount; ++i) {
        band_weights_[i] = make_band_weights(i, bin_hz_f64);
    }

    const double hop_s = static_cast<double>(hop_size) / std::max(static_cast<double>(sample_rate_hz), 1.0);
    const double dt = hop_s / 32.0;
    // The decay coefficients are for sub-steps of a 32nd of a hop; hop 480 at 48 kHz gives dt =
    // 0.3125 ms.
    const double e1 = std::exp(-11.679487938187194 * dt);
    const double e2 = std::exp(-228.3205120618128 * dt);
    const double d = 16.248076809271918;
    decay_coefficients_ = {
        (e1 - e2) / d,
        (-16.124038404635957 * e1 - 0.1240384046359605 * e2) / d,
        (0.1240384046359605 * e1 + 16.124038404635957 * e2) / d,
        -2.0000000000000018 * (e1 - e2) / d,
        std::exp(-dt / 0.015),
        std::exp(-dt / 0.075),
    };
    // Smoothing time constants are 3.5 ms and 70 ms; at a 10 ms hop the alphas are about 0.943 and
    // 0.133.
    smoothing_alphas_ = {1.0 - std::exp(-hop_s / 0.0035), 1.0 - std::exp(-hop_s / 0.07)};
}

// Only 0 < f < 281.84 Hz counts as a low band. Its nominal third-octave index is
// round(10·log10(f/1000) + 16) clamped to 0 … 10, so 100 Hz gives 6. Bands 0–5, 6–8 and 9–10 take
// the table entries of critical bands 0, 1 and 2, the same grouping that core_loudness_bands sums.
std::pair<ZwickerBinParams, float> ZwickerLoudness::bin_params(float frequency_hz, bool diffuse_field) {
    ZwickerBinParams p;
    const float z = bark_from_hz(frequency_hz);
    if (std::isfinite(frequency_hz) && frequency_hz > 0.0f && frequency_hz < kLowBandLimitHz) {
        const float nominal = round_half_away(10.0f * std::log10(frequency_hz / 1000.0f) + 16.0f);
        const unsigned band = static_cast<unsigned>(std::clamp(nominal, 0.0f, 10.0f));
        const std::size_t group = band < 6 ? 0 : (band <= 8 ? 1 : 2);
        p.low_band = band;
        p.level_correction = (diffuse_field ? DDF[group] : 0.0f) - A0[group];
        p.threshold = LTQ[group];
        p.band_adaptation = DCB[group];
        return {p, z};
    }
    // All other frequencies, including 0 Hz and non-finite ones, interpolate the tables. At or
    // below 0.45 Bark no ear or field correction applies, and the lowest band's threshold and
    // adaptation are used.
    const float diffuse_gain = diffuse_field && z > 0.45f ? midpoint_interpolate(DDF, z) : 0.0f;
    const float outer_ear = z > 0.45f ? midpoint_interpolate(A0, z) : 0.0f;
    p.level_correction = diffuse_gain - outer_ear;
    p.threshold = z <= 0.45f ? 30.0f : midpoint_interpolate(LTQ, z);
    p.band_adaptation = z <= 0.45f ? -0.25f : midpoint_interpolate(DCB, z);
    return {p, z};
}

// Example: a power of 1 maps to full_scale_sine_spl + 3.0103 dB before the clamp.
float ZwickerLoudness::level_from_power(float power) const {
    const float floored = power > kPowerFloor ? power : kPowerFloor;
    const float level = 10.0f * std::log10(floored) + full_scale_sine_spl_ + kLevelOffsetDb;
    return std::clamp(level, spl_clamp_min_, spl_clamp_max_);
}

void ZwickerLoudness::compute(std::span<const float> power,
                              const std::optional<std::array<float, kLowBandCount>>& low_band_powers,
                              ZwickerChannelState& state, bool per_bin_output, bool audibility_output) const {
    // The steps run in this order because each consumes the previous one's output; temporal_decay
    // also advances the state's memory.
    third_octave_levels(power, low_band_powers, state.bands);
    const CoreBands core = core_loudness_bands(state.bands);
    const CoreBands decayed = temporal_decay(core, state);
    const double total = specific_loudness(decayed, state.specific_loudness);

    // Total loudness, rounded as the standard reports it.
    double rounded = std::max(total, 0.0);
    // Totals up to 16 sone keep three decimals and larger ones two: 12.34567 becomes 12.346 and
    // 20.456 becomes 20.46.
    rounded = rounded <= 16.0 ? std::floor(rounded * 1000.0 + 0.5) / 1000.0 : std::floor(rounded * 100.0 + 0.5) / 100.0;
    const float total_sone = static_cast<float>(rounded);
    // Sharpness and smoothing use the rounded total, not the raw area sum.
    sharpness(total_sone, state);
    smooth_total(total_sone, state);

    if (!per_bin_output) {
        return;
    }
    // Masking needs this hop's specific loudness, and audibility needs the mask.
    masking_patterns(state);
    if (!audibility_output) {
        return;
    }

    // Audibility of each bin against its masking level and threshold.
    state.audibility.resize(kZwickerBinCount, 0.0f);
    // resize keeps any old entries, but this loop overwrites every bin.
    for (std::size_t k = 0; k < kZwickerBinCount; ++k) {
        state.audibility[k] = audibility_at(power, state, k);
    }
}

// Third-octave band powers and levels.
void ZwickerLoudness::third_octave_levels(std::span<const float> power,
                                          const std::optional<std::array<float, kLowBandCount>>& low_band_powers,
                                          ZwickerBandLevels& bands) const {
    const std::size_t n = power.size();
    for (std::size_t i = 0; i < kThirdOctaveBandCount; ++i) {
        const ZwickerBandWeights& band = band_weights_[i];
        float sum = 0.0f;
        // Weights cover consecutive bins from first_bin; a spectrum shorter than the band ends the
        // sum early.
        for (std::size_t j = 0; j < band.weights.size(); ++j) {
            const std::size_t bin = band.first_bin + j;
            if (bin >= n) {
                break;
            }
            sum += band.weights[j] * power[bin];
        }
        bands.band_power[i] = sum;
    }
    // When given, the time-domain powers replace the spectral sums of the eleven lowest bands.
    if (low_band_powers) {
        std::copy(low_band_powers->begin(), low_band_powers->end(), bands.band_power.begin());
    }
    for (std::size_t i = 0; i < kThirdOctaveBandCount; ++i) {
        bands.band_level[i] = level_from_power(bands.band_power[i]);
    }
}

// The three lowest critical bands from the corrected low third-octave levels, the others from
// their third-octave bands; then the core loudness of each.
ZwickerLoudness::CoreBands ZwickerLoudness::core_loudness_bands(ZwickerBandLevels& bands) const {
    const auto& band_level = bands.band_level;
    std::array<double, kLowBandCount> low_powers{};
    // Each low band is corrected on its own and converted back to power before grouping.
    for (std::size_t b = 0; b < kLowBandCount; ++b) {
        const double corrected = static_cast<double>(low_band_correction(band_level[b], b));
        low_powers[b] = std::pow(10.0, corrected / 10.0);
    }
    // Bands 0–5, 6–8 and 9–10 are energy-summed into the first three critical bands.
    const double l1 = power_sum_level_db(&low_powers[0], 6);
    const double l2 = power_sum_level_db(&low_powers[6], 3);
    double l3 = power_sum_level_db(&low_powers[9], 2);
    // Only the third of these takes a diffuse-field term.
    if (diffuse_field_) {
        l3 += static_cast<double>(DDF[2]);
    }

    auto& levels = bands.critical_band_level;
    levels[0] = l1;
    levels[1] = l2;
    levels[2] = l3;
    // Critical band c ≥ 3 takes third-octave band c + 8, capped at 120 dB, minus the outer-ear
    // term.
    for (std::size_t c = 3; c <= 19; ++c) {
        const std::size_t band = c == 19 ? 27 : c + 8;
        levels[c] = std::min(static_cast<double>(band_level[band]), 120.0) - static_cast<double>(A0[c]);
        if (diffuse_field_) {
            levels[c] += static_cast<double>(DDF[c]);
        }
    }
    CoreBands core{};
    core[0] = core_loudness(levels[0], 0, kCoreFactor0);
    core[1] = core_loudness(levels[1], 1, kCoreFactor1);
    core[2] = core_loudness(levels[2], 2, kCoreFactor2);
    for (std::size_t c = 3; c <= 18; ++c) {
        core[c] = core_loudness(levels[c], c, core_factors_[c]);
    }
    core[19] = core_loudness(levels[19], 19, kCoreFactor19);
    // The last band has no third-octave source and stays zero.
    core[20] = 0.0;

    // The factor 0.4 + 0.32·N^0.2 applies only while it is at most 1, that is, for core loudness
    // below about 23.2. For example, N = 1 becomes 0.72.
    const double lowest_band_factor = 0.4 + 0.32 * std::pow(core[0], 0.2);
    if (lowest_band_factor <= 1.0) {
        core[0] *= lowest_band_factor;
    }
    return core;
}

// Non-linear temporal decay, 32 sub-steps per hop.
ZwickerLoudness::CoreBands ZwickerLoudness::temporal_decay(const CoreBands& core, ZwickerChannelState& state) const {
    const auto& bc = decay_coefficients_;
    std::array<double, kCoreLoudnessBands> decayed{};
    for (std::size_t c = 0; c < kCoreLoudnessBands; ++c) {
        const double previous = state.previous_core[c];
        // The input moves linearly from last hop's core value to this hop's in 32 sub-steps.
        const double step = (core[c] - previous) / 32.0;
        double x = previous;
        double u = state.decay_output[c];
        double v = state.decay_second[c];
        for (int s = 0; s < 32; ++s) {
            x += step;
            double next_u;
            double next_v;
            // Falling input: if u is above v, a two-state decay uses coefficients 0 … 3; otherwise
            // a single exponential applies. In both cases u never drops below the input and v
            // never exceeds u.
            if (x < u) {
                if (u > v) {
                    next_u = std::max(x, bc[2] * u - bc[3] * v);
                    next_v = std::min(bc[0] * u - bc[1] * v, next_u);
                } else {
                    next_u = std::max(x, bc[4] * u);
                    next_v = next_u;
                }
            } else {
                // Rising or equal input: u follows it at once, and v relaxes toward it with
                // coefficient 5. v snaps to the input when u already matched it within 1e-5 and v
                // is not below it.
                next_u = x;
                next_v = (std::abs(x - u) < 1e-5 && v >= x) ? x : x + bc[5] * (v - x);
            }
            u = next_u;
            v = next_v;
        }
        state.decay_output[c] = u;
        state.decay_second[c] = v;
        decayed[c] = u;
        // Storing the raw core value, not the decayed one, makes the next hop's ramp start from
        // this input.
        state.previous_core[c] = core[c];
    }
    return decayed;
}

// Specific loudness by the standard's upper-slope procedure.
double ZwickerLoudness::specific_loudness(const CoreBands& decayed,
                                          std::array<float, kSpecificLoudnessPoints>& specific) {
    // z1 and n1 carry across critical bands, so a loud band's upper slope continues into the
    // quieter bands above it.
    specific.fill(0.0f);
    const double point_step = static_cast<double>(0.1f);
    double z1 = 0.0;
    double n1 = 0.0;
    std::size_t j = 0;
    std::size_t m = 0;
    double total = 0.0;
    for (std::size_t c = 0; c < kCoreLoudnessBands; ++c) {
        const double z_upper = static_cast<double>(ZUP[c]) + 0.0001;
        const double y = decayed[c];
        // Slope column: bands 0 and 1 use column 0, band c uses c − 1, capped at 7.
        const std::size_t group = std::min<std::size_t>(c == 0 ? 0 : c - 1, 7);
        // Finds the first RNS range at or below the band's value. RNS descends, so y = 5 picks
        // range 6 (4.4).
        std::size_t first_range = 17;
        for (std::size_t r = 0; r < RNS.size(); ++r) {
            if (static_cast<double>(RNS[r]) <= y) {
                first_range = r;
                break;
            }
        }
        while (true) {
            if (y > n1) {
                j = first_range;
            }
            double z2;
            double n2;
            double area;
            // At or above the running value, the pattern is flat at y up to the band's upper
            // limit.
            if (y >= n1) {
                z2 = z_upper;
                n2 = y;
                while (m < kSpecificLoudnessPoints && static_cast<double>(m + 1) * point_step <= z2 + 1e-9) {
                    specific[m] = static_cast<float>(n2);
                    ++m;
                }
                area = (z2 - z1) * n2;
            } else {
                // Below it, the pattern descends with the range's slope toward max(RNS[j], y),
                // clipped at the band's upper limit, and adds a trapezoid area.
                const double slope = static_cast<double>(USL[j][group]);
                n2 = std::max(static_cast<double>(RNS[j]), y);
                const double dz = (n1 - n2) / slope;
                z2 = z1 + dz;
                if (z2 > z_upper) {
                    z2 = z_upper;
                    n2 = n1 - (z_upper - z1) * slope;
                    area = (n1 + n2) * (z_upper - z1) / 2.0;
                } else {
                    area = (n1 + n2) * dz / 2.0;
                }
                // Points on the slope get its linear value, floored at zero.
                while (m < kSpecificLoudnessPoints && static_cast<double>(m + 1) * point_step <= z2 + 1e-9) {
                    const double value = n1 - (static_cast<double>(m + 1) * point_step - z1) * slope;
                    specific[m] = static_cast<float>(std::max(0.0, value));
                    ++m;
                }
            }
            if (j > 16) {
                j = 17;
            } else {
                // Advances to the range that n2 now lies in, so the next segment uses that range's
                // slope.
                while (j < 17 && n2 <= static_cast<double>(RNS[j])) {
                    ++j;
                }
            }
            total += area;
            z1 = z2;
            n1 = n2;
            // One band can take several segments while the slope crosses ranges; the band ends at
            // its upper limit.
            if (z2 >= z_upper) {
                break;
            }
        }
    }
    return total;
}

// Sharpness after DIN 45692 and after Aures.
void ZwickerLoudness::sharpness(float total_sone, ZwickerChannelState& state) const {
    const auto& specific = state.specific_loudness;
    const double n_total = static_cast<double>(total_sone);
    // Below 0.1 sone both sharpness values are zero, which also avoids dividing by a zero total.
    if (total_sone >= 0.1f) {
        const double dz = static_cast<double>(0.1f);
        // The Aures weights scale by N/ln(0.05N + 1); N = 1 gives about 20.5.
        const double aures_scale = n_total / std::log(0.05 * n_total + 1.0);
        double din_sum = 0.0;
        double aures_sum = 0.0;
        for (std::size_t p = 0; p < kSpecificLoudnessPoints; ++p) {
            const double z = point_bark_[p];
            const double ga = aures_weight_[p] * aures_scale;
            const double value = static_cast<double>(specific[p]);
            din_sum += value * din_weight_[p] * z * dz;
            aures_sum += value * ga * z * dz;
        }
        state.sharpness_din = static_cast<float>(0.11 * din_sum / n_total);
        state.sharpness_aures = static_cast<float>(0.11 * aures_sum / n_total);
    } else {
        state.sharpness_din = 0.0f;
        state.sharpness_aures = 0.0f;
    }
}

// Two-time-constant smoothing of the total.
void ZwickerLoudness::smooth_total(float total_sone, ZwickerChannelState& state) const {
    const double n_total = static_cast<double>(total_sone);
    const double target = std::max(n_total, 0.0);
    auto& smoothed = state.smoothed_loudness;
    // Fast and slow one-pole filters, mixed 0.47 : 0.53.
    smoothed[0] += smoothing_alphas_[0] * (target - smoothed[0]);
    smoothed[1] += smoothing_alphas_[1] * (target - smoothed[1]);
    state.loudness = static_cast<float>(0.47 * smoothed[0] + 0.53 * smoothed[1]);
}

// Excitation and masking patterns.
void ZwickerLoudness::masking_patterns(ZwickerChannelState& state) const {
    const auto& specific = state.specific_loudness;
    for (std::size_t p = 0; p < kSpecificLoudnessPoints; ++p) {
        // Excitation is the level that reproduces each point's specific loudness at its threshold.
        // The mask sits 6 dB below it, floored by the point's minimum excitation.
        state.excitation[p] = static_cast<float>(
            excitation_from_specific_loudness(specific[p], static_cast<double>(ltq_z_[p]), point_core_factor_[p]));
        state.mask[p] = std::max(state.excitation[p] - 6.0f, min_excitation_[p]);
    }
}

float ZwickerLoudness::audibility_at(std::span<const float> power, const ZwickerChannelState& state,
                                     std::size_t k) const {
    const std::size_t n = power.size();
    // A bin beyond the spectrum's end is treated as inaudible.
    if (k >= n) {
        return 0.0f;
    }
    const auto& specific = state.specific_loudness;
    // The level sums the bin with both neighbours; a neighbour past either edge counts as zero.
    const float below = k > 0 ? power[k - 1] : 0.0f;
    const float above = k + 1 < n ? power[k + 1] : 0.0f;
    const float level = level_from_power(below + power[k] + above);
    const ZwickerBinParams& p = bin_params_[k];
    const float excitation = excitation_mapping(level, p);
    float masking;
    // Low-band bins derive their masking from the specific loudness at their point, using their
    // own band threshold and factor.
    if (p.low_band) {
        const double raised = excitation_from_specific_loudness(specific[z_index_[k]],
                                                                static_cast<double>(p.threshold), bin_core_factor_[k]);
        masking = static_cast<float>(std::max(raised - 6.0, static_cast<double>(p.threshold)));
    } else {
        masking = state.mask[z_index_[k]];
    }
    // The margin of the excitation over the higher of mask and bin threshold, in 6 dB units: 3 dB
    // above gives 0.5, and 6 dB or more gives 1.
    const float margin = (excitation - std::max(masking, bin_threshold_[k])) / 6.0f;
    return std::clamp(margin, 0.0f, 1.0f);
}

}  // namespace corvanite
