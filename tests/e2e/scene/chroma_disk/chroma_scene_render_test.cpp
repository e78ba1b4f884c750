// The Chroma scene on the real renderer under Xvfb, fed with synthetic constant-Q and
// octave-fold histories: when it draws, what silence looks like, where a lit pitch class
// swells the ring, and the uniform block's layout.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "graphics/feature_rings.hpp"
#include "e2e/scene/chroma_disk/chroma_reference.hpp"
#include "scene/chroma_disk/chroma_disk_uniforms.hpp"
#include "scene/chroma_disk/chroma_scene.hpp"
#include "scene/scene_manager.hpp"
#include "scene/scene_views.hpp"
#include "support/graphics_harness.hpp"

namespace corvanite {
namespace {

using P = AnalysisProduct;

using testing::expect_near_rgba;

constexpr int kSize = 128;
constexpr std::size_t kCqtBins = 1296;
constexpr std::size_t kFoldBins = 144;
constexpr float kRate = 48000.0f;

HistoryEntry entry(std::uint64_t sample_index, const std::vector<float>& values) {
    return {std::make_shared<const std::vector<float>>(values), std::make_shared<const std::vector<float>>(values),
            sample_index, 512, kRate};
}

// A snapshot whose fold ring holds `fold_items` hops, the last with `fold`, and whose CQT
// ring holds the newest hop with `cqt`.
std::shared_ptr<const ProductHistories> snapshot(std::size_t fold_items, const std::vector<float>& fold,
                                                 const std::vector<float>& cqt) {
    ProductHistories h;
    h.ring<P::CqtOctaveFoldStereo>() = HistoryRing<HistoryEntry>(8);
    h.ring<P::CqtMagnitudeStereo>() = HistoryRing<HistoryEntry>(1);
    const std::vector<float> quiet(kFoldBins, 0.0f);
    for (std::size_t i = 1; i <= fold_items; ++i) {
        const std::uint64_t s = i * 512;
        h.ring<P::CqtOctaveFoldStereo>().push_bounded(entry(s, i == fold_items ? fold : quiet));
        h.ring<P::CqtMagnitudeStereo>().push_bounded(entry(s, cqt));
        h.cqt_epoch = s;
    }
    h.hop_size = 512;
    h.sample_rate_hz = kRate;
    h.analysis_generation = 1;
    h.presentation = 1;
    return std::make_shared<const ProductHistories>(std::move(h));
}

class ChromaRender {
public:
    ChromaRender() {
        EXPECT_TRUE(testing::sdl_video_ready()) << SDL_GetError();
        window = SDL_CreateWindow("chroma scene test", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL);
        std::vector<std::unique_ptr<Scene>> list;
        list.push_back(ChromaScene::boxed());
        scene = static_cast<ChromaScene*>(list.front().get());
        requirements = scene->analysis_subscriptions();
        manager = std::make_unique<SceneManager>(std::move(list), 0);
        auto created = GraphicsState::create(window, requirements);
        EXPECT_TRUE(created.has_value()) << (created ? "" : created.error().chain());
        if (!created) {
            return;
        }
        graphics = std::move(*created);
        errors_before = gpu::gl_error_count();
        auto made = scene->create_gpu_resources(graphics->scene_gpu_setup());
        EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().chain());
    }
    ~ChromaRender() {
        if (graphics) {
            gpu::check_gl_errors("end of Chroma render test");
            EXPECT_EQ(gpu::gl_error_count(), errors_before) << "GL errors were reported (see the log)";
        }
        manager.reset();
        graphics.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
    }

    // Uploads the snapshot, assembles the views, updates the scene and renders one frame,
    // as a redraw does.
    void render(std::shared_ptr<const ProductHistories> histories) {
        AudioBuffer::upload(graphics->feature_streams(), graphics->queue(), *histories);
        auto views = SceneViews::assemble({}, {}, histories, requirements);
        ASSERT_TRUE(views.has_value()) << views.error().chain();
        frame.delta_time = 1.0f / 60.0f;
        frame.time += frame.delta_time;
        frame.window_size = {float(kSize), float(kSize)};
        scene->update(SceneUpdateContext{frame, *views, graphics->device(), graphics->queue(), views->epoch});
        auto overlays = [](SceneManager&, const OverlayStatus*) {};
        auto rendered = graphics->render(frame, &*views, *manager, ScreenPhosphorSettings{}, overlays);
        ASSERT_TRUE(rendered.has_value()) << rendered.error().chain();
    }

    // What the frame put on the surface (its own texture, so other windows on the display
    // cannot cover it), as RGBA.
    std::array<int, 4> pixel(int x, int y_from_top) const {
        const gpu::Texture& texture = graphics->surface().texture();
        const auto rgba = testing::read_texture_top_first(graphics->device(), graphics->queue(), texture);
        auto p = testing::GpuHarness::pixel(rgba, texture.width(), std::uint32_t(x), std::uint32_t(y_from_top));
        if (gpu::is_bgra(texture.format())) {
            std::swap(p[0], p[2]);
        }
        return p;
    }

    // The whole frame as RGBA rows top first.
    std::vector<std::uint8_t> frame_rgba() const {
        const gpu::Texture& texture = graphics->surface().texture();
        auto rgba = testing::read_texture_top_first(graphics->device(), graphics->queue(), texture);
        if (gpu::is_bgra(texture.format())) {
            for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
                std::swap(rgba[i], rgba[i + 2]);
            }
        }
        return rgba;
    }

    SDL_Window* window = nullptr;
    ChromaScene* scene = nullptr;
    SceneRequirements requirements;
    std::unique_ptr<SceneManager> manager;
    std::unique_ptr<GraphicsState> graphics;
    SceneFrame frame;
    std::uint64_t errors_before = 0;
};

double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

int srgb_byte(double linear) {
    const double e = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return int(std::lround(std::clamp(e, 0.0, 1.0) * 255.0));
}

// The point of a pixel centre in the shader's frame: y up, x scaled by the aspect (1 here).
std::array<double, 2> point_of(int x, int y_from_top) {
    return {(x + 0.5) / kSize * 2.0 - 1.0, 1.0 - (y_from_top + 0.5) / kSize * 2.0};
}

// What silence shows at a pixel with the default controls: the background, the core in the
// saturated palette colour at 0 with core light 0.36 (plus its share of the centre bloom),
// and the centre bloom at 0.22 of its glow; the ring adds nothing.
std::array<int, 4> silent_pixel(int x, int y_from_top) {
    const auto [px, py] = point_of(x, y_from_top);
    const double r = std::sqrt(px * px + py * py);
    const double inner = 0.265;
    const double es = 0.014;
    const double lo[3] = {0.012, 0.016, 0.040};
    const double hi[3] = {0.030, 0.018, 0.082};
    const double vignette[3] = {0.020, 0.034, 0.058};
    const double glow[3] = {0.015, 0.018, 0.030};
    const double palette0[3] = {0.97, 0.22, 0.18};
    const double luma = 0.2126 * palette0[0] + 0.7152 * palette0[1] + 0.0722 * palette0[2];
    const double mixing = std::clamp(0.7 * r + 0.12, 0.0, 1.0);
    const double v = 1.0 - smoothstep(0.35, 1.30, r);
    const double core_mask = 1.0 - smoothstep(inner - es, inner + es, r);
    const double q = r / std::max(1.25 * inner, 0.03);
    const double centre_bloom = std::exp(-(q * q) * 1.8) * 0.22;
    const double core_light = 0.36 + 0.08 * centre_bloom;
    std::array<int, 4> out{0, 0, 0, 255};
    for (int c = 0; c < 3; ++c) {
        const double core = luma + (palette0[c] - luma) * 2.0;
        const double background = lo[c] + (hi[c] - lo[c]) * mixing + vignette[c] * 0.38 * v * v +
                                  glow[c] * std::exp(-2.4 * (px * px + py * py));
        out[c] = srgb_byte(background + core * core_mask * core_light + core * centre_bloom * 0.55);
    }
    return out;
}

TEST(ChromaSceneRender, FewerThanEightFoldItemsShowOnlyTheClearColour) {
    ChromaRender h;
    ASSERT_TRUE(h.graphics);
    h.render(snapshot(7, std::vector<float>(kFoldBins, 0.0f), std::vector<float>(kCqtBins, 0.0f)));
    // The visualization pass's clear colour (0.02, 0.02, 0.05) everywhere, the centre too.
    for (const auto& [x, y] : {std::pair{64, 64}, std::pair{2, 2}, std::pair{64, 10}, std::pair{100, 90}}) {
        expect_near_rgba(h.pixel(x, y), {39, 39, 63, 255});
    }
}

TEST(ChromaSceneRender, SilenceShowsBackgroundCoreAndCentreBloom) {
    ChromaRender h;
    ASSERT_TRUE(h.graphics);
    h.render(snapshot(8, std::vector<float>(kFoldBins, 0.0f), std::vector<float>(kCqtBins, 0.0f)));
    EXPECT_EQ(h.scene->fold_average_drive, 0.0f);
    // Centre (core), inside the core edge, on the empty ring, outside it, and a corner.
    for (const auto& [x, y] : {std::pair{64, 64}, std::pair{70, 60}, std::pair{64, 30}, std::pair{20, 64},
                               std::pair{64, 120}, std::pair{2, 2}, std::pair{125, 125}}) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        expect_near_rgba(h.pixel(x, y), silent_pixel(x, y), 2);
    }
}

TEST(ChromaSceneRender, ALitFoldBinZeroSwellsTheRingAtTwelveOClock) {
    ChromaRender h;
    ASSERT_TRUE(h.graphics);
    std::vector<float> fold(kFoldBins, 0.0f);
    fold[0] = 1.0f;
    std::vector<float> cqt(kCqtBins, 0.0f);
    cqt[4 * kFoldBins] = 1.0f;  // A in the fifth octave feeds pitch class 0
    h.render(snapshot(8, fold, cqt));
    EXPECT_GT(h.scene->fold_average_drive, 0.0f);
    EXPECT_LT(h.scene->fold_average_drive, 1.0f / 144.0f + 1e-6f);

    // At radius 0.7 (beyond the resting ring at 0.4): lit straight up, untouched at 3, 6 and
    // 9 o'clock.
    const int up[2] = {64, 64 - int(0.7 * kSize / 2)};
    const auto lit = h.pixel(up[0], up[1]);
    const auto quiet = silent_pixel(up[0], up[1]);
    EXPECT_GT(lit[0] + lit[1] + lit[2], quiet[0] + quiet[1] + quiet[2] + 60)
        << lit[0] << " " << lit[1] << " " << lit[2];
    for (const auto& [x, y] : {std::pair{64 + int(0.7 * kSize / 2), 64}, std::pair{64, 64 + int(0.7 * kSize / 2)},
                               std::pair{63 - int(0.7 * kSize / 2), 64}}) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        expect_near_rgba(h.pixel(x, y), silent_pixel(x, y), 2);
    }
}

// Every pixel of a busy frame (a chord over a noise floor, the constant-Q row differing
// from the fold, wide octave blending, concave spokes, a rim bloom and a steep palette curve)
// against the picture computed from the definitions, within 2 levels.
TEST(ChromaSceneRender, EveryPixelMatchesTheDefinitions) {
    ChromaRender h;
    ASSERT_TRUE(h.graphics);
    std::vector<float> fold(kFoldBins), cqt(kCqtBins);
    std::uint32_t seed = 11;
    auto noise = [&](float scale) {
        seed = seed * 1664525u + 1013904223u;
        return scale * float(seed >> 8) / 16777216.0f;
    };
    for (float& v : fold) v = noise(0.004f);
    for (float& v : cqt) v = noise(0.003f);
    for (std::size_t pc : {0u, 50u, 97u, 143u}) {
        fold[pc] = 0.02f;
        for (std::size_t o = 1; o < 8; o += 2) cqt[o * kFoldBins + pc] = 0.01f * float(o);
    }
    h.scene->params.octave_blend = 1.4f;
    h.scene->params.spoke_concavity = 1.5f;
    h.scene->params.bloom_strength = 1.2f;
    h.scene->params.palette_curve = 0.6f;
    h.scene->params.peak_narrowing = 2.0f;
    h.render(snapshot(8, fold, cqt));
    // The fold-average drive the update uploads: the mean of the bins' drives.
    double drive_sum = 0;
    for (float v : fold) drive_sum += chroma_reference::drive(v, h.scene->params.disk_gain);
    const double fold_average_drive = drive_sum / kFoldBins;
    EXPECT_NEAR(h.scene->fold_average_drive, fold_average_drive, 1e-5);

    const auto rgba = h.frame_rgba();
    auto want_at = [&](double column, double row) {
        const auto c = chroma_reference::chroma_pixel(fold, cqt, h.scene->params, fold_average_drive, kSize, kSize,
                                                      (column + 0.5) / kSize, 1.0 - (row + 0.5) / kSize);
        return std::array<int, 3>{srgb_byte(c[0]), srgb_byte(c[1]), srgb_byte(c[2])};
    };
    int worst = 0, over = 0, steep = 0;
    for (int row = 0; row < kSize; ++row) {
        for (int column = 0; column < kSize; ++column) {
            const auto got = testing::GpuHarness::pixel(rgba, kSize, std::uint32_t(column), std::uint32_t(row));
            const auto want = want_at(column, row);
            int miss = 0;
            for (int k = 0; k < 3; ++k) miss = std::max(miss, std::abs(got[k] - want[k]));
            worst = std::max(worst, miss);
            if (miss <= 2) {
                continue;
            }
            // Where the picture is so steep that the GPU's rounding of the pixel position
            // decides, the range it takes within 0.01 pixel of the centre.
            std::array<int, 3> low = want, high = want;
            for (const auto& [dx, dy] : {std::pair{-0.01, 0.0}, {0.01, 0.0}, {0.0, -0.01}, {0.0, 0.01}}) {
                const auto near = want_at(column + dx, row + dy);
                for (int k = 0; k < 3; ++k) {
                    low[k] = std::min(low[k], near[k]);
                    high[k] = std::max(high[k], near[k]);
                }
            }
            bool inside = true;
            for (int k = 0; k < 3; ++k) inside = inside && got[k] >= low[k] - 2 && got[k] <= high[k] + 2;
            if (inside) {
                ++steep;
            } else if (over++ == 0) {
                ADD_FAILURE() << "pixel " << column << ", " << row << ": got " << got[0] << " " << got[1] << " "
                              << got[2] << ", want " << want[0] << " " << want[1] << " " << want[2];
            }
        }
    }
    EXPECT_EQ(over, 0) << "worst " << worst;
    EXPECT_LE(steep, kSize * kSize / 1000);
    RecordProperty("worst_byte_difference", worst);
}

TEST(ChromaSceneRender, UniformBlockOffsetsMatchTheRecord) {
    ChromaRender h;
    ASSERT_TRUE(h.graphics);
    ASSERT_TRUE(h.scene->gpu.has_value());
    EXPECT_EQ(h.scene->gpu->pipeline.build_log(), "");
    EXPECT_EQ(h.scene->gpu->quad_buffer_size, 144u);
    const auto block = gpu::introspect_block(h.scene->gpu->pipeline.gl_program(), "ChromaDiskUniforms", false);
    ASSERT_TRUE(block.found);
    EXPECT_EQ(block.binding, 3);
    EXPECT_EQ(block.data_size, int(sizeof(ChromaDiskUniforms)));
    const std::pair<const char*, std::size_t> offsets[] = {
        {"ChromaDiskUniforms.disk_gain", offsetof(ChromaDiskUniforms, disk_gain)},
        {"ChromaDiskUniforms.inner_radius", offsetof(ChromaDiskUniforms, inner_radius)},
        {"ChromaDiskUniforms.base_radius", offsetof(ChromaDiskUniforms, base_radius)},
        {"ChromaDiskUniforms.octave_blend", offsetof(ChromaDiskUniforms, octave_blend)},
        {"ChromaDiskUniforms.peak_narrowing", offsetof(ChromaDiskUniforms, peak_narrowing)},
        {"ChromaDiskUniforms.spoke_concavity", offsetof(ChromaDiskUniforms, spoke_concavity)},
        {"ChromaDiskUniforms.edge_softness", offsetof(ChromaDiskUniforms, edge_softness)},
        {"ChromaDiskUniforms.glow_strength", offsetof(ChromaDiskUniforms, glow_strength)},
        {"ChromaDiskUniforms.bloom_strength", offsetof(ChromaDiskUniforms, bloom_strength)},
        {"ChromaDiskUniforms.palette_curve", offsetof(ChromaDiskUniforms, palette_curve)},
        {"ChromaDiskUniforms.fold_average_drive", offsetof(ChromaDiskUniforms, fold_average_drive)},
        {"ChromaDiskUniforms._padding", offsetof(ChromaDiskUniforms, padding)},
    };
    for (const auto& [name, offset] : offsets) {
        auto it = std::find_if(block.members.begin(), block.members.end(), [&](const auto& m) { return m.name == name; });
        if (it == block.members.end()) {
            continue;  // a member the shader never reads may be dropped by the linker
        }
        EXPECT_EQ(it->offset, int(offset)) << name;
    }
    EXPECT_GE(block.members.size(), 11u);
}

// The shipped shader's two feature-ring uniform blocks, as the driver linked them, against
// the record the rings upload: binding, size and every member's offset.
TEST(ChromaSceneRender, FeatureRingBlocksOfTheShippedShaderMatchTheUploadedRecord) {
    ChromaRender h;
    ASSERT_TRUE(h.graphics);
    ASSERT_TRUE(h.scene->gpu.has_value());
    const GLuint program = h.scene->gpu->pipeline.gl_program();
    const std::pair<const char*, std::size_t> members[] = {
        {"frame_index", offsetof(AudioUniforms, frame_index)},
        {"history_frames", offsetof(AudioUniforms, history_frames)},
        {"freq_bins", offsetof(AudioUniforms, freq_bins)},
        {"channels", offsetof(AudioUniforms, channels)},
        {"sample_rate", offsetof(AudioUniforms, sample_rate)},
        {"hop_size", offsetof(AudioUniforms, hop_size)},
        {"frame_period_seconds", offsetof(AudioUniforms, frame_period_seconds)},
        {"padding", offsetof(AudioUniforms, padding)},
    };
    struct Ring {
        const char* uniforms;
        int uniform_binding;
        const char* storage;
        int storage_binding;
    };
    for (const Ring& ring : {Ring{"CqtAudioUniforms", 1, "CqtRing", 0}, Ring{"FoldAudioUniforms", 2, "FoldRing", 1}}) {
        SCOPED_TRACE(ring.uniforms);
        const auto block = gpu::introspect_block(program, ring.uniforms, false);
        ASSERT_TRUE(block.found);
        EXPECT_EQ(block.binding, ring.uniform_binding);
        EXPECT_EQ(block.data_size, int(sizeof(AudioUniforms)));
        // A std140 block keeps every member active, read or not.
        EXPECT_EQ(block.members.size(), std::size(members));
        for (const auto& [name, offset] : members) {
            const std::string full = std::string(ring.uniforms) + "." + name;
            auto it = std::find_if(block.members.begin(), block.members.end(),
                                   [&](const auto& m) { return m.name == full; });
            ASSERT_NE(it, block.members.end()) << full;
            EXPECT_EQ(it->offset, int(offset)) << full;
        }
        const auto storage = gpu::introspect_block(program, ring.storage, true);
        ASSERT_TRUE(storage.found) << ring.storage;
        EXPECT_EQ(storage.binding, ring.storage_binding);
    }
}

}  // namespace
}  // namespace corvanite
