// Presentation of the onset blooms and the melodic current's events: retirement, the
// envelopes from each event's age, and the dense packing into the uniform arrays with each
// glint placed on the rim the shader draws.

#include <algorithm>
#include <cmath>

#include "core/contract.hpp"
#include "scene/chroma_disk2/percept_layers.hpp"

namespace corvanite {

namespace {

// The rim as the shader computes it, for the glints of the current.
struct RimGeometry {
    float inner = 0.0f;  // r0
    float base = 0.0f;
    float peak = 0.0f;
    float gain = 0.0f;
};

float catmull_rom(float p0, float p1, float p2, float p3, float t) {
    t = clampf(t, 0.0f, 1.0f);
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * t * t * t);
}

UniformVec4 glint_point(std::span<const float> helix, const RimGeometry& rim, float b, float weight_in) {
    const UniformVec4 none{0.0f, 0.0f, 0.0f, b};
    if (!std::isfinite(b) || helix.size() < kHelixBins) {
        return none;
    }
    const auto at = [&](std::size_t i) { return finite_nonneg(helix[i]); };
    const float folded = clampf(b, 0.0f, 1295.0f) / 144.0f;
    const float phi = folded - std::floor(folded);
    const std::size_t octave = std::min<std::size_t>(static_cast<std::size_t>(folded), kHelixOctaves - 1);

    std::array<float, kHelixOctaves> drive{};
    float drive_sum = 0.0f;
    for (std::size_t o = 0; o < kHelixOctaves; ++o) {
        const float p = std::fmin((static_cast<float>(o) + phi) * 144.0f, 1295.0f);
        const std::size_t b0 = static_cast<std::size_t>(p);
        const std::size_t b1 = std::min<std::size_t>(b0 + 1, 1295);
        const float h = at(b0) + (at(b1) - at(b0)) * (p - static_cast<float>(b0));
        drive[o] = 1.0f - std::exp(-h * rim.gain);
        drive_sum += drive[o];
    }
    if (drive_sum <= 1e-9f) {
        return none;
    }

    const float fold_pos = phi * 144.0f;
    const long bin0 = static_cast<long>(std::floor(fold_pos));
    const float t = fold_pos - static_cast<float>(bin0);
    const auto fold_energy = [&](long bin) {
        const std::size_t c = static_cast<std::size_t>(((bin % 144) + 144) % 144);
        float e = 0.0f;
        for (std::size_t o = 0; o < kHelixOctaves; ++o) {
            e += at(c + kFoldBins * o);
        }
        return e;
    };
    const float e_m1 = fold_energy(bin0 - 1);
    const float e_0 = fold_energy(bin0);
    const float e_1 = fold_energy(bin0 + 1);
    const float e_2 = fold_energy(bin0 + 2);
    const auto energy_at = [&](float x) { return std::fmax(catmull_rom(e_m1, e_0, e_1, e_2, x), 0.0f); };
    const float total_drive = 1.0f - std::exp(-energy_at(t) * rim.gain);
    const float excursion = std::pow(total_drive, 0.72f);
    const float exponent = 1.0f + 2.5f * rim.peak * excursion;
    const float c = 2.0f * t - 1.0f;
    const float sign = c > 0.0f ? 1.0f : (c < 0.0f ? -1.0f : 0.0f);
    const float shaped_t = clampf(0.5f + 0.5f * sign * std::pow(std::fabs(c), exponent), 0.0f, 1.0f);
    const float shaped_drive = 1.0f - std::exp(-energy_at(shaped_t) * rim.gain);
    const float r1 = clampf(std::fmax(rim.base, rim.inner + 0.02f) + 0.84f * shaped_drive, rim.inner, 0.96f);

    float below = 0.0f;
    for (std::size_t o = 0; o < octave; ++o) {
        below += drive[o];
    }
    const float own = drive[octave];
    const float radial = clampf((below + 0.5f * own) / drive_sum, 0.0f, 1.0f);
    const float radius = rim.inner + (r1 - rim.inner) * radial;
    const float theta = kTwoPi * phi + kTwoPi / 4.0f;
    const float weight = weight_in * std::sqrt(own / drive_sum) * smootherstep01(std::fmin(1.0f, drive_sum / 0.003f));
    return {radius * std::cos(theta), radius * std::sin(theta), weight, b};
}

void present_blooms(Chroma2Scene& scene, double now, PerceptOutputs& out) {
    out.onset_blooms.fill(UniformVec4{});
    out.onset_bloom_traits.fill(UniformVec4{});
    out.onset_profiles.fill(UniformVec4{});
    std::uint32_t n = 0;
    for (OnsetBloomEvent& bloom : scene.onset_bloom_events) {
        if (!bloom.active) {
            continue;
        }
        const float age = static_cast<float>(now - bloom.birth_time);
        const float lifetime = clampf(bloom.lifetime, 0.2f, 1.0f);
        if (age < 0.0f || age >= lifetime) {
            bloom.active = false;
            continue;
        }
        const float u = clampf(age / lifetime, 0.0f, 1.0f);
        const float a = clampf(bloom.strength, 0.0f, 1.0f);
        const float p = clampf(bloom.projection, 0.25f, 1.5f);
        const float attack = 1.0f - std::exp(-age / 0.018f);
        const float reach = p * (0.18f + 0.08f * a) * (1.0f - std::pow(1.0f - u, 1.6f)) + 0.035f;
        const float opacity = std::pow(1.0f - u, 2.6f) * attack * a;
        out.onset_blooms[n] = {reach, opacity, u, clampf(bloom.caustic_seed, 0.0f, 1.0f)};
        out.onset_bloom_traits[n] = {clampf(bloom.flux_brightness, 0.0f, 1.0f),
                                     clampf(bloom.participation_density, 0.0f, 1.0f),
                                     clampf(bloom.lr_bias, -1.0f, 1.0f), clampf(bloom.coverage, 0.0f, 1.0f)};
        for (std::size_t c = 0; c < kFoldBins; ++c) {
            const auto& cell = bloom.profile[c];
            out.onset_profiles[n * kFoldBins + c] = {cell[0], cell[1], cell[2], cell[3]};
        }
        ++n;
    }
    out.bloom_count = n;
}

void present_traces(Chroma2Scene& scene, double now, const RimGeometry& rim, PerceptOutputs& out) {
    out.attack_traces.fill(UniformVec4{});
    out.attack_glints.fill(UniformVec4{});
    const auto lifetime_of = [](const AttackTraceEvent& e) { return clampf(e.lifetime, 0.35f, 1.5f); };
    std::array<std::size_t, kAttackTraceSlots> order{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < kAttackTraceSlots; ++i) {
        AttackTraceEvent& e = scene.attack_trace_events[i];
        if (!e.active) {
            continue;
        }
        const float age = static_cast<float>(now - e.birth_time);
        if (age < 0.0f || age >= lifetime_of(e)) {
            e.active = false;
            continue;
        }
        order[count++] = i;
    }
    std::stable_sort(order.begin(), order.begin() + count, [&](std::size_t a, std::size_t b) {
        return scene.attack_trace_events[a].birth_time < scene.attack_trace_events[b].birth_time;
    });
    for (std::size_t j = 0; j < count; ++j) {
        const AttackTraceEvent& e = scene.attack_trace_events[order[j]];
        float s = -1.0f;
        float g = -1.0f;
        if (j > 0 && e.link_gap >= 0.0f) {
            const float diff = static_cast<float>(e.birth_time - scene.attack_trace_events[order[j - 1]].birth_time);
            if (std::fabs(diff - e.link_gap) <= 0.001f) {
                s = e.link_strength;
                g = diff;
            }
        }
        const float age = static_cast<float>(now - e.birth_time);
        const float lifetime = lifetime_of(e);
        contract(age >= 0.0f && age < lifetime, "active attack trace must have a live presentation envelope");
        const float u = age / lifetime;
        const float envelope = std::pow(1.0f - clampf(u, 0.0f, 1.0f), 1.35f) * (1.0f - std::exp(-age / 0.02f)) *
                               clampf(e.strength, 0.0f, 1.0f);
        const float opacity = envelope * std::sqrt(clampf(e.concentration, 0.0f, 1.0f));
        const float z = std::isfinite(s) ? clampf(s, -1.0f, 1.0f) : -1.0f;
        const float w = s >= 0.0f && g > 0.0f ? age / clampf(0.7f * g, 0.12f, 0.24f) : -1.0f;
        out.attack_traces[j] = {opacity, age, z, w};
        const std::size_t glints = std::min<std::uint64_t>(e.glint_count, kGlintsPerTrace);
        for (std::size_t k = 0; k < glints; ++k) {
            out.attack_glints[kGlintsPerTrace * j + k] =
                glint_point(scene.helix, rim, e.glints[k].position, e.glints[k].strength);
        }
    }
    out.trace_count = static_cast<std::uint32_t>(count);
}

}  // namespace

void present_events(Chroma2Scene& scene, const PerceptFrame& frame, PerceptOutputs& out) {
    present_blooms(scene, frame.now, out);
    const RimGeometry rim{clampf(scene.params.inner_radius, 0.0f, 0.45f), clampf(scene.params.base_radius, 0.04f, 0.6f),
                          clampf(scene.params.peak_narrowing, 0.0f, 4.0f), out.effective_gain};
    present_traces(scene, frame.now, rim, out);
}

void update_percept_layers(Chroma2Scene& scene, const PerceptFrame& frame, const HelixDiagnostics& helix,
                           PerceptOutputs& out) {
    update_onset_layers(scene, frame, out);
    update_exposure(scene, frame, out);
    update_root_core(scene, frame, out);
    update_noise_air(scene, frame, helix, out);
    update_roughness_tremor(scene, frame, out);
    update_sharpness_temperature(scene, frame, out);
    update_pulse_breathing(scene, frame, out);
    update_interval_braces(scene, frame, out);
    update_pitch_rays(scene, frame, out);
    present_events(scene, frame, out);
}

}  // namespace corvanite
