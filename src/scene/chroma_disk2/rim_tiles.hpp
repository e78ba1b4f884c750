#pragma once
// Where the layers bound to the rim can draw: the onset blooms, the interval braces and the
// roughness tremor skin add nothing outside a ring of radii around the rim. The picture is
// drawn in runs of 64-pixel tiles (a software rasterizer's own tile size), those that meet
// the ring with those layers and the others without them.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "scene/chroma_disk2/angle_table.hpp"
#include "scene/chroma_disk2/polar_box_pixels.hpp"

namespace corvanite {

inline constexpr std::uint32_t kRimTilePixels = 64;

// What the ring takes from a frame: the least and the greatest rim radius at any angle, and
// how far inside and outside the rim any bloom or brace reaches.
struct RimReach {
    float rim_least = 0.0f;
    float inside = 0.0f;
    float outside = 0.0f;
    float rim_greatest = 0.96f;
};

struct RimRing {
    double inner = 0.0;
    double outer = 0.0;
};

RimReach rim_reach(const SceneUniforms& u, const AngleTable& table);

// The greatest value of a fold bin's energy cubic x + t (y + t (z + t w)) for t in [0, 1],
// at least 0 (the shader clamps the energy there); NaN when a coefficient is not finite.
double fold_curve_greatest(const UniformVec4& curve);

// The greatest rim radius the shader can draw at any angle of the frame: the contour
// r1 = clamp(base + 0.84 drive, r0, 0.96) at the greatest fold energy (the drive grows with
// the energy), with a little room for the shader's float rounding; 0.96 when a value is not
// finite.
float rim_greatest(const SceneUniforms& u, const AngleTable& table);

// The ring on a width x height target: the reach's, widened by the skin's greatest depth
// inside the rim (which depends on the pixel size) and a margin.
RimRing rim_ring(const RimReach& reach, std::uint32_t width, std::uint32_t height);

// The least and the greatest distance from 0 of the coordinates between a and b.
inline std::array<double, 2> distances_from_centre(double a, double b) {
    const double nearest = (a > 0.0) == (b > 0.0) ? std::min(std::abs(a), std::abs(b)) : 0.0;
    return {nearest, std::max(std::abs(a), std::abs(b))};
}

// Calls run(rect, meets_ring) for each run of tiles along each row of tiles that all meet
// the ring or all miss it, row by row from the top.
template <typename Run>
void for_each_rim_tile_run(std::uint32_t width, std::uint32_t height, const RimRing& ring, Run run) {
    const DiskMapping map(width, height);
    for (std::uint32_t top = 0; top < height; top += kRimTilePixels) {
        const std::uint32_t rows = std::min(kRimTilePixels, height - top);
        // Pixel centres of the row of tiles, as disk heights.
        const auto [y_near, y_far] = distances_from_centre(map.y_at(double(top) + 0.5),
                                                           map.y_at(double(top + rows) - 0.5));
        std::uint32_t run_start = 0;
        bool run_meets = false;
        for (std::uint32_t left = 0; left < width; left += kRimTilePixels) {
            const std::uint32_t columns = std::min(kRimTilePixels, width - left);
            const auto [x_near, x_far] = distances_from_centre(map.x_at(double(left) + 0.5),
                                                               map.x_at(double(left + columns) - 0.5));
            const double r_near = std::hypot(x_near, y_near);
            const double r_far = std::hypot(x_far, y_far);
            const bool meets = r_far >= ring.inner && r_near <= ring.outer;
            if (left == 0) {
                run_meets = meets;
            } else if (meets != run_meets) {
                run(PixelRect{run_start, top, left - run_start, rows}, run_meets);
                run_start = left;
                run_meets = meets;
            }
        }
        run(PixelRect{run_start, top, width - run_start, rows}, run_meets);
    }
}

}  // namespace corvanite
