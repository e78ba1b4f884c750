#pragma once
// A rendered Chroma 2 frame against the C++ picture, pixel by pixel, in 8-bit sRGB.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/chroma_disk2_render/chroma2_rig.hpp"
#include "e2e/chroma_disk2_render/disk_reference.hpp"

namespace corvanite::testing {

struct FrameComparison {
    int worst = 0;            // largest channel difference in sRGB levels, at the pixel centre
    int steep = 0;            // pixels matched only within a hundredth of a pixel of their centre
    int over_tolerance = 0;   // pixels with a channel off by more than the tolerance
    std::string first_miss;   // the first such pixel, for the failure message
};

using PictureAt = std::function<chroma2_reference::V3(float uv_x, float uv_y)>;

// Whether `got` lies within `tolerance` levels of the picture at the centre of a pixel, or,
// where the picture is so steep that the GPU's rounding of the pixel position decides (a band
// edge, a wrap of the angle), of the range the picture takes within 0.01 pixel of the centre.
inline bool matches_near_centre(std::array<int, 4> got, const DiskFrame& f, std::uint32_t column, std::uint32_t row,
                                int tolerance, const PictureAt& picture, bool& steep) {
    steep = false;
    int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
    const float offsets[5][2] = {{0, 0}, {-0.01f, 0}, {0.01f, 0}, {0, -0.01f}, {0, 0.01f}};
    for (int i = 0; i < 5; ++i) {
        const auto c = picture((float(column) + 0.5f + offsets[i][0]) / float(f.width),
                               1.0f - (float(row) + 0.5f + offsets[i][1]) / float(f.height));
        const int bytes[3] = {chroma2_reference::srgb_byte(c.r), chroma2_reference::srgb_byte(c.g),
                              chroma2_reference::srgb_byte(c.b)};
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], bytes[k]);
            high[k] = std::max(high[k], bytes[k]);
            inside = inside && got[k] >= low[k] - tolerance && got[k] <= high[k] + tolerance;
        }
        if (inside) {
            steep = i > 0;
            return true;
        }
    }
    return false;
}

// Compares every pixel of `pixels` (rows top first) with the picture (linear RGB).
inline FrameComparison compare_frame(const std::vector<std::uint8_t>& pixels, const DiskFrame& f, int tolerance,
                                     const PictureAt& picture) {
    FrameComparison out;
    for (std::uint32_t row = 0; row < f.height; ++row) {
        for (std::uint32_t column = 0; column < f.width; ++column) {
            const auto want = picture((float(column) + 0.5f) / float(f.width), 1.0f - (float(row) + 0.5f) / float(f.height));
            const auto got = GpuHarness::pixel(pixels, f.width, column, row);
            const int expected[3] = {chroma2_reference::srgb_byte(want.r), chroma2_reference::srgb_byte(want.g),
                                     chroma2_reference::srgb_byte(want.b)};
            int miss = 0;
            for (int k = 0; k < 3; ++k) miss = std::max(miss, std::abs(got[k] - expected[k]));
            out.worst = std::max(out.worst, miss);
            if (miss <= tolerance) {
                continue;
            }
            bool steep = false;
            if (matches_near_centre(got, f, column, row, tolerance, picture, steep)) {
                ++out.steep;
                continue;
            }
            if (out.over_tolerance++ == 0) {
                std::ostringstream s;
                s << "pixel " << column << ", " << row << ": got " << got[0] << " " << got[1] << " " << got[2]
                  << ", want " << expected[0] << " " << expected[1] << " " << expected[2];
                out.first_miss = s.str();
            }
        }
    }
    return out;
}

// The whole frame of `helix` and `u` against the C++ picture, within 2 levels everywhere.
inline FrameComparison compare_with_picture(const std::vector<std::uint8_t>& pixels, const DiskFrame& f,
                                            std::span<const float> helix, const SceneUniforms& u) {
    return compare_frame(pixels, f, 2, [&](float uv_x, float uv_y) {
        return chroma2_reference::disk_pixel(helix, u, float(f.width), float(f.height), uv_x, uv_y);
    });
}

// A chord over a noise floor: every pixel of the disk has colour and a varied rim.
inline std::vector<float> busy_helix() {
    std::vector<float> helix(kHelixBins);
    std::uint32_t seed = 7;
    for (float& v : helix) {
        seed = seed * 1664525u + 1013904223u;
        v = 0.0015f * float(seed >> 8) / 16777216.0f;
    }
    for (std::size_t o = 2; o < 7; ++o) {
        for (std::size_t pc : {36u, 84u, 120u}) {
            helix[o * kFoldBins + pc] = 0.012f;
        }
    }
    return helix;
}

// Glint 0 of an event on the ring at `radius`, at helix position `position` (bins).
inline UniformVec4 glint_at(float radius, float position) {
    const float turns = std::fmod(position, 144.0f) / 144.0f;
    const float a = 1.57079632679f + 6.28318530718f * turns;
    return {radius * std::cos(a), radius * std::sin(a), 1.0f, position};
}

}  // namespace corvanite::testing
