#pragma once
// The pixels of the Chroma 2 picture that a polar box of the disk (an angle range and a
// radius range, as the angle table gives a melodic-current slot's) can hold, as a rectangle
// of the target: the disk's mapping of pixels to points, run backwards.

#include <cstdint>
#include <optional>

#include "scene/chroma_disk2/scene_uniforms.hpp"

namespace corvanite {

// The disk's mapping between positions on a width x height target (in pixels from its
// top-left corner) and disk points: the unit circle fits the smaller side, y upward.
class DiskMapping {
public:
    DiskMapping(std::uint32_t width, std::uint32_t height);
    double x_at(double column) const { return (column / width_ * 2.0 - 1.0) * scale_x_; }
    double y_at(double row) const { return (1.0 - row / height_ * 2.0) * scale_y_; }
    double column_at(double x) const { return (x / scale_x_ + 1.0) * 0.5 * width_; }
    double row_at(double y) const { return (1.0 - y / scale_y_) * 0.5 * height_; }

private:
    double width_;
    double height_;
    double scale_x_;
    double scale_y_;
};

// A rectangle of pixels counted from the target's top-left corner.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The pixels in both rectangles; nothing when they share none.
std::optional<PixelRect> pixel_overlap(const PixelRect& a, const PixelRect& b);

// The rectangle holding every pixel of a width x height target whose centre falls in the
// box (first turn, turn length, least radius, greatest radius), with a pixel to spare on
// each side; nothing for a box that holds no angle (a negative turn length) or no pixel.
std::optional<PixelRect> polar_box_pixels(const UniformVec4& box, std::uint32_t width, std::uint32_t height);

}  // namespace corvanite
