// Onset statistics with the bloom and melodic-current triggers, the flux chroma profile
// of a triggering hop, and the launch of onset blooms.

#include "scene/chroma_disk2/onset_blooms.hpp"

#include <algorithm>
#include <cmath>

#include "scene/chroma_disk2/melodic_current.hpp"
#include "scene/chroma_disk2/percept_layers.hpp"

namespace corvanite {

namespace {

constexpr std::array<std::array<float, 3>, 6> kRegisterPalette = {{
    {0.98f, 0.24f, 0.16f},
    {1.00f, 0.59f, 0.12f},
    {0.96f, 0.87f, 0.26f},
    {0.22f, 0.83f, 0.56f},
    {0.12f, 0.63f, 0.97f},
    {0.58f, 0.31f, 0.95f},
}};

float helix_bin_of(float f) { return f > 0.0f ? helix_position_hz(f) : 0.0f; }

}  // namespace

const OnsetFluxSpectrumRecord* find_onset_flux_frame(const HistoryRing<OnsetFluxSpectrumRecord>& ring,
                                                     const OnsetEnvelopeRecord& item) {
    for (const OnsetFluxSpectrumRecord& flux : ring) {
        const std::uint64_t n = flux.fft_size;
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
    const float t = clampf((position - 144.0f) / 1008.0f, 0.0f, 1.0f);
    const float s = t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);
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
    std::uint64_t z = sample_index + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<float>(z >> 40) / 16777215.0f;
}

FluxChromaProfile build_flux_chroma_profile(const OnsetFluxSpectrumRecord* flux, bool two_ears) {
    FluxChromaProfile profile;
    if (!flux) {
        return profile;
    }
    const float rate = flux->stamp.sample_rate_hz;
    const std::size_t n = std::min({flux->left->size(), flux->right->size(), static_cast<std::size_t>(flux->fft_size / 2)});
    if (!std::isnormal(rate) || rate < 0.0f || n < 2) {
        return profile;
    }
    const float delta = rate / static_cast<float>(flux->fft_size);
    std::array<float, kFoldBins> density{};
    std::array<float, kFoldBins> position_sum{};
    std::array<std::array<float, 3>, kFoldBins> rgb{};
    float total = 0.0f;
    float in_range = 0.0f;
    const auto positive = [](float x) { return std::isfinite(x) ? std::fmax(x, 0.0f) : 0.0f; };
    for (std::size_t i = 1; i < n; ++i) {
        float v = positive((*flux->left)[i]);
        if (two_ears) {
            v += positive((*flux->right)[i]);
        }
        if (!(v > 0.0f)) {
            continue;
        }
        total += v;
        const float fi = static_cast<float>(i);
        const float lo = std::fmax((fi - 0.5f) * delta, 0.0f);
        const float hi = (fi + 0.5f) * delta;
        const float clo = std::fmax(lo, 27.5f);
        const float chi = std::fmin(hi, 14080.0f);
        const float coverage =
            clo < chi ? std::fmin(1.0f, std::fmax(0.0f, (chi - clo) / std::fmax(hi - lo, 1e-12f))) : 0.0f;
        const float w = coverage * v;
        if (!(w > 0.0f)) {
            continue;
        }
        const float plo = clampf(helix_bin_of(clo), 0.0f, 1296.0f);
        const float phi = clampf(helix_bin_of(chi), 0.0f, 1296.0f);
        const float pc = clampf(helix_bin_of(std::sqrt(clo * chi)), 0.0f, 1295.0f);
        const float h = std::fmax(std::fabs(phi - plo) / 2.0f, 0.5f) + 0.5f;
        const long j_first = std::max(0L, static_cast<long>(std::floor(pc - h)));
        const long j_last = std::min(1295L, static_cast<long>(std::ceil(pc + h)));
        float a_sum = 0.0f;
        for (long j = j_first; j <= j_last; ++j) {
            a_sum += std::fmax(0.0f, 1.0f - std::fabs(static_cast<float>(j) - pc) / h);
        }
        if (a_sum <= 1e-12f) {
            continue;  // never counted in range
        }
        in_range += w;
        const std::array<float, 3> colour = register_palette_at(pc);
        for (long j = j_first; j <= j_last; ++j) {
            const float a = std::fmax(0.0f, 1.0f - std::fabs(static_cast<float>(j) - pc) / h);
            if (!(a > 0.0f)) {
                continue;
            }
            const float share = w * a / a_sum;
            const std::size_t c = static_cast<std::size_t>(j) % kFoldBins;
            density[c] += share;
            position_sum[c] += static_cast<float>(j) * share;
            for (std::size_t k = 0; k < 3; ++k) {
                rgb[c][k] += share * colour[k];
            }
        }
    }
    if (!(std::isfinite(total) && std::isfinite(in_range) && total > 1e-12f && in_range > 1e-12f)) {
        return profile;
    }
    std::array<float, kFoldBins> sd{};
    std::array<std::array<float, 3>, kFoldBins> srgb{};
    float sum = 0.0f;
    for (std::size_t c = 0; c < kFoldBins; ++c) {
        const std::size_t prev = (c + kFoldBins - 1) % kFoldBins;
        const std::size_t next = (c + 1) % kFoldBins;
        sd[c] = 0.25f * density[prev] + 0.5f * density[c] + 0.25f * density[next];
        for (std::size_t k = 0; k < 3; ++k) {
            srgb[c][k] = 0.25f * rgb[prev][k] + 0.5f * rgb[c][k] + 0.25f * rgb[next][k];
        }
        sum += sd[c];
    }
    const float mean = sum / static_cast<float>(kFoldBins);
    if (!(std::isfinite(mean) && mean > 1e-12f)) {
        return profile;
    }
    for (std::size_t c = 0; c < kFoldBins; ++c) {
        const float dn = std::fmax(sd[c] / mean, 0.0f);
        if (sd[c] > 1e-12f) {
            profile.cells[c] = {srgb[c][0] / sd[c] * dn, srgb[c][1] / sd[c] * dn, srgb[c][2] / sd[c] * dn, dn};
        } else {
            profile.cells[c] = {0.0f, 0.0f, 0.0f, dn};
        }
        profile.mean_positions[c] =
            density[c] > 1e-12f ? clampf(position_sum[c] / density[c], 0.0f, 1295.0f) : static_cast<float>(c);
    }
    profile.in_range_share = std::fmin(1.0f, in_range / total);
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
    const float p = clampf(s * s / (144.0f * q), 1.0f / 144.0f, 1.0f);
    return clampf((1.0f - p) / (143.0f / 144.0f), 0.0f, 1.0f);
}

namespace {

float onset_value_of(const OnsetEnvelopeRecord& item, bool two_ears) {
    const auto value = [](float x) { return std::isnan(x) ? 0.0f : x; };
    const float v = two_ears ? std::fmax(value(item.left), value(item.right)) : value(item.left);
    return std::fmax(v, 0.0f);
}

void launch_bloom(Chroma2Scene& scene, const OnsetEnvelopeRecord& item, bool two_ears, double t, float v,
                  float threshold, float onset_std, const FluxChromaProfile& profile) {
    scene.last_bloom_time = t;
    float& phase = scene.layer_smoothing_state.pulse_phase;
    phase -= 0.4f * std::sin(phase);
    OnsetBloomEvent& bloom = scene.onset_bloom_events[choose_event_slot(scene.onset_bloom_events)];
    bloom.birth_time = t;
    bloom.strength = clampf((v - threshold) / (3.0f * onset_std + 1e-6f), 0.15f, 1.0f);
    bloom.lifetime = clampf(scene.params.onset_bloom_lifetime_s, 0.2f, 1.0f);
    bloom.projection = clampf(scene.params.onset_bloom_projection, 0.25f, 1.5f);
    bloom.caustic_seed = caustic_seed(item.sample_index);
    const float a_l = std::fmax(item.left, 0.0f);
    const float a_r = std::fmax(item.right, 0.0f);
    const float a = a_l + a_r;
    float centroid = item.left_flux_centroid_hz;
    float density = item.left_flux_spread;
    float lr_bias = 0.0f;
    if (two_ears) {
        const bool weighted = a > 1e-9f;
        centroid = weighted ? (item.left_flux_centroid_hz * a_l + item.right_flux_centroid_hz * a_r) / a : 0.0f;
        density = weighted ? (item.left_flux_spread * a_l + item.right_flux_spread * a_r) / a : 0.0f;
        lr_bias = (a_r - a_l) / (a + 1e-6f);
    }
    bloom.participation_density = clampf(density, 0.0f, 1.0f);
    bloom.lr_bias = clampf(lr_bias, -1.0f, 1.0f);
    const float nyquist = std::fmin(std::fmax(item.sample_rate_hz, 0.0f) / 2.0f, 12000.0f);
    bloom.flux_brightness =
        clampf(std::log(std::fmax(centroid, 80.0f) / 80.0f) / std::log(nyquist / 80.0f), 0.0f, 1.0f);
    bloom.profile = profile.cells;
    bloom.coverage = profile.in_range_share;
    bloom.active = true;
}

}  // namespace

void update_onset_layers(Chroma2Scene& scene, const PerceptFrame& frame, PerceptOutputs& out) {
    const ProductHistories& store = *frame.store;
    const Chroma2Params& params = scene.params;

    float clarity = 0.0f;
    if (const auto& ring = store.ring<AnalysisProduct::ModulationStereo>(); !ring.empty()) {
        const ModulationRecord& m = ring.back();
        float c = finite_nonneg(m.left.pulse_clarity);
        if (frame.two_ears) {
            c = std::fmax(c, finite_nonneg(m.right.pulse_clarity));
        }
        clarity = std::fmin(1.0f, c) * std::fmin(1.0f, std::fmax(m.stamp.fill_ratio, 0.0f));
    }
    const float sigma_bloom = clampf(params.onset_threshold_sigma, 1.5f, 5.0f);
    const float sigma_current = clampf(params.attack_trace_threshold_sigma, 1.5f, 5.0f);
    const float assist = clampf(params.attack_trace_recurrence_sensitivity, 0.0f, 4.0f);
    const float sigma_effective = std::fmax(1.5f, sigma_current - clampf(clarity, 0.0f, 1.0f) * assist);
    out.current_pulse_clarity = clarity;
    out.current_sigma = sigma_effective;
    out.last_concentration = 0.0f;
    out.bloom_triggered = false;
    out.current_triggered = false;

    const auto& ring = store.ring<AnalysisProduct::OnsetEnvelopeStereo>();
    const auto& flux_ring = store.ring<AnalysisProduct::OnsetFluxSpectrumStereo>();
    if (!frame.live || ring.empty()) {
        return;
    }
    const std::uint64_t newest = ring.back().sample_index;
    for (const OnsetEnvelopeRecord& item : ring) {
        if (scene.last_onset_sample_index && item.sample_index <= *scene.last_onset_sample_index) {
            continue;
        }
        scene.last_onset_sample_index = item.sample_index;
        const float v = onset_value_of(item, frame.two_ears);
        scene.onset_mean += (v - scene.onset_mean) * 0.05f;
        const float d = v - scene.onset_mean;
        scene.onset_variance += (d * d - scene.onset_variance) * 0.05f;
        const float onset_std = std::sqrt(std::fmax(scene.onset_variance, 0.0f));
        const float theta_bloom = scene.onset_mean + sigma_bloom * onset_std + 1e-6f;
        const float theta_current = scene.onset_mean + sigma_effective * onset_std + 1e-6f;
        const std::uint64_t behind = newest > item.sample_index ? newest - item.sample_index : 0;
        const double t = frame.now - static_cast<double>(behind) / std::fmax(item.sample_rate_hz, 1.0f);
        const bool bloom = t - scene.last_bloom_time > 0.12f && v > theta_bloom;
        const bool current = t - scene.last_current_time > 0.12f && v > theta_current;
        if (!bloom && !current) {
            continue;
        }
        const FluxChromaProfile profile =
            build_flux_chroma_profile(find_onset_flux_frame(flux_ring, item), frame.two_ears);
        const float concentration = profile_concentration(profile);
        if (bloom) {
            launch_bloom(scene, item, frame.two_ears, t, v, theta_bloom, onset_std, profile);
            out.bloom_triggered = true;
        }
        if (current) {
            out.last_concentration = concentration;
            if (run_melodic_current(scene, {t, v, theta_current, onset_std, &profile, concentration})) {
                out.current_triggered = true;
            }
        }
    }
}

}  // namespace corvanite
