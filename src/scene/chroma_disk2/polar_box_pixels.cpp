/*
 * Converts a polar box of the disk (a turn range and a radius range) into the pixel rectangle that
 * can hold it, and intersects two pixel rectangles. polar_box_pixels first bounds the box's disk
 * points with an axis-aligned box in disk coordinates. It then maps that box to columns and rows
 * through DiskMapping's inverse, adds a pixel on each side and clips the result to the target. The
 * constructor fixes the two axis scales that both directions of DiskMapping share.
 */
#include "scene/chroma_disk2/polar_box_pixels.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvanite {

namespace {

constexpr double kTau = 6.283185307179586;

}  // namespace

// The shader's mapping: p = (2 uv - 1) scaled by (aspect, 1) and by max(1, 1 / aspect),
// uv from 0 at the bottom-left corner to 1 at the top-right.
DiskMapping::DiskMapping(std::uint32_t width, std::uint32_t height)
    : width_(double(width)), height_(double(std::max(height, 1u))) {
    const double aspect = width_ / height_;
    // For 1920x1080, aspect is 1.78, fit is 1, scale_x is 1.78 and scale_y is 1. For 1080x1920,
    // aspect is 0.5625, fit is 1.78, scale_x is 1 and scale_y is 1.78, so the unit circle always
    // spans the shorter side.
    const double fit = std::max(1.0, 1.0 / std::max(aspect, 0.001));
    scale_x_ = aspect * fit;
    scale_y_ = fit;
}

std::optional<PixelRect> pixel_overlap(const PixelRect& a, const PixelRect& b) {
    // The far edges are summed in 64 bits so x + width cannot wrap.
    const std::uint64_t left = std::max(a.x, b.x);
    const std::uint64_t top = std::max(a.y, b.y);
    const std::uint64_t right = std::min(std::uint64_t(a.x) + a.width, std::uint64_t(b.x) + b.width);
    const std::uint64_t bottom = std::min(std::uint64_t(a.y) + a.height, std::uint64_t(b.y) + b.height);
    // Rectangles that only touch, or that have zero width or height, share no pixel.
    if (right <= left || bottom <= top) {
        return std::nullopt;
    }
    return PixelRect{std::uint32_t(left), std::uint32_t(top), std::uint32_t(right - left),
                     std::uint32_t(bottom - top)};
}

std::optional<PixelRect> polar_box_pixels(const UniformVec4& box, std::uint32_t width, std::uint32_t height) {
    // Written as a negated >= so that a NaN turn length is rejected too.
    if (!(box.y >= 0.0f) || width == 0 || height == 0) {
        return std::nullopt;
    }
    // Turn t lies at the disk point r (cos(pi/2 + tau t), sin(pi/2 + tau t)); the corners of
    // the box and the quarter turns inside its range bound it.
    const double r_least = std::max(double(box.z), 0.0);
    const double r_most = std::max(double(box.w), 0.0);
    double x_least = 1e30, x_most = -1e30, y_least = 1e30, y_most = -1e30;
    const auto take = [&](double turn, double r) {
        const double a = kTau * (0.25 + turn);
        x_least = std::min(x_least, r * std::cos(a));
        x_most = std::max(x_most, r * std::cos(a));
        y_least = std::min(y_least, r * std::sin(a));
        y_most = std::max(y_most, r * std::sin(a));
    };
    const double first = box.x;
    // More than one turn adds no new points, so the length is capped at 1.
    const double length = std::min(double(box.y), 1.0);
    // Both arcs are sampled; with a least radius of 0 the inner arc collapses to the centre, which
    // then lies inside the bounds.
    for (double r : {r_least, r_most}) {
        take(first, r);
        take(first + length, r);
        // This starts at the first turn at or after `first` where the angle is a multiple of pi/2,
        // so cos or sin reaches ±1 there. For first = 0.1, ceil(1.4) / 4 - 0.25 = 0.25, then 0.5
        // and so on while below first + length.
        for (double quarter = std::ceil(4.0 * (first + 0.25)) / 4.0 - 0.25; quarter < first + length;
             quarter += 0.25) {
            take(quarter, r);
        }
    }
    const DiskMapping map(width, height);
    const double left = std::max(std::floor(map.column_at(x_least)) - 1.0, 0.0);
    const double right = std::min(std::ceil(map.column_at(x_most)) + 1.0, double(width));
    // y grows upward, so the greatest y gives the top row and the least y gives the bottom row.
    const double top = std::max(std::floor(map.row_at(y_most)) - 1.0, 0.0);
    const double bottom = std::min(std::ceil(map.row_at(y_least)) + 1.0, double(height));
    // A box lying wholly off the target clips to an empty range.
    if (!(right > left) || !(bottom > top)) {
        return std::nullopt;
    }
    return PixelRect{std::uint32_t(left), std::uint32_t(top), std::uint32_t(right - left),
                     std::uint32_t(bottom - top)};
}

}  // namespace corvanite
