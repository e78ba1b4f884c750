// The Chroma scene on the real renderer under Xvfb, fed with synthetic constant-Q and
// octave-fold histories: when it draws, what silence looks like, where a lit pitch class
// swells the ring, and the uniform block's layout.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "graphics/feature_rings.hpp"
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

}  // namespace
}  // namespace corvanite
