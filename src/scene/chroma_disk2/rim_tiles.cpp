#include "scene/chroma_disk2/rim_tiles.hpp"

namespace corvanite {

RimReach rim_reach(const SceneUniforms& u, const AngleTable& table) {
    RimReach reach;
    // The rim never falls below the base radius (kept 0.02 outside the core) or above 0.96.
    reach.rim_least = std::min(std::max(u.geom.y, u.geom.x + 0.02f), 0.96f);
    reach.inside = std::max(table.event_reach.x, 0.0f);
    reach.outside = std::max(table.event_reach.y, 0.0f);
    for (const UniformVec4& bloom : table.bloom_reach) {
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
    const double skin_depth = std::max(0.018, 4.0 * line_width) + 2.0 * line_width + 0.056;
    const double margin = 0.01 + 2.0 * pixel_radius;
    return {double(reach.rim_least) - std::max(double(reach.inside), skin_depth) - margin,
            0.96 + double(reach.outside) + margin};
}

}  // namespace corvanite
