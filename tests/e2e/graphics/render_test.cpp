// The per-frame render on a real window: clear colour, target routing with render scale
// and phosphor, orientation, the phosphor's decay, binding failures and surface outcomes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/graphics_harness.hpp"
#include "support/log_capture.hpp"

#include <imgui.h>

namespace corvanite {
namespace {

using testing::GraphicsHarness;
using testing::expect_near_rgba;
using F = gpu::TextureFormat;

int srgb_byte(double linear) {
    const double e = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return int(std::lround(std::clamp(e, 0.0, 1.0) * 255.0));
}

GraphicsOptions only_format(F format) {
    return GraphicsOptions{gpu::SurfaceCapabilities{
        {format}, {gpu::PresentMode::Fifo}, {gpu::CompositeAlphaMode::Opaque}, gpu::TextureUsage::RenderAttachment}};
}

TEST(Render, WithoutViewsTheVisualizationClearColourShows) {
    GraphicsHarness h(64, 48);
    ASSERT_TRUE(h.graphics);
    ASSERT_TRUE(h.render(1.0f / 60.0f, /*with_views=*/false).has_value());
    EXPECT_EQ(h.scenes.scene->draws, 0);
    EXPECT_EQ(h.overlay_calls, 1);
    expect_near_rgba(h.window_pixel(10, 10), {39, 39, 63, 255});
    expect_near_rgba(testing::GpuHarness::pixel(h.surface_pixels(), 64, 40, 30), {39, 39, 63, 255});
}

// A mark at the top-left corner stays there on screen, whatever the route to the surface.
TEST(Render, TheMarkStaysAtTheTopLeftOnEveryRoute) {
    struct Case {
        float scale;
        bool phosphor;
        F format;
    };
    for (F format : {F::Rgba8UnormSrgb, F::Bgra8UnormSrgb}) {
        GraphicsHarness h(120, 90, {}, only_format(format));
        ASSERT_TRUE(h.graphics);
        for (float scale : {1.0f, 0.8f}) {
            for (bool phosphor : {false, true}) {
                SCOPED_TRACE(fmt::format("{} scale {} phosphor {}", gpu::format_name(format), scale, phosphor));
                h.scenes.scene->scale = scale;
                h.phosphor = {phosphor, 1.0f, 15.0f, 0.0f, 0.0f};
                ASSERT_TRUE(h.render().has_value());
                EXPECT_EQ(h.graphics->scaled_target() != nullptr, scale != 1.0f);
                expect_near_rgba(h.window_pixel(2, 2), {255, 0, 0, 255}, 0);
                expect_near_rgba(h.window_pixel(117, 2), {0, 0, 255, 255}, 0);
                expect_near_rgba(h.window_pixel(2, 87), {0, 0, 255, 255}, 0);
                expect_near_rgba(h.window_pixel(117, 87), {0, 0, 255, 255}, 0);
            }
        }
    }
}

TEST(Render, AnOddWidthAtHalfScaleDrawsA501PixelSceneAtFullSize) {
    GraphicsHarness h(1001, 60);
    ASSERT_TRUE(h.graphics);
    h.scenes.scene->scale = 0.5f;
    ASSERT_TRUE(h.render().has_value());
    ASSERT_NE(h.graphics->scaled_target(), nullptr);
    EXPECT_EQ(h.graphics->scaled_target()->width, 501u);
    EXPECT_EQ(h.graphics->scaled_target()->height, 30u);
    // The mark covers the left half of the top half; the enlarged scene reaches every edge.
    expect_near_rgba(h.window_pixel(480, 2), {255, 0, 0, 255}, 0);
    expect_near_rgba(h.window_pixel(520, 2), {0, 0, 255, 255}, 0);
    expect_near_rgba(h.window_pixel(1000, 59), {0, 0, 255, 255}, 0);
    expect_near_rgba(h.window_pixel(0, 59), {0, 0, 255, 255}, 0);
}

TEST(Render, ANonFiniteRenderScaleDrawsWithoutTheScaledTarget) {
    GraphicsHarness h(64, 48);
    ASSERT_TRUE(h.graphics);
    for (float scale : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        h.scenes.scene->scale = 0.5f;
        ASSERT_TRUE(h.render().has_value());
        ASSERT_NE(h.graphics->scaled_target(), nullptr);
        h.scenes.scene->scale = scale;
        ASSERT_TRUE(h.render().has_value());
        EXPECT_EQ(h.graphics->scaled_target(), nullptr);
        EXPECT_FLOAT_EQ(h.graphics->last_globals().resolution[0], 64.0f);
        expect_near_rgba(h.window_pixel(2, 2), {255, 0, 0, 255}, 0);
    }
}

TEST(Render, SceneDrawSizeRoundsAndClamps) {
    struct Case {
        float scale;
        std::uint32_t w, h, want_w, want_h;
    };
    const Case cases[] = {
        {0.5f, 1001, 600, 501, 300},  {0.25f, 800, 600, 400, 300}, {1.0f, 1, 1, 1, 1},  {0.5f, 1, 1, 1, 1},
        {2.0f, 640, 360, 640, 360},   {0.8f, 1366, 768, 1093, 614}, {0.5f, 0, 0, 1, 1},
        {std::numeric_limits<float>::quiet_NaN(), 640, 360, 640, 360},
    };
    for (const Case& c : cases) {
        const SceneSize s = scene_draw_size(c.scale, c.w, c.h);
        EXPECT_EQ(s.width, c.want_w) << c.scale << " " << c.w;
        EXPECT_EQ(s.height, c.want_h) << c.scale << " " << c.h;
    }
}

// A white frame over black ones fades by exp(-dt / decay) per frame (strength 1, no bloom
// or bleed: the screen shows max(current, history x decay)).
TEST(Render, PhosphorAfterglowDecaysByTheTimeConstant) {
    GraphicsHarness h(64, 48);
    ASSERT_TRUE(h.graphics);
    const float dt = 1.0f / 60.0f;
    const float decay_ms = 100.0f;
    h.phosphor = {true, 1.0f, decay_ms, 0.0f, 0.0f};
    h.scenes.scene->background = {1.0f, 1.0f, 1.0f, 1.0f};
    h.scenes.scene->mark = {1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_TRUE(h.render(dt).has_value());
    expect_near_rgba(h.window_pixel(40, 30), {255, 255, 255, 255}, 0);
    h.scenes.scene->background = {0.0f, 0.0f, 0.0f, 1.0f};
    h.scenes.scene->mark = {0.0f, 0.0f, 0.0f, 1.0f};
    const double k = std::exp(-double(dt) / (decay_ms / 1000.0));
    for (int n = 1; n <= 6; ++n) {
        ASSERT_TRUE(h.render(dt).has_value());
        const int want = srgb_byte(std::pow(k, n));
        SCOPED_TRACE(n);
        expect_near_rgba(h.window_pixel(40, 30), {want, want, want, 255}, 1);
    }
    EXPECT_FLOAT_EQ(phosphor_decay(5000.0f, 1.0f / 60.0f), std::exp(-1.0f / 300.0f));
}

// A long trail keeps fading whatever the frame rate: after one, three and eight time
// constants of black frames the screen shows exp(-t / decay) of the white, the last the
// background. (A history re-stored in 8 bits stops where one frame's decay is below half a
// step: at 160 frames per second with 2500 ms the white never fades at all.) The 32-bit
// float history rounds each frame's value by up to one unit in its last place (2^-23 of it
// when the driver truncates; half that when it rounds to nearest), so after n frames the
// value lies within (1 - 2^-23)^n and (1 + 2^-24)^n of exp(-t / decay).
TEST(Render, PhosphorTrailReachesTheBackgroundAtAnyFrameRate) {
    GraphicsHarness h(64, 48);
    ASSERT_TRUE(h.graphics);
    struct Case {
        float fps;
        float decay_ms;
    };
    for (const Case c : {Case{160.0f, 2500.0f}, Case{60.0f, 2500.0f}, Case{160.0f, 80.0f}}) {
        SCOPED_TRACE(fmt::format("{} fps, decay {} ms", c.fps, c.decay_ms));
        const float dt = 1.0f / c.fps;
        h.phosphor = {true, 1.0f, c.decay_ms, 0.0f, 0.0f};
        h.scenes.scene->background = {1.0f, 1.0f, 1.0f, 1.0f};
        h.scenes.scene->mark = {1.0f, 1.0f, 1.0f, 1.0f};
        ASSERT_TRUE(h.render(dt).has_value());
        h.scenes.scene->background = {0.0f, 0.0f, 0.0f, 1.0f};
        h.scenes.scene->mark = {0.0f, 0.0f, 0.0f, 1.0f};
        const double frames_per_tau = double(c.decay_ms) / 1000.0 * c.fps;
        const double k = std::exp(-double(dt) / (double(c.decay_ms) / 1000.0));
        int n = 0;
        for (const double taus : {1.0, 3.0, 8.0}) {
            const int until = int(std::lround(taus * frames_per_tau));
            for (; n < until; ++n) {
                ASSERT_TRUE(h.render(dt).has_value());
            }
            const int lowest = srgb_byte(std::pow(k * (1.0 - std::ldexp(1.0, -23)), n)) - 1;
            const int highest = srgb_byte(std::pow(k * (1.0 + std::ldexp(1.0, -24)), n)) + 1;
            const std::array<int, 4> shown = h.window_pixel(40, 30);
            SCOPED_TRACE(fmt::format("{} frames ({} time constants): shown {}, exp(-t / decay) {}, allowed {} ... {}", n,
                                     taus, shown[0], srgb_byte(std::pow(k, n)), lowest, highest));
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_GE(shown[channel], lowest);
                EXPECT_LE(shown[channel], highest);
            }
        }
        // Eight time constants on, the background: exp(-8) is below one 8-bit sRGB step.
        EXPECT_LE(h.window_pixel(40, 30)[0], 1);
        // Switch the pass off so the next case starts from a fresh history.
        h.phosphor.screen_phosphor_enabled = false;
        ASSERT_TRUE(h.render(dt).has_value());
    }
}

TEST(Render, PhosphorRunsOnlyWhenEnabledAllowedAndVisible) {
    GraphicsHarness h(64, 48);
    ASSERT_TRUE(h.graphics);
    h.phosphor = {true, 0.0f, 100.0f, 0.0f, 0.5f};
    ASSERT_TRUE(h.render().has_value());
    EXPECT_EQ(h.graphics->phosphor_targets(), nullptr) << "strength and bloom at or below 0.001";
    h.phosphor.screen_phosphor_strength = 0.002f;
    ASSERT_TRUE(h.render().has_value());
    ASSERT_NE(h.graphics->phosphor_targets(), nullptr);
    EXPECT_TRUE(h.graphics->phosphor_targets()->history_valid);
    EXPECT_FALSE(h.graphics->phosphor_targets()->write_history_a);
    h.scenes.scene->post_processing = false;
    ASSERT_TRUE(h.render().has_value());
    EXPECT_FALSE(h.graphics->phosphor_targets()->history_valid) << "a frame without the pass invalidates the history";
}

TEST(Render, PhosphorUniformsFollowTheControls) {
    struct Case {
        ScreenPhosphorSettings s;
        float dt;
        std::array<float, 8> want;
    };
    const Case cases[] = {
        {{true, 2.0f, 5.0f, -1.0f, 0.5f}, 1.0f / 60.0f, {64, 48, 1.0f / 60.0f, 1.0f, 15.0f, 0.0f, 0.5f, 0.5f}},
        {{true, 0.5f, 9000.0f, 0.3f, 0.5f}, 1.0f / 30.0f, {64, 48, 1.0f / 30.0f, 0.5f, 5000.0f, 0.3f, 0.5f, 0.75f}},
        {{true, 0.5f, 100.0f, 0.3f, 1.0f}, 0.01f, {64, 48, 0.01f, 0.5f, 100.0f, 0.3f, 1.0f, 1.0f}},
        {{true, 0.5f, 100.0f, 0.3f, 1.0f}, -0.5f, {64, 48, 0.0f, 0.5f, 100.0f, 0.3f, 1.0f, 0.0f}},
        {{true, 0.5f, 100.0f, 0.3f, 0.0f}, 0.01f, {64, 48, 0.01f, 0.5f, 100.0f, 0.3f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        const ScreenPhosphorUniforms u = phosphor_uniforms(c.s, 64, 48, c.dt);
        for (int i = 0; i < 8; ++i) {
            const float got = i < 4 ? u.frame[i] : u.effects[i - 4];
            EXPECT_NEAR(got, c.want[i], 1e-5f) << "component " << i;
        }
    }
    EXPECT_EQ(phosphor_uniforms({}, 0, 0, 0.0f).frame[0], 1.0f);
}

// A scene drawn at a reduced size reaches the plain phosphor enlarged inside the phosphor
// pass, with no scene scale pass: a still scene then shows as the scale pass alone shows it
// (the history of a still image is the image), from the first phosphor frame on, in both
// surface formats; with bloom the scale pass runs as before.
TEST(Render, TheScaledSceneReachesThePlainPhosphorWithoutAScalePass) {
    auto passes = [](GraphicsHarness& h) {
        std::vector<std::string> labels;
        for (const auto& [label, ns] : h.graphics->device().take_pass_times()) {
            labels.emplace_back(label);
        }
        return labels;
    };
    auto ran = [](const std::vector<std::string>& labels, std::string_view label) {
        return std::find(labels.begin(), labels.end(), label) != labels.end();
    };
    for (F format : {F::Rgba8UnormSrgb, F::Bgra8UnormSrgb}) {
        SCOPED_TRACE(gpu::format_name(format));
        GraphicsHarness h(120, 90, {}, only_format(format));
        ASSERT_TRUE(h.graphics);
        h.graphics->device().set_pass_timing(true);
        h.scenes.scene->scale = 0.8f;
        h.phosphor = {false, 0.0f, 80.0f, 0.0f, 0.0f};
        ASSERT_TRUE(h.render().has_value());
        EXPECT_TRUE(ran(passes(h), "scene scale pass"));
        const std::vector<std::uint8_t> scaled_alone = h.surface_pixels();
        h.phosphor = {true, 0.6f, 400.0f, 0.0f, 0.0f};
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(fmt::format("phosphor frame {}", frame));
            ASSERT_TRUE(h.render().has_value());
            const std::vector<std::string> labels = passes(h);
            EXPECT_FALSE(ran(labels, "scene scale pass"));
            EXPECT_TRUE(ran(labels, "screen phosphor pass"));
            EXPECT_EQ(ran(labels, "phosphor history clear pass"), frame == 0);
            const std::vector<std::uint8_t> shown = h.surface_pixels();
            ASSERT_EQ(shown.size(), scaled_alone.size());
            int worst = 0;
            for (std::size_t i = 0; i < shown.size(); ++i) {
                worst = std::max(worst, std::abs(int(shown[i]) - int(scaled_alone[i])));
            }
            EXPECT_LE(worst, 1);
        }
        h.phosphor.screen_phosphor_bloom = 0.5f;
        ASSERT_TRUE(h.render().has_value());
        EXPECT_TRUE(ran(passes(h), "scene scale pass"));
    }
}

// The plain phosphor pipeline (no bloom or bleed samples) is taken exactly when neither adds
// anything by the shader's own thresholds: bloom at or below 0.001, or bleed or its blend at
// or below 0.001.
TEST(Render, ThePlainPhosphorPipelineServesFramesWithoutBloomOrBleed) {
    GraphicsHarness h(64, 48);
    ASSERT_TRUE(h.graphics);
    const PostProcessPipelines& post = h.graphics->post_process();
    struct Case {
        ScreenPhosphorSettings s;
        float dt;
        bool spreads;
    };
    const Case cases[] = {
        {{true, 0.3f, 80.0f, 0.0f, 0.0f}, 1.0f / 60.0f, false},   // the defaults
        {{true, 0.3f, 80.0f, 0.001f, 0.0f}, 1.0f / 60.0f, false},
        {{true, 0.3f, 80.0f, 0.002f, 0.0f}, 1.0f / 60.0f, true},
        {{true, 0.3f, 80.0f, 0.0f, 0.5f}, 1.0f / 60.0f, true},
        {{true, 0.3f, 80.0f, 0.0f, 0.5f}, 0.0f, false},           // no time passed: blend 0
        {{true, 0.3f, 80.0f, 0.0f, 0.001f}, 1.0f / 60.0f, false},
        {{true, 0.3f, 80.0f, 1.0f, 1.0f}, 1.0f / 60.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("bloom {} bleed {} dt {}", c.s.screen_phosphor_bloom, c.s.screen_phosphor_bleed, c.dt));
        const ScreenPhosphorUniforms u = phosphor_uniforms(c.s, 64, 48, c.dt);
        EXPECT_EQ(phosphor_spreads(u), c.spreads);
        EXPECT_EQ(&post.phosphor_pipeline(u), c.spreads ? &post.phosphor.pipeline : &post.phosphor_plain_pipeline);
    }
}

// Bloom still lights a frame through the full pipeline: over an even grey c (no history
// weight, strength 0) the screen shows c + 0.55 x bloom x bright x c x (0.72 + 0.28 x bright),
// bright = smoothstep(0.24, 0.92, c) (every sample of an even image is c); with bloom 0 the
// plain pipeline shows c.
TEST(Render, PhosphorBloomLightsAnEvenGreyAndItsAbsenceLeavesItAsItIs) {
    GraphicsHarness h(64, 48);
    ASSERT_TRUE(h.graphics);
    const double c = std::pow((188.0 / 255.0 + 0.055) / 1.055, 2.4);  // exactly representable in sRGB bytes
    h.scenes.scene->background = {float(c), float(c), float(c), 1.0f};
    h.scenes.scene->mark = {float(c), float(c), float(c), 1.0f};
    for (float bloom : {0.0f, 0.6f}) {
        SCOPED_TRACE(bloom);
        h.phosphor = {true, bloom > 0.0f ? 0.0f : 0.002f, 100.0f, bloom, 0.0f};
        ASSERT_TRUE(h.render(1.0f / 60.0f).has_value());
        const double t = std::clamp((c - 0.24) / (0.92 - 0.24), 0.0, 1.0);
        const double bright = t * t * (3.0 - 2.0 * t);
        const double want = std::min(c + 0.55 * bloom * bright * c * (0.72 + 0.28 * bright), 1.0);
        const int v = srgb_byte(want);
        expect_near_rgba(h.window_pixel(40, 30), {v, v, v, 255}, 1);
    }
}

TEST(Render, ABindingFailureSkipsOnlyTheSceneAndIsLoggedEveryFrame) {
    testing::LogCapture log("corvanite::graphics::state");
    GraphicsHarness h(64, 48);
    ASSERT_TRUE(h.graphics);
    h.scenes.scene->requirements.requests = {
        {Retention::None, Retention::Hops(4), AnalysisProduct::CqtMagnitudeStereo}};
    ASSERT_TRUE(h.render().has_value());
    ASSERT_TRUE(h.render().has_value());
    EXPECT_EQ(h.scenes.scene->draws, 0);
    EXPECT_EQ(h.overlay_calls, 2);
    expect_near_rgba(h.window_pixel(2, 2), {39, 39, 63, 255});
    const std::string line = "error Skipping scene frame due to GPU resource assembly failure: GPU feature "
                             "CqtMagnitudeStereo was requested by the active scene but no renderer stream is registered";
    const std::string text = log.text();
    const auto first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(line, first + 1), std::string::npos) << "logged in every frame";
}

// The scene picker switches the scene inside the GUI frame, after the views were assembled
// for the scene before: that frame draws no scene and logs nothing; a binding failure of the
// new scene in a later frame is still an Error.
TEST(Render, TheFrameOfASceneSwitchDrawsNoSceneAndLogsNoError) {
    testing::LogCapture log("corvanite::graphics::state");
    GraphicsHarness h(64, 48);
    ASSERT_TRUE(h.graphics);
    auto owned = std::make_unique<testing::TestScene>();
    testing::TestScene* second = owned.get();
    ASSERT_TRUE(second->create_gpu_resources(h.graphics->scene_gpu_setup()).has_value());
    second->requirements.requests = {{Retention::None, Retention::Hops(4), AnalysisProduct::CqtMagnitudeStereo}};
    second->scale = 0.5f;
    h.scenes.manager->scenes.push_back(std::move(owned));

    bool pick_second = true;
    const auto overlays = [&](SceneManager& scenes, const OverlayStatus*) {
        if (pick_second) {
            scenes.active = 1;
        }
    };
    ASSERT_TRUE(h.graphics->render(h.frame, &h.scenes.views, *h.scenes.manager, h.phosphor, overlays).has_value());
    EXPECT_EQ(h.scenes.scene->draws, 0);
    EXPECT_EQ(second->draws, 0);
    expect_near_rgba(h.window_pixel(2, 2), {39, 39, 63, 255});
    EXPECT_EQ(log.text().find("error"), std::string::npos) << log.text();

    pick_second = false;
    ASSERT_TRUE(h.graphics->render(h.frame, &h.scenes.views, *h.scenes.manager, h.phosphor, overlays).has_value());
    EXPECT_NE(log.text().find("error Skipping scene frame due to GPU resource assembly failure: GPU feature "
                              "CqtMagnitudeStereo was requested by the active scene"),
              std::string::npos)
        << log.text();

    // Back to the first scene: its frame of the switch is skipped too, then it draws again.
    const auto back = [&](SceneManager& scenes, const OverlayStatus*) { scenes.active = 0; };
    ASSERT_TRUE(h.graphics->render(h.frame, &h.scenes.views, *h.scenes.manager, h.phosphor, back).has_value());
    EXPECT_EQ(h.scenes.scene->draws, 0);
    ASSERT_TRUE(h.render().has_value());
    EXPECT_EQ(h.scenes.scene->draws, 1);
}

// What the render does with each acquire outcome (forced through the surface's test seam).
TEST(Render, SurfaceOutcomes) {
    struct Case {
        gpu::SurfaceStatus status;
        bool ok;
        bool drawn;  // GUI frame and scene ran
    };
    using S = gpu::SurfaceStatus;
    const Case cases[] = {
        {S::Timeout, true, false}, {S::Occluded, true, false}, {S::Outdated, true, false},
        {S::Lost, true, false},    {S::Validation, false, false}, {S::Suboptimal, true, true},
    };
    GraphicsHarness h(64, 48);
    ASSERT_TRUE(h.graphics);
    h.phosphor = {true, 1.0f, 100.0f, 0.0f, 0.0f};
    h.scenes.scene->scale = 0.8f;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(gpu::surface_status_name(c.status)));
        ASSERT_TRUE(h.render().has_value());
        ASSERT_NE(h.graphics->scaled_target(), nullptr);
        ASSERT_TRUE(h.graphics->phosphor_targets()->history_valid);
        const int overlays = h.overlay_calls;
        const int draws = h.scenes.scene->draws;
        h.graphics->surface().force_next_status(c.status);
        auto result = h.render();
        EXPECT_EQ(result.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(result.error().chain(), "surface texture acquisition failed validation");
        }
        EXPECT_EQ(h.overlay_calls - overlays, c.drawn ? 1 : 0);
        EXPECT_EQ(h.scenes.scene->draws - draws, c.drawn ? 1 : 0);
        if (c.status == S::Lost) {
            EXPECT_EQ(h.graphics->scaled_target(), nullptr);
            EXPECT_FALSE(h.graphics->phosphor_targets()->history_valid);
        }
        if (c.status == S::Suboptimal) {
            EXPECT_FALSE(h.graphics->phosphor_targets()->history_valid);
        }
        // The next frame draws normally.
        ASSERT_TRUE(h.render().has_value());
        expect_near_rgba(h.window_pixel(2, 2), {255, 0, 0, 255}, 0);
    }
}

TEST(Render, TheStatusMessageReachesTheOverlaysUntilItsDeadline) {
    GraphicsHarness h(64, 48);
    ASSERT_TRUE(h.graphics);
    const auto before = MonotonicClock::now();
    h.graphics->set_status("hello", false);
    const auto after = MonotonicClock::now();
    ASSERT_TRUE(h.graphics->status().has_value());
    const auto deadline = h.graphics->status()->deadline;
    EXPECT_GE(deadline, before + std::chrono::seconds(8));
    EXPECT_LE(deadline, after + std::chrono::seconds(8));
    ASSERT_TRUE(h.render().has_value());
    EXPECT_EQ(h.last_overlay_status, "hello");
}

}  // namespace
}  // namespace corvanite

namespace corvanite {
namespace {

// The GUI's colours are already sRGB: they land on screen as given, upright.
TEST(Render, GuiColoursLandAsGivenAtTheirPlace) {
    GraphicsHarness h(80, 60);
    ASSERT_TRUE(h.graphics);
    h.phosphor = {true, 1.0f, 100.0f, 0.0f, 0.0f};
    for (float scale : {1.0f, 0.8f}) {
        h.scenes.scene->scale = scale;
        auto overlays = [](SceneManager&, const OverlayStatus*) {
            ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(10, 10), IM_COL32(200, 100, 50, 255));
        };
        SceneFrame frame;
        frame.delta_time = 1.0f / 60.0f;
        ASSERT_TRUE(h.graphics->render(frame, &h.scenes.views, *h.scenes.manager, h.phosphor, overlays).has_value());
        expect_near_rgba(h.window_pixel(3, 3), {200, 100, 50, 255}, 0);
        expect_near_rgba(h.window_pixel(3, 20), {255, 0, 0, 255}, 0);
    }
}

}  // namespace
}  // namespace corvanite
