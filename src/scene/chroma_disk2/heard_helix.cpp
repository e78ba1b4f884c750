/*
 * Weights each ear's constant-Q magnitudes by how audible and how tonal every bin is, then folds
 * the two ears into the scene's helix. update_heard_helix derives the frame's weighting once. Per
 * bin, weigh_bin eases the audibility gates toward the excitation maps on a new item, turns them
 * into an audibility factor, and multiplies by a tonal factor read through the band table. Each
 * bin's audible magnitude splits into a retained and a removed part. The folded retained part
 * eases into the helix while live or is written outright while frozen, and per-ear sums become the
 * report. The caller builds the lookup tables from build_bin_tables and map_bins_to_bands and
 * passes them in as spans.
 */
#include "scene/chroma_disk2/heard_helix.hpp"

#include <algorithm>
#include <cmath>

#include "core/numeric.hpp"
#include "scene/chroma_disk2/percept_frame.hpp"
#include "scene/chroma_disk2/scene_uniforms.hpp"

namespace corvanite {

// The flat bin index k covers every fold position of every octave, so the two counts must multiply
// to the helix length.
static_assert(kFoldBins * kHelixOctaves == kHelixBins);

namespace {

// A magnitude as the helix counts it: negative and non-finite values count 0 (an infinite
// one would turn its bin into NaN for good on the next finite frame: inf - inf).
float magnitude(float x) { return finite_nonneg(x); }

// x^y; the exponent 1 (the controls' defaults, one hop) is x itself, without the call.
float power(float x, float y) { return y == 1.0f ? x : std::pow(x, y); }

// Removed magnitudes of bins 0–431, 432–863 and 864 and up each go to their own register.
constexpr std::size_t kRegisterBins = 432;  // three octaves per residue register
// Beyond 64 hops, 0.55^hops is already far below float precision next to 1, so larger gaps behave
// the same.
constexpr std::uint64_t kMaxHopsAdvanced = 64;

// One ear's running sums over a frame's bins.
struct EarSums {
    float raw = 0.0f;
    float audible = 0.0f;
    float retained = 0.0f;
    std::array<float, 3> registers{};
};

}  // namespace

void map_bins_to_bands(std::span<const float> bin_frequencies_hz, std::span<const float> band_centres_hz,
                       std::span<BinBandPosition> out) {
    const std::size_t count = band_centres_hz.size();
    for (std::size_t k = 0; k < bin_frequencies_hz.size() && k < out.size(); ++k) {
        const float f = bin_frequencies_hz[k];
        // An empty band list maps every bin to band 0, fraction 0.
        if (count == 0) {
            out[k] = {};
            continue;
        }
        // NaN compares false everywhere, so it finds no band at or above it.
        const auto it = std::find_if(band_centres_hz.begin(), band_centres_hz.end(),
                                     [f](float centre) { return centre >= f; });
        if (it == band_centres_hz.end()) {
            out[k] = {static_cast<std::uint32_t>(count - 1), 0.0f};
            continue;
        }
        const auto j = static_cast<std::size_t>(it - band_centres_hz.begin());
        if (j == 0) {
            out[k] = {};
            continue;
        }
        const float lo = band_centres_hz[j - 1];
        const float hi = band_centres_hz[j];
        // For f = 300 Hz between centres 250 and 350 Hz, the fraction is 0.5 at band j - 1.
        const float fraction = lo < hi ? clampf((f - lo) / (hi - lo), 0.0f, 1.0f) : 0.0f;
        out[k] = {static_cast<std::uint32_t>(j - 1), fraction};
    }
}

float band_value_at(BinBandPosition where, std::span<const float> per_band) {
    const std::size_t n = per_band.size();
    // Both indices are clamped, so the last band blends with itself: band 5 of 6 at fraction 0.3
    // reads per_band[5].
    const std::size_t i0 = std::min<std::size_t>(where.band, n - 1);
    const std::size_t i1 = std::min(i0 + 1, n - 1);
    return (1.0f - where.fraction) * per_band[i0] + where.fraction * per_band[i1];
}

float audibility_at(float stft_position, std::span<const float> map) {
    const std::size_t n = map.size();
    if (n == 0) {
        return 0.0f;
    }
    // fmax turns a negative or NaN position into 0.
    const float p = std::fmax(stft_position, 0.0f);
    // saturating_cast keeps a huge or infinite position from overflowing before the clamp to the
    // last entry.
    const std::size_t i0 = std::min(saturating_cast<std::size_t>(std::floor(p)), n - 1);
    const std::size_t i1 = std::min(i0 + 1, n - 1);
    // Position 10.25 blends map[10] and map[11] as 0.75 and 0.25.
    const float w = clampf(p - static_cast<float>(i0), 0.0f, 1.0f);
    return (1.0f - w) * map[i0] + w * map[i1];
}

void build_bin_tables(std::span<const float> bin_frequencies_hz, float sample_rate_hz, std::uint64_t hop,
                      std::span<float> bin_stft_positions, std::span<float> gate_coefficients) {
    // Bin width of the 2048-point spectrum, floored above zero: at 48000 Hz it is 23.4375 Hz, so a
    // 440 Hz bin sits at position 18.77.
    const float bin_width_hz = std::max(sample_rate_hz / 2048.0f, 0x1p-23f);
    const float hop_seconds = static_cast<float>(hop) / std::max(sample_rate_hz, 1.0f);
    for (std::size_t k = 0; k < bin_frequencies_hz.size(); ++k) {
        const float f = bin_frequencies_hz[k];
        bin_stft_positions[k] = f / bin_width_hz;
        // Ten periods, clamped: 100 Hz gives 0.1 s, raised to 0.12 s; 27.5 Hz gives 0.364 s.
        float tau = clampf(10.0f / std::max(f, 1.0f), 0.12f, 0.6f);
        // A NaN time constant falls back to 1 ms, which drives the coefficient close to 1.
        if (std::isnan(tau)) {
            tau = 0.001f;
        }
        // Hop 512 at 48000 Hz is 10.67 ms; with tau 0.12 s the coefficient is 1 - e^-0.0889 ≈
        // 0.085.
        gate_coefficients[k] = 1.0f - std::exp(-hop_seconds / tau);
    }
}

float fold_ears(StereoFold fold, float left, float right) {
    switch (fold) {
        case StereoFold::BetterEar: {
            const float m = std::fmax(left, right);
            return std::isnan(m) ? left : m;
        }
        case StereoFold::Mean:
            return (left + right) / 2.0f;
        // Also the fallback for any other enum value: ears 3 and 4 fold to sqrt(12.5) ≈ 3.54.
        case StereoFold::QuadraticMean:
        default:
            return std::sqrt((left * left + right * right) / 2.0f);
    }
}

namespace {

// What weighs every bin of one frame.
struct HelixWeighting {
    float audibility_weight = 0.0f;  // the audibility amount times its warm-up
    float tonal_weight = 0.0f;       // the tonal gating times its warm-up
    float gamma = 1.0f;
    float half = 1.0f;   // tu_HMS at which the tonal gate passes half
    float slope = 1.0f;
    std::uint64_t hops = 1;
    float helix_coefficient = 0.0f;  // the helix's easing over the hops advanced
    bool tonal_left = false;
    bool tonal_right = false;
    bool move_gates = false;
};

HelixWeighting weighting_of(const Chroma2Params& params, const HeardHelixInput& input, const HelixDiagnostics& diag) {
    HelixWeighting w;
    // The amount is clamped to 0..1 (a NaN amount counts as 0), then scaled by the warm-up, so a
    // model that is still filling weighs less.
    w.audibility_weight = std::min(1.0f, std::fmax(0.0f, params.audibility_amount)) * diag.audibility_warmup;
    w.tonal_weight = std::min(1.0f, std::fmax(0.0f, params.tonal_gating)) * diag.tonality_warmup;
    // Clamped to 1..kMaxHopsAdvanced.
    w.hops = std::min(std::max<std::uint64_t>(input.hops_advanced, 1), kMaxHopsAdvanced);
    // One hop eases the helix 45% of the way; two hops give 1 - 0.3025 ≈ 70%.
    w.helix_coefficient = 1.0f - std::pow(0.55f, static_cast<float>(w.hops));
    w.gamma = clampf(params.audibility_gamma, 0.25f, 4.0f);
    w.half = std::fmax(params.tonal_gate_half_tuhms, 1e-6f);
    w.slope = std::fmax(params.tonal_gate_slope, 0.1f);
    const bool tonal_gate = input.has_tonality && !input.bin_bands.empty();
    w.tonal_left = tonal_gate && !input.tonality_left.empty();
    // The right ear's tonal gate needs two ears as well.
    w.tonal_right = tonal_gate && input.two_ears && !input.tonality_right.empty();
    // The gates move only when an excitation item and a new constant-Q item coincide.
    w.move_gates = input.has_excitation && input.new_cqt_frame;
    return w;
}

float audibility_factor(const HelixWeighting& w, float gate) {
    // Blends between 1 and gate^gamma by the audibility weight: weight 0.5, gate 0.25 and gamma 2
    // give 1 + 0.5 × (0.0625 - 1) ≈ 0.53.
    return clampf(1.0f + w.audibility_weight * (power(clampf(gate, 0.0f, 1.0f), w.gamma) - 1.0f), 0.0f, 1.0f);
}

float tonal_factor(const HelixWeighting& w, BinBandPosition where, std::span<const float> tonality) {
    // With half 0.2 and slope 2, tonality 0.2 gives x = 1 and g = 0.5, while tonality 0.4 gives p
    // = 4 and g = 0.8.
    const float x = std::fmax(band_value_at(where, tonality), 0.0f) / w.half;
    const float p = power(x, w.slope);
    // An infinite tonality passes fully instead of turning the helix into NaN for good.
    const float g = std::isinf(p) ? 1.0f : p / (p + 1.0f);
    // The tonal weight blends the gate value in, so a weight of 0 passes every bin fully.
    return clampf(1.0f + w.tonal_weight * (g - 1.0f), 0.0f, 1.0f);
}

// One ear's magnitudes of one bin: as measured, as heard, as kept by the tonal gate, and
// what the gate removed (the residue).
struct EarMagnitudes {
    float raw = 0.0f;
    float audible = 0.0f;
    float retained = 0.0f;
    float removed = 0.0f;
};

EarMagnitudes ear_magnitudes(float raw, float audibility, float tonal) {
    const float audible = raw * audibility;
    const float retained = audible * tonal;
    // The removed part is what the tonal gate took from the audible magnitude; it is never
    // negative.
    return {raw, audible, retained, std::max(audible - retained, 0.0f)};
}

// Bin k's magnitudes in both ears; a new constant-Q item first moves the bin's gates
// toward the audibility maps.
void weigh_bin(const HelixWeighting& w, const HeardHelixInput& input, std::size_t k, HeardHelixState& state,
               EarMagnitudes& left, EarMagnitudes& right) {
    const float raw_l = magnitude(input.cqt_left[k]);
    // With one ear, the right ear's magnitudes are all zero and its tables are not read.
    const float raw_r = input.two_ears ? magnitude(input.cqt_right[k]) : 0.0f;
    float f_l = 1.0f;
    float f_r = 1.0f;
    // Without excitation, both audibility factors stay 1 and the gates keep their values.
    if (input.has_excitation) {
        if (w.move_gates) {
            const float position = input.bin_stft_positions[k];
            const float target_l = clampf(audibility_at(position, input.audibility_left), 0.0f, 1.0f);
            const float target_r = clampf(audibility_at(position, input.audibility_right), 0.0f, 1.0f);
            const float c = clampf(input.gate_coefficients[k], 0.0f, 1.0f);
            // The per-hop coefficient compounded over the hops: c = 0.085 over 2 hops gives 1 -
            // 0.915^2 ≈ 0.163.
            const float step = 1.0f - power(1.0f - c, static_cast<float>(w.hops));
            state.audibility_gate_left[k] += (target_l - state.audibility_gate_left[k]) * step;
            state.audibility_gate_right[k] += (target_r - state.audibility_gate_right[k]) * step;
        }
        f_l = audibility_factor(w, state.audibility_gate_left[k]);
        f_r = audibility_factor(w, state.audibility_gate_right[k]);
    }
    // A disabled tonal gate passes the bin fully.
    const float tf_l = w.tonal_left ? tonal_factor(w, input.bin_bands[k], input.tonality_left) : 1.0f;
    const float tf_r = w.tonal_right ? tonal_factor(w, input.bin_bands[k], input.tonality_right) : 1.0f;
    left = ear_magnitudes(raw_l, f_l, tf_l);
    right = ear_magnitudes(raw_r, f_r, tf_r);
}

void add_to_ear(EarSums& sums, const EarMagnitudes& m, std::size_t k) {
    sums.raw += m.raw;
    sums.audible += m.audible;
    sums.retained += m.retained;
    // The register index is clamped to 2, so bins past the third register still land in the last
    // one.
    sums.registers[std::min<std::size_t>(k / kRegisterBins, 2)] += m.removed;
}

// Bins beyond the item's: zero while frozen, fading on a new item.
void fade_missing_bins(const HeardHelixInput& input, std::size_t n, HeardHelixState& state) {
    // Covers only bins from n up to the helix's end, which the item did not reach.
    for (std::size_t k = n; k < state.helix.size(); ++k) {
        if (!input.live) {
            state.helix[k] = 0.0f;
        } else if (input.new_cqt_frame) {
            // Fades by 0.9 per new item, so 10 items leave about 0.35.
            state.helix[k] *= 0.9f;
        }
    }
}

// One ear's part of the report.
struct EarReport {
    // References into the report's fields, so report_ear writes them in place.
    float& residue;
    float& share;
    float& audible;
    float& audibility;
    float& tonal_gain;
    std::array<float, 3>& registers;
};

void report_ear(const EarSums& sums, EarReport out) {
    out.residue = std::max(sums.audible - sums.retained, 0.0f);
    // The 1e-9 floors make a silent ear report 0 share and ratios instead of NaN.
    out.share = sums.audible > 1e-9f ? std::min(1.0f, out.residue / sums.audible) : 0.0f;
    out.audible = sums.audible;
    out.audibility = sums.audible / std::max(sums.raw, 1e-9f);
    out.tonal_gain = sums.retained / std::max(sums.audible, 1e-9f);
    out.registers = sums.registers;
}

}  // namespace

HelixDiagnostics update_heard_helix(const Chroma2Params& params, const HeardHelixInput& input,
                                    HeardHelixState& state) {
    HelixDiagnostics diag;
    diag.cqt_sample_index = input.cqt_sample_index;
    // Missing models report a warm-up of 0, which zeroes their weights in weighting_of.
    diag.audibility_warmup = input.has_excitation ? input.audibility_warmup : 0.0f;
    diag.tonality_warmup = input.has_tonality ? input.tonality_warmup : 0.0f;
    const HelixWeighting w = weighting_of(params, input, diag);

    // n is the shortest of the left array, the right array (two ears only), kHelixBins and the
    // helix.
    std::size_t n = input.cqt_left.size();
    if (input.two_ears) {
        n = std::min(n, input.cqt_right.size());
    }
    n = std::min<std::size_t>(n, kHelixBins);
    n = std::min(n, state.helix.size());

    // With one ear the fold is the left value itself.
    const auto fold = [&](float l, float r) { return input.two_ears ? fold_ears(params.stereo_fold, l, r) : l; };
    EarSums left_sums;
    EarSums right_sums;
    for (std::size_t k = 0; k < n; ++k) {
        EarMagnitudes l;
        EarMagnitudes r;
        weigh_bin(w, input, k, state, l, r);
        const float retained_fold = fold(l.retained, r.retained);
        diag.raw_sum += fold(l.raw, r.raw);
        diag.audible_sum += fold(l.audible, r.audible);
        diag.retained_sum += retained_fold;
        diag.residue_sum += fold(l.removed, r.removed);
        add_to_ear(left_sums, l, k);
        add_to_ear(right_sums, r, k);

        float& h = state.helix[k];
        // Frozen frames write the fold outright each frame. Live frames move h only on a new item,
        // by helix_coefficient, and leave repeats to the caller's decay.
        if (!input.live) {
            h = retained_fold;
        } else if (input.new_cqt_frame) {
            h += (retained_fold - h) * w.helix_coefficient;
        }
    }
    fade_missing_bins(input, n, state);

    // The folded residue over the folded audible sum, clamped to 0..1.
    diag.residue_share = diag.audible_sum > 1e-9f ? clampf(diag.residue_sum / diag.audible_sum, 0.0f, 1.0f) : 0.0f;
    report_ear(left_sums, {diag.residue_left, diag.residue_share_left, diag.audible_left, diag.audibility_left,
                           diag.tonal_gain_left, diag.residue_registers_left});
    report_ear(right_sums, {diag.residue_right, diag.residue_share_right, diag.audible_right, diag.audibility_right,
                            diag.tonal_gain_right, diag.residue_registers_right});
    return diag;
}

}  // namespace corvanite
