// Onset statistics with the bloom and melodic-current triggers, the flux chroma profile
// of a triggering hop, and the launch of onset blooms.

#include "scene/chroma_disk2/onset_blooms.hpp"

#include <algorithm>
#include <cmath>

#include "scene/chroma_disk2/melodic_current.hpp"
#include "scene/chroma_disk2/percept_layers.hpp"

namespace corvanite {

namespace {

// Six colour stops from the lowest register to the highest; register_palette_at blends
// neighbouring entries as its smoothed position runs from 0 to 1.
constexpr std::array<std::array<float, 3>, 6> kRegisterPalette = {{
    {0.98f, 0.24f, 0.16f},
    {1.00f, 0.59f, 0.12f},
    {0.96f, 0.87f, 0.26f},
    {0.22f, 0.83f, 0.56f},
    {0.12f, 0.63f, 0.97f},
    {0.58f, 0.31f, 0.95f},
}};

// Frequencies at or below zero map to bin 0 and never reach the logarithm, which would give minus
// infinity or NaN.
float helix_bin_of(float f) { return f > 0.0f ? helix_position_hz(f) : 0.0f; }

}  // namespace

const OnsetFluxSpectrumRecord* find_onset_flux_frame(const HistoryRing<OnsetFluxSpectrumRecord>& ring,
                                                     const OnsetEnvelopeRecord& item) {
    for (const OnsetFluxSpectrumRecord& flux : ring) {
        const std::uint64_t n = flux.fft_size;
        // Checked before a match is returned, so the caller can dereference both ears:
        // build_flux_chroma_profile reads the first N/2 values of each without testing the
        // pointers again.
        const bool usable = n >= 2 && n % 2 == 0 && flux.left && flux.right && flux.left->size() == n / 2 &&
                            flux.right->size() == n / 2;
        if (flux.stamp.sample_index == item.sample_index && flux.stamp.hop_size == item.hop_size &&
            flux.stamp.sample_rate_hz == item.sample_rate_hz && usable) {
            return &flux;
        }
    }
    return nullptr;
}

std::array<float, 3> register_palette_at(float position) {
    // Positions below bin 144 give the first colour and positions from bin 1152 give the last; the
    // smootherstep lingers near both ends. Example: position 648 gives t = 0.5 and s = 0.5, so
    // scaled = 2.5, i = 2 and f = 0.5, halfway between the third and fourth colours.
    const float t = clampf((position - 144.0f) / 1008.0f, 0.0f, 1.0f);
    const float s = t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);
    // s reaches 1 only at the top end; returning here keeps i + 1 within the six entries below.
    if (s >= 1.0f) {
        return kRegisterPalette[5];
    }
    const float scaled = 5.0f * s;
    const std::size_t i = static_cast<std::size_t>(std::floor(scaled));
    const float f = scaled - static_cast<float>(i);
    std::array<float, 3> c{};
    for (std::size_t k = 0; k < 3; ++k) {
        c[k] = kRegisterPalette[i][k] + f * (kRegisterPalette[i + 1][k] - kRegisterPalette[i][k]);
    }
    return c;
}

float caustic_seed(std::uint64_t sample_index) {
    // Mixes the index so neighbouring hops get unrelated seeds, while the same sample index always
    // yields the same seed.
    std::uint64_t z = sample_index + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<float>(z >> 40) / 16777215.0f;
}

namespace {

// The positive flux accumulated per fold bin, before smoothing.
struct FoldAccumulation {
    // Indexed by fold bin (helix bin modulo kFoldBins), so every octave of a pitch class adds into
    // one cell.
    std::array<float, kFoldBins> density{};
    std::array<float, kFoldBins> position_sum{};  // density-weighted helix positions
    // Colour is summed with the same shares as the density, so dividing by the density later gives
    // a flux-weighted mean colour.
    std::array<std::array<float, 3>, kFoldBins> rgb{};
    float total = 0.0f;     // all positive flux
    float in_range = 0.0f;  // the part that reached the helix
};

// NaN and infinities count as no flux, and negative flux is dropped.
float positive_flux(float x) { return std::isfinite(x) ? std::fmax(x, 0.0f) : 0.0f; }

// Spreads flux `w` of the band clo ... chi Hz (inside the helix's range) as a triangle over
// the helix bins around its centre, folded, in the register palette's colour. False when
// the triangle covers no bin (the flux is then not in range).
bool spread_over_helix(float clo, float chi, float w, FoldAccumulation& acc) {
    // Band edges are clamped to the helix's 1296 bins, nine octaves of 144 from 27.5 Hz up to
    // 14080 Hz. The centre is the geometric mean, midway on the log scale, and is held at 1295 so
    // it stays a valid bin.
    const float plo = clampf(helix_bin_of(clo), 0.0f, 1296.0f);
    const float phi = clampf(helix_bin_of(chi), 0.0f, 1296.0f);
    const float pc = clampf(helix_bin_of(std::sqrt(clo * chi)), 0.0f, 1295.0f);
    // The triangle's half-width is half the band's width in bins, but at least 1, so even a narrow
    // band spreads over two bins. Example: plo = 100 and phi = 101 give h = 1 and pc = 100.5, and
    // bins 100 and 101 each get weight 0.5.
    const float h = std::fmax(std::fabs(phi - plo) / 2.0f, 0.5f) + 0.5f;
    const long j_first = std::max(0L, static_cast<long>(std::floor(pc - h)));
    const long j_last = std::min(1295L, static_cast<long>(std::ceil(pc + h)));
    // The weights are summed first so the shares handed out below add up to w.
    float a_sum = 0.0f;
    for (long j = j_first; j <= j_last; ++j) {
        a_sum += std::fmax(0.0f, 1.0f - std::fabs(static_cast<float>(j) - pc) / h);
    }
    if (a_sum <= 1e-12f) {
        return false;
    }
    acc.in_range += w;
    const std::array<float, 3> colour = register_palette_at(pc);
    for (long j = j_first; j <= j_last; ++j) {
        const float a = std::fmax(0.0f, 1.0f - std::fabs(static_cast<float>(j) - pc) / h);
        if (!(a > 0.0f)) {
            continue;
        }
        const float share = w * a / a_sum;
        // Folding by modulo turns the helix bin into its pitch-class cell, while position_sum
        // keeps the unfolded bin so a cell's mean position still shows the octave.
        const std::size_t c = static_cast<std::size_t>(j) % kFoldBins;
        acc.density[c] += share;
        acc.position_sum[c] += static_cast<float>(j) * share;
        for (std::size_t k = 0; k < 3; ++k) {
            acc.rgb[c][k] += share * colour[k];
        }
    }
    return true;
}

// Every spectrum bin's positive flux (both ears with two ears), the part of its band
// between 27.5 Hz and 14080 Hz spread over the helix.
FoldAccumulation accumulate_flux(const OnsetFluxSpectrumRecord& flux, std::size_t n, float delta, bool two_ears) {
    FoldAccumulation acc;
    // Bin 0 is skipped; each bin i covers (i - 0.5) ... (i + 0.5) times the bin width delta.
    for (std::size_t i = 1; i < n; ++i) {
        float v = positive_flux((*flux.left)[i]);
        if (two_ears) {
            v += positive_flux((*flux.right)[i]);
        }
        if (!(v > 0.0f)) {
            continue;
        }
        // total gathers every positive bin, including flux outside the helix range, so in_range /
        // total later tells how much of the onset the profile saw.
        acc.total += v;
        const float fi = static_cast<float>(i);
        const float lo = std::fmax((fi - 0.5f) * delta, 0.0f);
        const float hi = (fi + 0.5f) * delta;
        const float clo = std::fmax(lo, 27.5f);
        const float chi = std::fmin(hi, 14080.0f);
        // Only the fraction of the band inside 27.5 ... 14080 Hz is spread. Example: 48 kHz with N
        // = 2048 gives delta = 23.4375 Hz; bin 1 spans 11.72 ... 35.16 Hz, and the part from 27.5
        // Hz up gives a coverage of about 0.33.
        const float coverage =
            clo < chi ? std::fmin(1.0f, std::fmax(0.0f, (chi - clo) / std::fmax(hi - lo, 1e-12f))) : 0.0f;
        const float w = coverage * v;
        if (w > 0.0f) {
            spread_over_helix(clo, chi, w, acc);
        }
    }
    return acc;
}

// The density and colour smoothed (1/4, 1/2, 1/4) around the fold circle.
struct SmoothedFold {
    std::array<float, kFoldBins> density{};
    std::array<std::array<float, 3>, kFoldBins> rgb{};
    float mean = 0.0f;
};

SmoothedFold smooth_around_fold(const FoldAccumulation& acc) {
    SmoothedFold s;
    float sum = 0.0f;
    for (std::size_t c = 0; c < kFoldBins; ++c) {
        // Neighbours wrap around the circle, so cell 0 blends with the last cell. The weights sum
        // to 1, so smoothing keeps the total density, and the mean equals the in-range flux over
        // kFoldBins.
        const std::size_t prev = (c + kFoldBins - 1) % kFoldBins;
        const std::size_t next = (c + 1) % kFoldBins;
        s.density[c] = 0.25f * acc.density[prev] + 0.5f * acc.density[c] + 0.25f * acc.density[next];
        for (std::size_t k = 0; k < 3; ++k) {
            s.rgb[c][k] = 0.25f * acc.rgb[prev][k] + 0.5f * acc.rgb[c][k] + 0.25f * acc.rgb[next][k];
        }
        sum += s.density[c];
    }
    s.mean = sum / static_cast<float>(kFoldBins);
    return s;
}

}  // namespace

FluxChromaProfile build_flux_chroma_profile(const OnsetFluxSpectrumRecord* flux, bool two_ears) {
    FluxChromaProfile profile;
    // Without a matching flux item the profile stays all zero, which profile_concentration turns
    // into 0.
    if (!flux) {
        return profile;
    }
    const float rate = flux->stamp.sample_rate_hz;
    // n is the smallest of the three lengths, so no read goes past the end of either ear.
    const std::size_t n = std::min({flux->left->size(), flux->right->size(), static_cast<std::size_t>(flux->fft_size / 2)});
    // Rejects a zero, negative, NaN, infinite or subnormal rate, since the rate sets the bin width
    // rate / N.
    if (!std::isnormal(rate) || rate < 0.0f || n < 2) {
        return profile;
    }
    const FoldAccumulation acc = accumulate_flux(*flux, n, rate / static_cast<float>(flux->fft_size), two_ears);
    // A hop with no positive flux, or none inside the helix range, gives the zero profile instead
    // of dividing by zero below.
    if (!(std::isfinite(acc.total) && std::isfinite(acc.in_range) && acc.total > 1e-12f && acc.in_range > 1e-12f)) {
        return profile;
    }
    const SmoothedFold s = smooth_around_fold(acc);
    if (!(std::isfinite(s.mean) && s.mean > 1e-12f)) {
        return profile;
    }
    for (std::size_t c = 0; c < kFoldBins; ++c) {
        const float sd = s.density[c];
        // Dividing by the mean makes the densities average 1 over the cells, whatever the onset's
        // loudness.
        const float dn = std::fmax(sd / s.mean, 0.0f);
        if (sd > 1e-12f) {
            // rgb / sd is the cell's density-weighted mean colour; multiplying by dn premultiplies
            // it, so faint cells carry little colour.
            profile.cells[c] = {s.rgb[c][0] / sd * dn, s.rgb[c][1] / sd * dn, s.rgb[c][2] / sd * dn, dn};
        } else {
            profile.cells[c] = {0.0f, 0.0f, 0.0f, dn};
        }
        // The unsmoothed density is used so the position reflects only flux that landed in this
        // cell; an empty cell falls back to its own index, the lowest octave.
        profile.mean_positions[c] = acc.density[c] > 1e-12f
                                        ? clampf(acc.position_sum[c] / acc.density[c], 0.0f, 1295.0f)
                                        : static_cast<float>(c);
    }
    // fmin keeps rounding from pushing the ratio past 1.
    profile.in_range_share = std::fmin(1.0f, acc.in_range / acc.total);
    return profile;
}

float profile_concentration(const FluxChromaProfile& profile) {
    float s = 0.0f;
    float q = 0.0f;
    for (const auto& cell : profile.cells) {
        const float d = finite_nonneg(cell[3]);
        s += d;
        q += d * d;
    }
    if (!(s > 1e-9f && q > 1e-9f)) {
        return 0.0f;
    }
    // s^2 / q counts how many cells effectively carry density: 144 for a flat profile, 1 for a
    // single cell. Scaling by 144 and rescaling maps that onto 1 ... 0. Example: two equal cells
    // give p = 2/144 and a concentration of 142/143, about 0.993.
    const float p = clampf(s * s / (144.0f * q), 1.0f / 144.0f, 1.0f);
    return clampf((1.0f - p) / (143.0f / 144.0f), 0.0f, 1.0f);
}

float onset_std(const OnsetScanState& scan) { return std::sqrt(std::fmax(scan.onset_variance, 0.0f)); }

float onset_threshold(const OnsetScanState& scan, float sigma) { return scan.onset_mean + sigma * onset_std(scan) + 1e-6f; }

float bloom_sigma(const Chroma2Params& params) {
    return clampf(params.onset_threshold_sigma, kOnsetSigmaMin, kOnsetSigmaMax);
}

float current_sigma(const Chroma2Params& params, float pulse_clarity) {
    const float sigma = clampf(params.attack_trace_threshold_sigma, kOnsetSigmaMin, kOnsetSigmaMax);
    const float assist = clampf(params.attack_trace_recurrence_sensitivity, 0.0f, 4.0f);
    // Example: sigma 3, assist 1.5 and clarity 0.8 give 3 - 1.2 = 1.8, unless that falls under
    // kOnsetSigmaMin. A clear pulse lowers only the current's threshold, never the bloom's.
    return std::fmax(kOnsetSigmaMin, sigma - clampf(pulse_clarity, 0.0f, 1.0f) * assist);
}

namespace {

float onset_value_of(const OnsetEnvelopeRecord& item, bool two_ears) {
    // A NaN ear counts 0, the louder ear wins when two ears are used, and the result is never
    // negative.
    const auto value = [](float x) { return std::isnan(x) ? 0.0f : x; };
    const float v = two_ears ? std::fmax(value(item.left), value(item.right)) : value(item.left);
    return std::fmax(v, 0.0f);
}

// The pulse clarity that assists the current's trigger: the clearer ear, at most 1, times
// the modulation item's warm-up; 0 without an item.
float current_pulse_clarity(const ProductHistories& store, bool two_ears) {
    const auto& ring = store.ring<AnalysisProduct::ModulationStereo>();
    if (ring.empty()) {
        return 0.0f;
    }
    const ModulationRecord& m = ring.back();
    float c = finite_nonneg(m.left.pulse_clarity);
    if (two_ears) {
        c = std::fmax(c, finite_nonneg(m.right.pulse_clarity));
    }
    // The fill ratio, clamped to 0 ... 1, scales the clarity, so an item that is still filling
    // assists less.
    return std::fmin(1.0f, c) * std::fmin(1.0f, std::fmax(m.stamp.fill_ratio, 0.0f));
}

// The flux centroid, spread and ear balance of a bloom's item, weighted by each ear's onset.
struct FluxTraits {
    float centroid_hz = 0.0f;
    float density = 0.0f;
    float lr_bias = 0.0f;
};

FluxTraits flux_traits_of(const OnsetEnvelopeRecord& item, bool two_ears) {
    if (!two_ears) {
        return {item.left_flux_centroid_hz, item.left_flux_spread, 0.0f};
    }
    // Each ear is weighted by its positive onset value, and when both are zero the centroid and
    // spread are 0. Example: left 1 and right 3 give an lr_bias of about 0.5, towards the right.
    const float a_l = std::fmax(item.left, 0.0f);
    const float a_r = std::fmax(item.right, 0.0f);
    const float a = a_l + a_r;
    const bool weighted = a > 1e-9f;
    return {weighted ? (item.left_flux_centroid_hz * a_l + item.right_flux_centroid_hz * a_r) / a : 0.0f,
            weighted ? (item.left_flux_spread * a_l + item.right_flux_spread * a_r) / a : 0.0f,
            (a_r - a_l) / (a + 1e-6f)};
}

// What the scan found for one item that fires the bloom's trigger.
struct BloomTrigger {
    double time = 0.0;
    float onset_value = 0.0f;
    float threshold = 0.0f;
    float onset_std = 0.0f;
};

void launch_bloom(const Chroma2Params& params, const OnsetEnvelopeRecord& item, bool two_ears,
                  const BloomTrigger& trigger, const FluxChromaProfile& profile, OnsetBloomState& blooms,
                  PulseBreathingState& pulse) {
    blooms.last_bloom_time = trigger.time;
    // x - 0.4 sin x moves the phase toward the nearest multiple of 2 pi and away from pi, so each
    // bloom pulls the breathing toward phase 0.
    pulse.pulse_phase -= 0.4f * std::sin(pulse.pulse_phase);
    // Reuses an inactive slot, or else overwrites the oldest bloom.
    OnsetBloomEvent& bloom = blooms.onset_bloom_events[choose_event_slot(blooms.onset_bloom_events)];
    bloom.birth_time = trigger.time;
    // The strength is how far the value cleared the threshold, in units of three deviations, kept
    // within 0.15 ... 1. Example: 0.3 above the threshold with a deviation of 0.2 gives 0.3 / 0.6
    // = 0.5.
    bloom.strength =
        clampf((trigger.onset_value - trigger.threshold) / (3.0f * trigger.onset_std + 1e-6f), 0.15f, 1.0f);
    bloom.lifetime = clampf(params.onset_bloom_lifetime_s, 0.2f, 1.0f);
    bloom.projection = clampf(params.onset_bloom_projection, 0.25f, 1.5f);
    bloom.caustic_seed = caustic_seed(item.sample_index);
    const FluxTraits traits = flux_traits_of(item, two_ears);
    bloom.participation_density = clampf(traits.density, 0.0f, 1.0f);
    bloom.lr_bias = clampf(traits.lr_bias, -1.0f, 1.0f);
    // Brightness runs on a log scale from 80 Hz to half the sample rate, capped at 12 kHz.
    // Example: at 48 kHz the top is 12000 Hz, and a centroid near 980 Hz gives log(12.25) /
    // log(150), about 0.5.
    const float nyquist = std::fmin(std::fmax(item.sample_rate_hz, 0.0f) / 2.0f, 12000.0f);
    bloom.flux_brightness =
        clampf(std::log(std::fmax(traits.centroid_hz, 80.0f) / 80.0f) / std::log(nyquist / 80.0f), 0.0f, 1.0f);
    // The std::array is assigned by value, so the bloom keeps this profile even after later onsets
    // build new ones.
    bloom.profile = profile.cells;
    bloom.coverage = profile.in_range_share;
    bloom.active = true;
}

// Takes one onset value into the running mean and variance.
void take_onset_value(OnsetScanState& scan, float v) {
    // Exponential moving averages with factor 0.05, a memory of about 20 items; the variance uses
    // the deviation from the already updated mean.
    scan.onset_mean += (v - scan.onset_mean) * 0.05f;
    const float d = v - scan.onset_mean;
    scan.onset_variance += (d * d - scan.onset_variance) * 0.05f;
}

}  // namespace

void update_onset_layers(const Chroma2Params& params, const PerceptFrame& frame, OnsetScanState& scan,
                         OnsetBloomState& blooms, MelodicCurrentState& current, PulseBreathingState& pulse,
                         OnsetScanOutput& out) {
    const ProductHistories& store = *frame.store;
    const float clarity = current_pulse_clarity(store, frame.two_ears);
    const float sigma_bloom = bloom_sigma(params);
    const float sigma_current = current_sigma(params, clarity);
    // The output is reset every frame, so the trigger flags describe only this frame's items. The
    // clarity and sigma are published even when the scan is skipped.
    out = OnsetScanOutput{.current_pulse_clarity = clarity, .current_sigma = sigma_current};

    const auto& ring = store.ring<AnalysisProduct::OnsetEnvelopeStereo>();
    const auto& flux_ring = store.ring<AnalysisProduct::OnsetFluxSpectrumStereo>();
    if (!frame.live || ring.empty()) {
        return;
    }
    const std::uint64_t newest = ring.back().sample_index;
    for (const OnsetEnvelopeRecord& item : ring) {
        // Items taken in an earlier frame are skipped, so each hop enters the statistics once even
        // though the ring still holds old items.
        if (scan.last_onset_sample_index && item.sample_index <= *scan.last_onset_sample_index) {
            continue;
        }
        scan.last_onset_sample_index = item.sample_index;
        const float v = onset_value_of(item, frame.two_ears);
        // The value enters the statistics before the thresholds are computed, so each threshold
        // already includes the item it judges.
        take_onset_value(scan, v);
        const float std_dev = onset_std(scan);
        const float theta_bloom = onset_threshold(scan, sigma_bloom);
        const float theta_current = onset_threshold(scan, sigma_current);
        const std::uint64_t behind = newest > item.sample_index ? newest - item.sample_index : 0;
        // The newest item is dated at the frame's clock, and older ones earlier by their sample
        // distance. Example: an item 4800 samples behind at 48 kHz is dated now - 0.1 s.
        const double t = frame.now - static_cast<double>(behind) / std::fmax(item.sample_rate_hz, 1.0f);
        // Each trigger has its own 0.12 s refractory time from its own last firing, so a bloom
        // never blocks the current and the current never blocks a bloom.
        const bool bloom = t - blooms.last_bloom_time > 0.12f && v > theta_bloom;
        const bool fires_current = t - current.last_current_time > 0.12f && v > theta_current;
        if (!bloom && !fires_current) {
            continue;
        }
        // The profile is built only for items that fire a trigger, and both triggers share it.
        const FluxChromaProfile profile =
            build_flux_chroma_profile(find_onset_flux_frame(flux_ring, item), frame.two_ears);
        const float concentration = profile_concentration(profile);
        if (bloom) {
            launch_bloom(params, item, frame.two_ears, {t, v, theta_bloom, std_dev}, profile, blooms, pulse);
            out.bloom_triggered = true;
        }
        if (fires_current) {
            out.last_concentration = concentration;
            // The trigger carries the address of this iteration's local profile, so it is valid
            // only during the call. last_concentration is set even when the current rejects the
            // item.
            if (run_melodic_current(params, current, {t, v, theta_current, std_dev, &profile, concentration})) {
                out.current_triggered = true;
            }
        }
    }
}

}  // namespace corvanite
