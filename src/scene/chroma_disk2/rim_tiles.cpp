/*
 * Bounds the ring of radii where the rim-bound layers can draw. rim_greatest takes the greatest
 * energy of all the fold curves and pushes it through the rim contour. rim_reach pairs that rim
 * with the least rim and the farthest bloom or brace reach. rim_ring widens the reach for a given
 * target size into the inner and outer radii that for_each_rim_tile_run tests tiles against.
 */
#include "scene/chroma_disk2/rim_tiles.hpp"

#include <initializer_list>
#include <limits>

namespace corvanite {

double fold_curve_greatest(const UniformVec4& curve) {
    const double x = curve.x;
    const double y = curve.y;
    const double z = curve.z;
    const double w = curve.w;
    // A non-finite coefficient yields NaN, which rim_greatest turns into its 0.96 fallback.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(w)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const auto at = [&](double t) { return x + t * (y + t * (z + t * w)); };
    // The cubic's maximum on [0, 1] is at an end or at an inner critical point; 0 is included
    // because the shader clamps energy there.
    double greatest = std::max({at(0.0), at(1.0), 0.0});
    // Inner extremes: the roots of the derivative y + 2 z t + 3 w t^2 inside (0, 1).
    const auto consider = [&](double t) {
        if (t > 0.0 && t < 1.0) {
            greatest = std::max(greatest, at(t));
        }
    };
    // With w = 0 the derivative is y + 2 z t, with its root at -y / (2 z); if z is also 0 the
    // curve is linear and its ends suffice.
    if (w == 0.0) {
        if (z != 0.0) {
            consider(-y / (2.0 * z));
        }
    } else {
        // The roots of 3 w t^2 + 2 z t + y are (-2z ± sqrt(4z^2 - 12wy)) / (6w), which reduces to
        // the two roots taken below.
        const double discriminant = z * z - 3.0 * w * y;
        if (discriminant >= 0.0) {
            const double root = std::sqrt(discriminant);
            consider((-z + root) / (3.0 * w));
            consider((-z - root) / (3.0 * w));
        }
    }
    return greatest;
}

float rim_greatest(const SceneUniforms& u, const AngleTable& table) {
    constexpr float kUnbounded = 0.96f;
    double energy = 0.0;
    for (const UniformVec4& curve : table.fold_curve) {
        const double greatest = fold_curve_greatest(curve);
        if (!std::isfinite(greatest)) {
            return kUnbounded;
        }
        energy = std::max(energy, greatest);
    }
    const double r0 = u.geom.x;
    // The base is kept at least 0.02 outside the inner radius r0.
    const double base = std::max(double(u.geom.y), r0 + 0.02);
    // The drive lies in [0, 1) and grows with energy; a negative style.z counts as 0. For energy 1
    // and style.z 2, drive is 1 - e^-2 ≈ 0.865, which adds 0.727 to the base.
    const double drive = 1.0 - std::exp(-energy * std::max(double(u.style.z), 0.0));
    const double rim = std::min(std::max(base + 0.84 * drive, r0), 0.96) + 1e-3;
    // A NaN from geom also falls back to kUnbounded.
    return std::isfinite(rim) ? float(std::min(rim, double(kUnbounded))) : kUnbounded;
}

RimReach rim_reach(const SceneUniforms& u, const AngleTable& table) {
    RimReach reach;
    // The rim never falls below the base radius (kept 0.02 outside the core) or above 0.96.
    reach.rim_least = std::min(std::max(u.geom.y, u.geom.x + 0.02f), 0.96f);
    reach.rim_greatest = rim_greatest(u, table);
    reach.inside = std::max(table.event_reach.x, 0.0f);
    reach.outside = std::max(table.event_reach.y, 0.0f);
    for (const UniformVec4& bloom : table.bloom_reach) {
        // Bloom entries whose outside reach is negative are skipped.
        if (bloom.y >= 0.0f) {
            reach.inside = std::max(reach.inside, bloom.x);
            reach.outside = std::max(reach.outside, bloom.y);
        }
    }
    return reach;
}

RimRing rim_ring(const RimReach& reach, std::uint32_t width, std::uint32_t height) {
    // The skin lies at most its clearance (4 line widths or 0.018) and 0.056 inside the rim.
    const double pixel_radius = 2.0 / double(std::max(std::min(width, height), 1u));
    const double line_width = std::max(0.85 * pixel_radius, 0.0028);
    // At 1080, line_width is max(0.00157, 0.0028) = 0.0028, and skin_depth is 0.018 + 0.0056 +
    // 0.056 = 0.0796. The margin is 0.01 + 0.0037 = 0.0137.
    const double skin_depth = std::max(0.018, 4.0 * line_width) + 2.0 * line_width + 0.056;
    const double margin = 0.01 + 2.0 * pixel_radius;
    // The inner edge subtracts whichever is deeper, the bloom reach or the skin; the result may go
    // below 0.
    return {double(reach.rim_least) - std::max(double(reach.inside), skin_depth) - margin,
            double(reach.rim_greatest) + double(reach.outside) + margin};
}

}  // namespace corvanite
