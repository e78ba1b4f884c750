// The angular shape of the roughness tremor: the specific roughness of the half-Bark bands
// spread over the fold bins their frequency range covers.

#include <algorithm>
#include <cmath>

#include "scene/chroma_disk2/percept_layers.hpp"
#include "zwicker/bark_scale.hpp"

namespace corvanite {

namespace {

float position_of(float f) { return f > 0.0f ? helix_position_hz(f) : 0.0f; }

std::size_t size_of(const SharedF32& values) { return values ? values->size() : 0; }

// The band's specific roughness, folded over the ears like the total.
float band_value(const RoughnessRecord& item, bool two_ears, std::size_t i) {
    const float l = finite_nonneg((*item.left.specific)[i]);
    if (!two_ears) {
        return l;
    }
    const float r = finite_nonneg((*item.right.specific)[i]);
    return std::sqrt((l * l + r * r) / 2.0f);
}

// The helix positions band i of n covers: from half-way to its lower neighbour to half-way
// to its upper one on the Bark scale (the outer bands mirrored), at least 0.01 Bark.
struct HelixSpan {
    float lo = 0.0f;
    float hi = 0.0f;
};

HelixSpan band_span(const std::vector<float>& z, std::size_t i, std::size_t n) {
    const auto zb = [&](std::size_t j) { return finite_nonneg(z[j]); };
    const float zi = zb(i);
    float z_lo = i > 0 ? (zb(i - 1) + zi) / 2.0f : (n > 1 ? zi - (zb(1) - zi) / 2.0f : zi);
    z_lo = std::fmax(z_lo, 0.01f);
    float z_hi = i + 1 < n ? (zi + zb(i + 1)) / 2.0f : zi + (zi - zb(i > 0 ? i - 1 : 0)) / 2.0f;
    z_hi = std::fmax(z_hi, z_lo + 0.001f);
    const float p_a = position_of(hz_from_bark(z_lo));
    const float p_b = position_of(hz_from_bark(z_hi));
    return {std::fmin(p_a, p_b), std::fmax(p_a, p_b)};
}

// Adds `weight` spread evenly over the span to the fold cells it overlaps.
void spread_over_cells(const HelixSpan& span, float weight, std::array<float, kFoldBins>& cells) {
    const float width = std::fmax(span.hi - span.lo, 1e-4f);
    const long k_first = static_cast<long>(std::floor(span.lo - 0.5f));
    const long k_last = static_cast<long>(std::ceil(span.hi + 0.5f));
    for (long k = k_first; k <= k_last; ++k) {
        const float kf = static_cast<float>(k);
        const float overlap = std::fmax(0.0f, std::fmin(span.hi, kf + 0.5f) - std::fmax(span.lo, kf - 0.5f));
        if (overlap > 0.0f) {
            const long cell = ((k % 144) + 144) % 144;
            cells[static_cast<std::size_t>(cell)] += overlap * weight / width;
        }
    }
}

}  // namespace

float folded_roughness_total(const RoughnessRecord& item, bool two_ears) {
    float total = finite_nonneg(item.left.total);
    if (two_ears) {
        const float right = finite_nonneg(item.right.total);
        total = std::sqrt((total * total + right * right) / 2.0f);
    }
    return total;
}

void build_roughness_profile(const RoughnessRecord& item, bool two_ears, std::span<float, kFoldBins> target) {
    const auto flat = [&] { std::fill(target.begin(), target.end(), 1.0f); };
    const std::size_t n =
        std::min({size_of(item.band_z), size_of(item.left.specific), size_of(item.right.specific)});
    const float total = folded_roughness_total(item, two_ears);
    if (n == 0 || !std::isfinite(total) || total <= 1e-7f) {
        flat();
        return;
    }
    float sum_v = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        sum_v += band_value(item, two_ears, i);
    }
    if (!std::isfinite(sum_v) || sum_v <= 1e-9f) {
        flat();
        return;
    }

    std::array<float, kFoldBins> cells{};
    for (std::size_t i = 0; i < n; ++i) {
        spread_over_cells(band_span(*item.band_z, i, n), band_value(item, two_ears, i) * total / sum_v, cells);
    }

    float sum_s = 0.0f;
    std::array<float, kFoldBins> smoothed{};
    for (std::size_t k = 0; k < kFoldBins; ++k) {
        smoothed[k] = 0.25f * cells[(k + kFoldBins - 1) % kFoldBins] + 0.5f * cells[k] +
                      0.25f * cells[(k + 1) % kFoldBins];
        sum_s += smoothed[k];
    }
    if (!std::isfinite(sum_s) || sum_s <= 1e-9f) {
        flat();
        return;
    }
    for (std::size_t k = 0; k < kFoldBins; ++k) {
        target[k] = std::fmax(0.0f, smoothed[k] * 144.0f / sum_s);
    }
}

}  // namespace corvanite
