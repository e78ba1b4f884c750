/*
 * Computes in double precision the linear colour the Chroma scene should show at one point, from a
 * fold row, a constant-Q row and the scene's parameters. The functions are pure and share no
 * state. chroma_pixel centres and aspect-corrects the point, finds the two fold bins either side
 * of its angle, and shapes the ring's outer edge from their drives. It then splits the ring
 * radially into octave bands coloured through palette_curve_t and spectral_palette, and adds core,
 * halo, rim and bloom over the background. fold must be non-empty, and cqt must hold whole octaves
 * of fold.size() bins, at most 16.
 */
#pragma once
// The Chroma scene's picture in C++, pixel by pixel, written from the definitions of its
// fold sampling, octave bands, palette, halo, rim, core and background (double precision).

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "scene/chroma_disk/chroma_disk_params.hpp"

namespace corvanite::chroma_reference {

using Rgb = std::array<double, 3>;

inline double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
inline double fract(double x) { return x - std::floor(x); }
inline double mix(double a, double b, double t) { return a + (b - a) * t; }
inline Rgb mix(const Rgb& a, const Rgb& b, double t) {
    return {mix(a[0], b[0], t), mix(a[1], b[1], t), mix(a[2], b[2], t)};
}
// Maps a magnitude into 0..1; negative raw or gain gives 0. Example: raw 0.5 with gain 2 gives 1 -
// e^-1 ≈ 0.632.
inline double drive(double raw, double gain) { return 1.0 - std::exp(-std::max(raw, 0.0) * std::max(gain, 0.0)); }

inline Rgb spectral_palette(double t) {
    static constexpr std::array<Rgb, 6> stops = {Rgb{0.97, 0.22, 0.18}, Rgb{1.00, 0.58, 0.13}, Rgb{0.94, 0.86, 0.24},
                                                 Rgb{0.20, 0.83, 0.54}, Rgb{0.14, 0.63, 0.98}, Rgb{0.57, 0.28, 0.96}};
    const double x = std::clamp(t, 0.0, 1.0);
    // Five segments of width 0.2 join the six stops. The min keeps t = 1 on the last segment,
    // since int(1 / 0.2) = 5 would read stops[6]. Example: t = 0.5 gives segment 2 at fraction
    // 0.5.
    const int segment = std::min(int(x / 0.2), 4);
    return mix(stops[segment], stops[segment + 1], (x - 0.2 * segment) / 0.2);
}

inline Rgb saturate_color(const Rgb& c, double k) {
    const double luma = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    // Scales each channel's distance from the Rec. 709 luma by k, without clamping. With k = 2 a
    // channel can leave 0..1.
    return {luma + (c[0] - luma) * k, luma + (c[1] - luma) * k, luma + (c[2] - luma) * k};
}

inline double palette_curve_t(double t, double curve, int total, int fold) {
    t = std::clamp(t, 0.0, 1.0);
    const int octaves = total / fold;
    // With one bin or at most two octaves there is no middle span to remap, so t passes through.
    if (total <= 1 || octaves <= 2) return t;
    // start is the t of octave 0's last bin and end is the t of the last octave's first bin. With
    // 1296 bins of 144, start = 143/1295 ≈ 0.110 and end = 1152/1295 ≈ 0.890.
    const double start = double(fold - 1) / double(total - 1);
    const double end = double((octaves - 1) * fold) / double(total - 1);
    if (t <= start) return 0.0;
    if (t >= end) return 1.0;
    const double m = (t - start) / std::max(end - start, 1e-6);
    const double a = std::clamp(curve, 0.0, 2.0);
    const double s = m * m * (3 - 2 * m);
    // curve 0 keeps m linear, 1 gives smoothstep and 2 gives smootherstep, blending linearly in
    // between.
    if (a <= 1) return mix(m, s, a);
    return mix(s, m * m * m * (m * (6 * m - 15) + 10), a - 1);
}

// The background at point (px, py) and radius r.
inline Rgb background(double px, double py, double r) {
    const Rgb lo{0.012, 0.016, 0.040}, hi{0.030, 0.018, 0.082}, vignette{0.020, 0.034, 0.058},
        glow{0.015, 0.018, 0.030};
    const double v = 1.0 - smoothstep(0.35, 1.30, r);
    Rgb out = mix(lo, hi, std::clamp(0.7 * r + 0.12, 0.0, 1.0));
    for (int k = 0; k < 3; ++k) out[k] += vignette[k] * 0.38 * v * v + glow[k] * std::exp(-2.4 * (px * px + py * py));
    return out;
}

// Linear RGB at `uv` (0 to 1, y upward) of a `width` x `height` target, from the newest fold
// and constant-Q rows (mono values) and the controls as the GPU receives them.
inline Rgb chroma_pixel(std::span<const float> fold, std::span<const float> cqt, const ChromaDiskParams& p,
                        double fold_average_drive, double width, double height, double uv_x, double uv_y) {
    const int F = int(fold.size()), T = int(cqt.size());
    const double gain = p.disk_gain;
    // x is scaled by width/height, so circles stay round. The height floor of 1 avoids division by
    // zero.
    const double px = (uv_x * 2 - 1) * (width / std::max(height, 1.0));
    const double py = uv_y * 2 - 1;
    const double R = std::sqrt(px * px + py * py);
    // Subtracting π/2 puts 0 at twelve o'clock, with the angle growing counterclockwise. Adding 1
    // before fract wraps negative angles into 0..1.
    const double angle_t = fract((std::atan2(py, px) - 3.14159265359 / 2) / 6.28318530718 + 1);
    const double position = angle_t * F + 0.5;
    // The +0.5 and -0.5 cancel, leaving w = angle_t·F wrapped. Example: F = 144 and angle_t = 0.25
    // give w = 36, bin0 36, bin1 37, frac 0. At bin0 = 143, bin1 wraps to 0.
    const double w = fract((position - 0.5) / F + 1) * F;
    const int bin0 = int(std::floor(w)) % F;
    const int bin1 = (bin0 + 1) % F;
    const double frac = fract(w);
    // Interpolates the raw values before driving for the overall drive, while each edge uses its
    // own bin's drive.
    const double total_drive = drive(mix(fold[bin0], fold[bin1], frac), gain);
    const double edge_drive[2] = {drive(fold[bin0], gain), drive(fold[bin1], gain)};

    const double inner = p.inner_radius, es = p.edge_softness;
    const double min_outer = std::max(double(p.base_radius), inner + 0.02);
    double edge[2];
    // Each neighbour's edge grows 0.84 per unit of drive from min_outer. It stays just outside
    // inner and never beyond 0.97.
    for (int k = 0; k < 2; ++k) edge[k] = std::clamp(min_outer + 0.84 * edge_drive[k], inner + 0.01, 0.97);
    const double e = std::pow(total_drive, 0.72);
    const double narrowing = p.peak_narrowing * e;
    const double concavity = p.spoke_concavity * e;
    const double c = 2 * frac - 1;
    const double sign = c > 0 ? 1.0 : c < 0 ? -1.0 : 0.0;
    const double shaped = 0.5 + 0.5 * sign * std::pow(std::abs(c), 1 + 2.5 * narrowing);
    const double outer_shaped = mix(edge[0], edge[1], shaped);
    const double valley = 1 - std::pow(std::abs(c), 1 + 1.2 * concavity);
    // The dip needs both neighbours above min_outer. Since valley is 1 at c = 0, it is deepest
    // midway between the bins.
    const double shared = std::max(std::min(edge[0], edge[1]) - min_outer, 0.0);
    const double dip = shared * valley * 0.22 * concavity;
    const double outer = std::clamp(outer_shaped - dip, inner + 0.01, 0.97);

    // r_t is 0 at the inner edge and 1 at the outer one.
    const double r_t = std::clamp((R - inner) / std::max(outer - inner, 1e-4), 0.0, 1.0);
    const double outer_mask = 1 - smoothstep(outer - es, outer + es, R);
    const double inner_mask = smoothstep(inner - es, inner + es, R);
    const double disk_mask = outer_mask * inner_mask;
    const double core_mask = 1 - inner_mask;

    // The octave contributions and the stacked colour.
    const int octaves = T / F;
    // Sized 16, so T/F above 16 would write out of bounds.
    std::array<double, 16> contribution{};
    double total = 0, halo_num = 0, halo_den = 0;
    for (int o = 0; o < octaves; ++o) {
        const int raw_lo = o * F + bin0;
        // At bin0 = F - 1, raw_lo + 1 is the next octave's first bin. Clamping keeps the top
        // octave's last bin in range.
        const int raw_hi = std::min(raw_lo + 1, T - 1);
        double base = drive(std::max(mix(cqt[raw_lo], cqt[raw_hi], frac), 0.0), gain);
        // Where the lowest octave wraps from the last pitch class to bin 0, cqt[0] is added,
        // rising with frac. It is combined as base + cap·(1 - base), so the sum stays at most 1.
        if (o == 0 && bin0 == F - 1 && bin1 == 0) {
            const double cap = drive(cqt[0] * smoothstep(0, 1, frac), gain);
            base = base + cap * (1 - base);
        }
        contribution[o] = base;
        total += base;
        // Squared octave position favours high octaves. With 9 octaves the top weighs 1 and the
        // lowest 1/81.
        const double wo = std::pow(double(o + 1) / octaves, 2);
        halo_num += base * wo;
        halo_den += wo;
    }
    Rgb stacked{0, 0, 0};
    if (total > 1e-6) {
        Rgb sum{0, 0, 0};
        double weight = 0, start = 0;
        const double blend = p.octave_blend;
        for (int o = 0; o < octaves; ++o) {
            // Each octave takes a radial slice of r_t in proportion to its share of total, stacked
            // outward from the inner edge.
            const double share = contribution[o] / total;
            const double end = start + share;
            const double wide = std::max(0.18 * share, 0.03);
            // blend 0 gives edges 0.004 wide and 1 gives wide. Each unit above 1 adds another
            // wide.
            const double softness = mix(0.004, wide, std::min(blend, 1.0)) + std::max(blend - 1, 0.0) * wide;
            const double band = smoothstep(start - softness, start + softness, r_t) *
                                (1 - smoothstep(end - softness, end + softness, r_t));
            const int raw_lo = o * F + bin0;
            const Rgb colour = spectral_palette(
                palette_curve_t(std::min(raw_lo + frac, double(T - 1)) / double(T - 1), p.palette_curve, T, F));
            const double strength = mix(0.35, 1.0, std::sqrt(share));
            for (int k = 0; k < 3; ++k) sum[k] += colour[k] * band * strength;
            weight += band * strength;
            start = end;
        }
        // Falls back to palette colour 0 when no band covers r_t.
        stacked = weight > 1e-6 ? Rgb{sum[0] / weight, sum[1] / weight, sum[2] / weight} : spectral_palette(0);
    }
    const double halo_energy = halo_den > 1e-6 ? halo_num / halo_den : total_drive;

    const Rgb disk_colour = saturate_color(stacked, 2.0);
    const Rgb core_colour = saturate_color(spectral_palette(0), 2.0);
    const double h = std::clamp(halo_energy, 0.0, 1.0);
    const double ray_length = std::max(5 * es, 0.05) + 0.22 * std::pow(h, 0.85);
    // The ray is 1 inside the outer edge and falls off beyond it over a length that grows with the
    // halo energy.
    const double ray = 1 / (1 + std::pow(std::max(R - outer, 0.0) / std::max(ray_length, 1e-3), 1.6));
    const double halo = ray * total_drive * smoothstep(inner - es, inner + 3 * es, R) * p.glow_strength;
    // A Gaussian centred on the outer edge, whose width follows the edge softness.
    const double d = (R - outer) / std::max(2.2 * es, 0.006);
    const double rim = std::exp(-d * d) * total_drive * p.bloom_strength;
    const double core_radius = std::max(inner, 0.02);
    const double centre_smooth = 1 - smoothstep(0.45 * core_radius, core_radius, R);
    const double q = R / std::max(1.25 * core_radius, 0.03);
    const double inner_glow = std::exp(-(q * q) * 1.8);
    const double centre_bloom = inner_glow * (0.22 + 0.78 * fold_average_drive);
    const double body_light = 0.72 + 0.28 * std::pow(1 - r_t, 0.25);
    const double core_light = 0.36 + 0.64 * fold_average_drive + 0.08 * centre_bloom;
    const Rgb halo_colour = mix(disk_colour, core_colour, centre_smooth);

    Rgb colour = background(px, py, R);
    for (int k = 0; k < 3; ++k) {
        // Sums the core, disk body, halo, centre bloom and an untinted rim over the background.
        colour[k] += core_colour[k] * core_mask * core_light +
                     disk_colour[k] * disk_mask * body_light * (0.32 + 0.68 * total_drive) +
                     halo_colour[k] * halo * 0.42 + core_colour[k] * centre_bloom * 0.55 + rim * 0.16;
    }
    return colour;
}

}  // namespace corvanite::chroma_reference
