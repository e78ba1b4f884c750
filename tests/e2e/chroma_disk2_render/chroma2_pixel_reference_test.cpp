// Every pixel of busy Chroma 2 frames, one percept layer at a time and all of them together,
// against the C++ picture written from the definitions (within 2 sRGB levels). Any change
// to the shader that keeps these passing keeps the picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "e2e/chroma_disk2_render/chroma2_rig.hpp"
#include "e2e/chroma_disk2_render/disk_reference.hpp"
#include "e2e/chroma_disk2_render/frame_reference.hpp"

namespace corvanite {
namespace {

using chroma2_reference::V3;
using testing::Chroma2Rig;
using testing::DiskFrame;
using testing::GpuHarness;

struct Busy {
    Chroma2Rig rig;
    std::vector<float> helix = testing::busy_helix();
    SceneUniforms u = Chroma2Rig::default_uniforms(helix);

    void expect_matches(const DiskFrame& f) {
        SCOPED_TRACE(::testing::Message() << f.width << "x" << f.height);
        const auto result = testing::compare_with_picture(rig.render(f.width, f.height, helix, u), f, helix, u);
        EXPECT_EQ(result.over_tolerance, 0) << result.first_miss << " (worst " << result.worst << ")";
        // Steep pixels are rare: a few per frame on band edges.
        EXPECT_LE(result.steep, int(f.width * f.height / 1000));
        ::testing::Test::RecordProperty("worst_byte_difference", result.worst);
        ::testing::Test::RecordProperty("steep_pixels", result.steep);
    }
};

// A roughness profile of mean about one with a quiet sector below the gate.
void rough_profile(SceneUniforms& u) {
    for (std::size_t b = 0; b < kFoldBins; ++b) {
        const float s = std::sin(3.14159265f * float(b) / 48.0f);
        const float value = (b >= 100 && b < 118) ? 0.01f : 0.2f + 1.6f * s * s;
        uniform_lane(u.roughness_profile[b / 4], b % 4) = value;
    }
}

void blooms(SceneUniforms& u) {
    u.counts.y = 3.0f;
    u.fx.z = 1.2f;
    u.onset_profile_tuning.x = 0.8f;  // spectrum memory
    u.onset_profile_tuning.y = 0.4f;  // chroma inheritance
    u.onset_blooms[0] = {0.25f, 1.0f, 0.2f, 0.13f};
    u.onset_bloom_traits[0] = {0.3f, 0.2f, 0.6f, 0.0f};
    u.onset_blooms[1] = {0.18f, 0.7f, 0.6f, 0.41f};
    u.onset_bloom_traits[1] = {0.9f, 0.9f, -0.8f, 1.0f};
    u.onset_blooms[2] = {0.3f, 0.5f, 0.05f, 0.77f};
    u.onset_bloom_traits[2] = {0.6f, 0.5f, 0.0f, 0.5f};
    // Retained spectra of blooms 1 and 2: a density that comes and goes with the angle, the
    // colour premultiplied by it.
    for (std::size_t event = 1; event < 3; ++event) {
        for (std::size_t b = 0; b < kFoldBins; ++b) {
            const float s = std::sin(3.14159265f * float(b + 20 * event) / 36.0f);
            const float d = b % 40 < 8 ? 0.0f : 1.8f * s * s;
            const V3 c = chroma2_reference::palette_at(float(144 * (2 + event) + b));
            u.onset_profiles[144 * event + b] = {c.r * d, c.g * d, c.b * d, d};
        }
    }
}

void braces(SceneUniforms& u) {
    u.counts.x = 3.0f;
    u.fx.y = 1.3f;
    u.dyads[0] = {576.0f, 606.0f, 1.0f, 0.2f};         // 30 bins on, increasing angle
    u.dyads[1] = {300.0f, 384.0f, 0.7f, 0.9f};         // 84 bins: the short route back, 60 bins
    u.dyads[2] = {650.0f, 650.0f + 72.0f, 0.5f, 0.5f};  // half a turn: increasing angle
}

void current(SceneUniforms& u) {
    u.counts.w = 4.0f;
    u.onset_profile_tuning.z = 1.15f;
    u.attack_traces[0] = {1.0f, 0.5f, -1.0f, -1.0f};
    u.attack_glints[0] = testing::glint_at(0.40f, 576.0f);
    u.attack_traces[1] = {0.9f, 0.2f, 0.8f, 0.35f};
    u.attack_glints[3] = testing::glint_at(0.45f, 590.0f);
    u.attack_traces[2] = {0.8f, 0.1f, 0.0f, 0.2f};
    u.attack_glints[6] = testing::glint_at(0.48f, 560.0f);
    u.attack_traces[3] = {1.0f, 0.05f, 1.0f, 0.6f};
    u.attack_glints[9] = testing::glint_at(0.42f, 700.0f);
    // Wide ribbons, a large head and strong aura and relief, so the layer covers many pixels.
    u.current_shape = {0.3f, 2.2f, 2.0f, 1.8f};      // trail length, ribbon width, aura spread, head size
    u.current_form = {0.6f, 2.0f, 3.0f, 1.5f};       // head form, braiding, twist, internal flow
    u.current_color = {1.0f, 1.2f, 0.6f, 1.0f};      // spectral colour, saturation, sweep, pearl highlight
    u.current_material = {1.5f, 1.2f, 1.0f, 0.5f};   // aura, relief, repetition emphasis, quiet-event lift
}

TEST(Chroma2PixelReference, RoughnessSkin) {
    Busy b;
    b.u.fx.x = 1.3f;
    rough_profile(b.u);
    b.expect_matches(DiskFrame{320, 320});
    b.expect_matches(DiskFrame{200, 150});
}

TEST(Chroma2PixelReference, OnsetBlooms) {
    Busy b;
    blooms(b.u);
    b.expect_matches(DiskFrame{240, 200});
}

TEST(Chroma2PixelReference, IntervalBraces) {
    Busy b;
    braces(b.u);
    b.expect_matches(DiskFrame{320, 320});
}

// At full strength the body covers the disk; at a low one the shadow, aura and body
// blend with it, so every term of the composition shows.
TEST(Chroma2PixelReference, MelodicCurrent) {
    Busy b;
    current(b.u);
    for (float strength : {1.15f, 0.25f}) {
        SCOPED_TRACE(::testing::Message() << "strength " << strength);
        b.u.onset_profile_tuning.z = strength;
        b.expect_matches(DiskFrame{320, 320});
    }
}

// Every layer at once over a cool temperature, in a landscape window: the order of the
// composition (skin, current, blooms, rim line, temperature, braces over everything).
TEST(Chroma2PixelReference, AllLayersComposedInOrder) {
    Busy b;
    b.u.fx.x = 1.0f;
    rough_profile(b.u);
    blooms(b.u);
    braces(b.u);
    current(b.u);
    b.u.onset_profile_tuning.z = 0.4f;
    b.u.air.z = 0.2f;
    b.u.air.w = 0.7f;
    b.u.root = {430.0f, 0.7f, 1.0f, 0.9f};
    b.expect_matches(DiskFrame{256, 180});
}

// The noise air: the grain's hash is not reproducible outside the GPU, so its value at each
// pixel is recovered from the frame (the value that best explains the three channels) and
// every pixel must then match the picture with it within 2 levels. The recovered values
// must be what the cell fields give: bounded by the register gains, zero-mean, with the
// variance of independent uniform cells, and with one middle field alone constant over
// each 2.5-pixel cell.
struct AirCase {
    const char* name;
    UniformVec4 air_bands;
    float tilt;
    bool middle_only;
};

void PrintTo(const AirCase& c, std::ostream* os) { *os << c.name; }

class NoiseAir : public ::testing::TestWithParam<AirCase> {};

TEST_P(NoiseAir, MatchesThePictureAroundItsGrain) {
    const AirCase& c = GetParam();
    Busy b;
    b.u.air = {0.9f, 0.8f, 0.15f, -0.3f};
    b.u.air_bands = c.air_bands;
    b.u.air_texture = {c.tilt, 0.0f, 0.0f, 0.0f};
    const DiskFrame f{200, 160};
    const auto pixels = b.rig.render(f.width, f.height, b.helix, b.u);
    const auto weights = chroma2_reference::grain_weights(b.u);
    const float bound = weights.bound();

    // The picture is affine in the grain up to its clamp (no brace is drawn here): two
    // evaluations give it at every grain value.
    struct Pixel {
        V3 at_zero, per_grain;
    };
    auto picture = [&](std::uint32_t column, std::uint32_t row) {
        const float uv_x = (float(column) + 0.5f) / float(f.width);
        const float uv_y = 1.0f - (float(row) + 0.5f) / float(f.height);
        V3 zero, one;
        chroma2_reference::disk_pixel(b.helix, b.u, float(f.width), float(f.height), uv_x, uv_y, 0.0f, &zero);
        chroma2_reference::disk_pixel(b.helix, b.u, float(f.width), float(f.height), uv_x, uv_y, 1.0f, &one);
        return Pixel{zero, one - zero};
    };
    auto colour_at = [&](const Pixel& p, float g) { return chroma2_reference::clamp01(p.at_zero + p.per_grain * g); };
    auto miss = [&](const Pixel& p, float g, std::array<int, 4> got) {
        const V3 want = colour_at(p, g);
        return std::max({std::abs(got[0] - chroma2_reference::srgb_byte(want.r)),
                         std::abs(got[1] - chroma2_reference::srgb_byte(want.g)),
                         std::abs(got[2] - chroma2_reference::srgb_byte(want.b))});
    };
    auto misfit = [&](const Pixel& p, float g, std::array<int, 4> got) {
        const V3 want = colour_at(p, g);
        double sum = 0;
        for (int k = 0; k < 3; ++k) {
            const float w = k == 0 ? want.r : k == 1 ? want.g : want.b;
            const double d = double(got[k]) - double(255.0 * chroma2_reference::srgb_float(w));
            sum += d * d;
        }
        return sum;
    };

    // Groups of pixels that share one grain value: each middle cell (floor(px / 2.5), px the
    // pixel centre in pixels from the bottom left), or each pixel. A centre exactly on a cell
    // border (px = 2.5, 7.5, ...) falls on either side as the GPU rounds it: its own group.
    std::map<std::pair<int, int>, std::vector<std::array<std::uint32_t, 2>>> groups;
    const int singles = 1 << 20;
    for (std::uint32_t row = 0; row < f.height; ++row) {
        for (std::uint32_t column = 0; column < f.width; ++column) {
            const std::uint32_t from_bottom = f.height - 1 - row;
            const bool on_border = (2 * column + 1) % 5 == 0 || (2 * from_bottom + 1) % 5 == 0;
            const auto key = !c.middle_only || on_border
                                 ? std::pair{singles + int(column), int(row)}
                                 : std::pair{int(2 * column + 1) / 5, int(2 * from_bottom + 1) / 5};
            groups[key].push_back({column, row});
        }
    }
    std::vector<double> grains;
    int over = 0, steep_pixels = 0;
    std::string first;
    for (const auto& [key, members] : groups) {
        std::vector<Pixel> refs;
        for (const auto& [column, row] : members) {
            refs.push_back(picture(column, row));
        }
        // The grain that best explains the group (a fine search over the allowed range).
        float best = 0;
        double best_misfit = 1e30;
        for (float g = -1.2f * bound; g <= 1.2f * bound; g += bound / 200.0f) {
            double m = 0;
            for (std::size_t i = 0; i < members.size(); ++i) {
                m += misfit(refs[i], g, GpuHarness::pixel(pixels, f.width, members[i][0], members[i][1]));
            }
            if (m < best_misfit) {
                best_misfit = m;
                best = g;
            }
        }
        // The statistics read only groups whose every channel stays unclamped over the
        // grain's range, where the frame determines the grain.
        const bool determined = std::ranges::all_of(refs, [&](const Pixel& p) {
            for (float g : {-bound, bound}) {
                const V3 v = p.at_zero + p.per_grain * g;
                if (std::min({v.r, v.g, v.b}) < 0.002f || std::max({v.r, v.g, v.b}) > 0.95f) return false;
            }
            return true;
        });
        if (determined && (key.first < singles || !c.middle_only)) {
            grains.push_back(best);
        }
        for (std::size_t i = 0; i < members.size(); ++i) {
            const auto got = GpuHarness::pixel(pixels, f.width, members[i][0], members[i][1]);
            if (miss(refs[i], best, got) <= 2) {
                continue;
            }
            bool steep = false;
            const testing::PictureAt at_best = [&](float uv_x, float uv_y) {
                return chroma2_reference::disk_pixel(b.helix, b.u, float(f.width), float(f.height), uv_x, uv_y, best);
            };
            if (testing::matches_near_centre(got, f, members[i][0], members[i][1], 2, at_best, steep)) {
                ++steep_pixels;
            } else if (over++ == 0) {
                first = ::testing::PrintToString(members[i]) + " with grain " + std::to_string(best);
            }
        }
    }
    EXPECT_EQ(over, 0) << "first at " << first;
    EXPECT_LE(steep_pixels, int(f.width * f.height / 1000));

    // The recovered grain: within the bound, zero-mean, with the variance of the fields.
    double sum = 0, sum_sq = 0;
    float lowest = 1e9f, highest = -1e9f;
    for (double g : grains) {
        sum += g;
        sum_sq += g * g;
        lowest = std::min(lowest, float(g));
        highest = std::max(highest, float(g));
    }
    ASSERT_GT(grains.size(), std::size_t(c.middle_only ? 2000 : 10000));
    const double mean = sum / double(grains.size());
    const double sd = std::sqrt(sum_sq / double(grains.size()) - mean * mean);
    const double expected_sd =
        std::sqrt((chroma2_reference::sqf(0.85f * weights.low) + chroma2_reference::sqf(weights.middle) +
                   chroma2_reference::sqf(1.15f * weights.high)) / 12.0) / weights.norm;
    EXPECT_LE(highest, 1.05f * bound);
    EXPECT_GE(lowest, -1.05f * bound);
    EXPECT_NEAR(mean, 0.0, 0.05 * bound);
    EXPECT_NEAR(sd, expected_sd, 0.08 * expected_sd);
    RecordProperty("grain_groups", int(grains.size()));
    RecordProperty("grain_mean_per_mille", int(std::lround(1000 * mean)));
    RecordProperty("grain_sd_per_mille", int(std::lround(1000 * sd)));
    if (c.middle_only) {
        EXPECT_GT(highest, 0.9f * bound);
        EXPECT_LT(lowest, -0.9f * bound);
    }
}

INSTANTIATE_TEST_SUITE_P(Chroma2PixelReference, NoiseAir,
                         ::testing::Values(AirCase{"MiddleCellsWarm", {0.0f, 1.0f, 0.0f, 3.7f}, -0.6f, true},
                                           AirCase{"ThreeRegistersCool", {0.5f, 0.3f, 0.9f, 11.2f}, 0.8f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvanite
