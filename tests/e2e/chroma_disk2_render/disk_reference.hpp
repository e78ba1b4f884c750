/*
 * Computes the linear RGB of one pixel of the Chroma 2 disk from a 1296-bin helix, nine octaves of
 * 144 bins each, and the scene uniforms. The pixel is mapped to disk coordinates whose unit circle
 * fits the smaller side of the target, and the drive of each octave at the pixel's angle is read.
 * The folded energy of the surrounding bins, smoothed by a Catmull-Rom spline, sets the rim
 * radius. Background, core, disk body, halo, roughness skin, melodic current, onset blooms, rim
 * line and temperature tint are then layered in a fixed order, followed by a clamp and the
 * interval braces on top.
 */
#pragma once
// The Chroma 2 picture in C++, pixel by pixel, written from the definitions of the disk, core,
// halo, rays, rim, the percept layers and their composition. The render tests compare the
// shader's frame with it.

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "e2e/chroma_disk2_render/layers_reference.hpp"
#include "e2e/chroma_disk2_render/palette_reference.hpp"
#include "e2e/chroma_disk2_render/shader_reference.hpp"
#include "scene/chroma_disk2/scene_uniforms.hpp"

namespace corvanite::chroma2_reference {

// Linear RGB of the pixel at `uv` (0 to 1, y upward) of a target of `width` x `height`;
// `grain` is the noise air's grain value there (see layers_reference.hpp). `before_clamp`,
// when given, receives the colour just before the clamp that precedes the braces: up to
// there the picture is affine in the background.
inline V3 disk_pixel(std::span<const float> helix, const SceneUniforms& u, float width, float height, float uv_x,
                     float uv_y, float grain = 0.0f, V3* before_clamp = nullptr) {
    // Saturating map of raw energy into [0, 1); a negative energy or a negative style.z gives 0.
    // For example, raw 0.018 with style.z 38 gives 1 - exp(-0.684), about 0.495.
    auto drive_of = [&](float raw) { return 1.0f - std::exp(-std::max(raw, 0.0f) * std::max(u.style.z, 0.0f)); };
    // Linear interpolation between neighbouring helix bins, so `helix` must hold at least 1296
    // values. Clamping to 1295 keeps both indices in range, and at 1295 both reads hit the same
    // bin.
    auto unfolded = [&](float abs_bin) {
        const float b = std::clamp(abs_bin, 0.0f, 1295.0f);
        const int bin0 = int(std::floor(b));
        const int bin1 = std::min(bin0 + 1, 1295);
        return mixf(helix[bin0], helix[bin1], b - float(bin0));
    };
    // Octave 4 at a quarter turn maps to (4 + 0.25) x 144 = 612.
    auto absolute_bin_for = [](int octave, float angle_t) { return std::min((float(octave) + angle_t) * 144.0f, 1295.0f); };
    // The pitch-class energy of one fold bin, summed over all nine octaves.
    auto fold_bin = [&](int bin) {
        float sum = 0;
        for (int o = 0; o < 9; ++o) sum += helix[std::min(144 * o + bin, 1295)];
        return sum;
    };

    const float r0 = u.geom.x;
    // The base rim radius is kept at least 0.02 beyond the inner radius.
    const float base = std::max(u.geom.y, r0 + 0.02f);
    const float sigma = u.geom.z;
    // A landscape 160x90 target has aspect 1.78 and fit 1, so py spans ±1. A portrait 90x160
    // target has fit 1.78, so px spans ±1 and py spans ±1.78.
    const float aspect = width / std::max(height, 1.0f);
    float px = 2 * uv_x - 1, py = 2 * uv_y - 1;
    px *= aspect;
    const float fit = std::max(1.0f, 1.0f / std::max(aspect, 0.001f));
    px *= fit;
    py *= fit;
    const float angle_t = angle_turns(px, py);
    const float angle_bins = 144.0f * angle_t;
    const float radius = std::sqrt(px * px + py * py);

    // The octave signal.
    std::array<float, 9> octave_drive{};
    float drive_sum = 0, halo_energy = 0;
    // halo_energy weights higher octaves more: octave 8 counts fully and octave 0 counts 1/81.
    for (int o = 0; o < 9; ++o) {
        const float d = drive_of(unfolded(absolute_bin_for(o, angle_t)));
        octave_drive[o] = d;
        drive_sum += d;
        halo_energy += d * sqf(float(o + 1) / 9.0f);
    }
    // The fold geometry.
    const float fold_pos = 144.0f * angle_t;
    // bin0 is the fold bin holding the angle and edge_frac is the position within it. The four
    // neighbouring fold energies feed the spline, with bin -1 wrapped around.
    const int bin0 = int(trunc_mod(std::floor(fold_pos), 144.0f));
    const float edge_frac = fold_pos - std::floor(fold_pos);
    const float e_m1 = fold_bin(wrap_fold_bin_i(bin0 - 1)), e_0 = fold_bin(bin0), e_1 = fold_bin((bin0 + 1) % 144),
                e_2 = fold_bin((bin0 + 2) % 144);
    // Spline overshoot below zero is cut off.
    auto energy_at = [&](float t) { return std::max(catmull_rom_1d(e_m1, e_0, e_1, e_2, t), 0.0f); };

    const float D = drive_of(energy_at(edge_frac));
    const float excursion = pow_nonneg(D, 0.72f);
    // With k > 1, |c|^k pulls the sample toward the bin centre. For c = 0.5 and k = 2, shaped is
    // 0.625, so strongly driven bins get flatter rim plateaus.
    const float c = 2 * edge_frac - 1;
    const float k = 1 + 2.5f * u.style.x * excursion;
    const float shaped = 0.5f + 0.5f * (c > 0 ? 1.0f : c < 0 ? -1.0f : 0.0f) * pow_nonneg(std::abs(c), k);
    const float Ds = drive_of(energy_at(shaped));
    // The rim radius never falls below r0 and never exceeds 0.96.
    const float r1 = std::min(std::max(base + 0.84f * Ds, r0), 0.96f);
    const float w = std::max(r1 - r0, 0.0001f);
    const float outer = 1 - smoothstep_ordered(r1 - sigma, r1 + sigma, radius);
    const float inner = smoothstep_ordered(r0 - sigma, r0 + sigma, radius);
    const float disk_mask = outer * inner;
    const float core_mask = 1 - inner;
    const float ring_t = std::clamp((radius - r0) / w, 0.0f, 1.0f);

    V3 helical{};
    // Octaves stack as bands from the inner radius outward, each as wide as its share of
    // drive_sum. The softness s has a floor of 0.012. When every drive is zero, the helical colour
    // stays black.
    if (drive_sum > 0) {
        V3 colour{};
        float weight = 0, a = 0;
        for (int o = 0; o < 9; ++o) {
            const float share = octave_drive[o] / drive_sum;
            const float s = std::max(u.geom.w * share, 0.012f);
            const float mask = smoothstep_ordered(a - s, a + s, ring_t) *
                               (1 - smoothstep_ordered(a + share - s, a + share + s, ring_t));
            const float strength = 0.1f + 0.9f * std::sqrt(share);
            colour = colour + spectral_palette(unfolded_palette_t(absolute_bin_for(o, angle_t))) * (mask * strength);
            weight += mask * strength;
            a += share;
        }
        if (weight > 0) helical = colour * (1.0f / weight);
    }
    const V3 disk_colour = saturate_color(helical, 1.9f);

    // The core fades from a neutral tone toward the root colour by fusion, and root.z then blends
    // that result again from neutral.
    const float fusion = std::clamp(u.root.y, 0.0f, 1.0f);
    const float presence = std::clamp(u.root.w, 0.0f, 1.0f);
    const V3 root_colour = saturate_color(spectral_palette(unfolded_palette_t(u.root.x)), 1.9f);
    const V3 neutral = saturate_color(spectral_palette(0), 0.30f) * 0.72f;
    const V3 core_colour = mix(neutral, root_colour, fusion);
    const V3 displayed_core = mix(neutral, core_colour, std::clamp(u.root.z, 0.0f, 1.0f));
    const float r0c = std::max(r0, 0.003f);
    const float core_blend = 1 - smoothstep_ordered(0.3f * r0c, r0c, radius);
    const V3 halo_colour = mix(disk_colour, displayed_core, core_blend * presence);

    // At most four rays are used, and rays of near-zero amplitude are skipped. pos wraps ray.x
    // into [0, 144), so -44 becomes 100. The width is floored at 0.3 bins.
    float boost = 0;
    for (std::uint32_t i = 0; i < std::min(count_of(u.counts.z), 4u); ++i) {
        const UniformVec4& ray = u.rays[i];
        if (!(ray.y > 0.0001f)) continue;
        const float pos = (ray.x / 144.0f - std::floor(ray.x / 144.0f)) * 144.0f;
        const float d = wrap_to_nearest_turn(angle_bins - pos);
        boost += ray.y * std::exp(-sqf(d / std::max(ray.z, 0.3f)));
    }
    boost *= u.fx.w;
    // The halo falls off beyond r1 as 1 / (1 + (d / scale)^1.5), where scale widens with H, which
    // is capped at 1.2.
    const float H = std::clamp(halo_energy * (1 + boost), 0.0f, 1.2f);
    const float ray = 1 / (1 + pow_nonneg(std::max(radius - r1, 0.0f) / (0.05f + 0.35f * H), 1.5f));
    const float inner_gate = smoothstep_ordered(r0 - sigma, r0 + 3 * sigma, radius);
    const float e = std::clamp((radius - r0) / std::max(r1 - r0, 0.0001f), 0.0f, 1.0f);
    const float ramp = mixf(1, smootherstep01(e), std::clamp(u.halo_shape.x, 0.0f, 1.0f));
    // Support averages the drives of neighbouring fold bins. halo_shape.y blends toward the
    // geometric mean of D and support, so an isolated lit bin gets a weaker halo.
    const float lower = (drive_of(e_m1) + drive_of(e_0) + drive_of(e_1)) / 3;
    const float upper = (drive_of(e_0) + drive_of(e_1) + drive_of(e_2)) / 3;
    const float support = mixf(lower, upper, edge_frac);
    const float halo_drive = mixf(D, std::sqrt(std::max(D * support, 0.0f)), std::clamp(u.halo_shape.y, 0.0f, 1.0f));
    const float halo = ray * halo_drive * u.style.y * inner_gate * ramp * (1 + 0.5f * boost) * (1 + 0.35f * u.air.z);
    const float rim_line = std::exp(-sqf((radius - r1) / std::max(2.2f * sigma, 0.006f))) * D * 0.75f;
    const float inner_glow = std::exp(-sqf(radius / std::max(1.25f * r0c, 0.03f)) * 1.8f);
    const float body_light = 0.72f + 0.28f * pow_nonneg(1 - ring_t, 0.25f);
    const float body_presence = (0.32f + 0.68f * D) * smootherstep01(drive_sum / 0.003f);
    const float core_light = core_mask > 0.0001f ? (0.32f + 0.68f * u.style.w + 0.08f * inner_glow) *
                                                       (0.80f + 0.40f * fusion) * presence * u.root.z
                                                 : 0.0f;

    // Every layer up to the tint adds to the background or scales it, which keeps the result
    // affine in the background.
    V3 colour = background_color(u, radius, grain);
    colour = colour + displayed_core * (core_mask * core_light);
    colour = colour + disk_colour * (disk_mask * body_light * body_presence);
    colour = colour + halo_colour * (halo * 0.42f);
    colour = colour + disk_colour * (halo * 0.42f * (1 - inner_gate) * 0.15f);
    colour = colour + displayed_core * (inner_glow * 0.55f * presence * u.root.z);

    const RoughnessSkin skin = roughness_skin(u, width, height, radius, angle_t, r1, halo_colour, D);
    colour = colour * (1 - skin.shade) + skin.light;

    const TraceLayer current = melodic_current(u, radius, angle_t, disk_mask, disk_colour);
    const V3 aura_colour = mix(current.color, kWhite, 0.06f);
    colour = colour * (1 - 0.085f * current.shadow);
    // The outline and the current's light lift the colour toward white by a fraction of its
    // distance from white, so a channel at or below 1 never passes 1.
    colour = colour + (kWhite - colour) * aura_colour * (current.outline * 0.58f);
    colour = mix(colour, current.color, std::clamp(0.82f * current.alpha, 0.0f, 0.84f));
    colour = colour + (kWhite - colour) * current.color * (current.alpha * 0.22f);

    // The last argument is the cosine of the pixel's angle, guarded against a zero radius at the
    // centre.
    colour = colour + onset_blooms(u, radius, angle_t, r1, halo_colour, px / std::max(radius, 0.0001f));
    colour = colour + kWhite * (rim_line * 0.10f);

    // A negative T warms the picture and a positive T cools it; T = 0 leaves the tint white. T =
    // -0.4 multiplies by (1.014, 1, 0.976).
    const float T = std::clamp(u.air.w, -1.0f, 1.0f);
    const V3 tint = mix(kWhite, V3{1.035f, 1.0f, 0.940f}, std::max(-T, 0.0f)) *
                    mix(kWhite, V3{0.940f, 1.0f, 1.055f}, std::max(T, 0.0f));
    colour = colour * tint;
    if (before_clamp != nullptr) *before_clamp = colour;
    colour = clamp01(colour);

    const ArcLayer braces = interval_braces(u, radius, angle_t, r1);
    const V3 brace_colour = clamp01(braces.color * tint);
    // Where the anchor matte outweighs the brace alpha, the underlay is knocked out before the
    // brace colour is screened over it.
    const float knockout = std::clamp(braces.anchor_matte * (1 - braces.alpha), 0.0f, 1.0f);
    const V3 underlay = colour * (1 - knockout);
    return underlay + (kWhite - underlay) * brace_colour * braces.alpha;
}

}  // namespace corvanite::chroma2_reference
