// The renderer on a real window: creation and its choices, global uniforms, and the
// layouts of the uniform blocks as GL sees them.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu/shader_sources.hpp"
#include "support/graphics_harness.hpp"
#include "support/log_capture.hpp"

namespace corvanite {
namespace {

using testing::GraphicsHarness;
using F = gpu::TextureFormat;

gpu::SurfaceCapabilities caps(std::vector<F> formats, std::vector<gpu::PresentMode> modes,
                              std::vector<gpu::CompositeAlphaMode> alpha) {
    // Every capability list built here allows RenderAttachment usage.
    return {std::move(formats), std::move(modes), std::move(alpha), gpu::TextureUsage::RenderAttachment};
}

TEST(GraphicsState, CreationUsesTheContextAsAdapterAndConfiguresTheWindowSize) {
    testing::LogCapture log("corvanite::graphics::state");
    GraphicsHarness h(96, 64);
    // On failure the renderer's error chain is printed.
    ASSERT_TRUE(h.graphics) << h.error->chain();
    // The GL context stands in for the adapter, so its GL_RENDERER string is the expected adapter
    // name.
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    EXPECT_EQ(h.graphics->adapter_name(), renderer);
    const auto& config = h.graphics->surface_config();
    EXPECT_EQ(config.width, 96u);
    EXPECT_EQ(config.height, 64u);
    // The default capabilities give an sRGB format, FIFO presentation and a frame latency of 1.
    EXPECT_EQ(config.format, F::Rgba8UnormSrgb);
    EXPECT_EQ(config.present_mode, gpu::PresentMode::Fifo);
    EXPECT_EQ(config.desired_maximum_frame_latency, 1u);
    EXPECT_TRUE(h.graphics->capture_available());
    // No scene requests were given, so no feature rings exist.
    EXPECT_TRUE(h.graphics->feature_streams().empty());
    // The phosphor and scaled targets are both null right after creation; the resize test shows
    // phosphor targets appearing once a render uses phosphor.
    EXPECT_EQ(h.graphics->phosphor_targets(), nullptr);
    EXPECT_EQ(h.graphics->scaled_target(), nullptr);
    const std::string text = log.text();
    // The adapter line goes on after the renderer name with a parenthesised detail, so only its
    // start is matched.
    EXPECT_NE(text.find("info Using adapter: " + renderer + " ("), std::string::npos) << text;
    EXPECT_NE(text.find("info Adapter limits: max_texture_2d="), std::string::npos);
    EXPECT_NE(text.find("info Surface capabilities: usages=TextureUsages("), std::string::npos);
    EXPECT_NE(text.find("info Surface configured: 96x64 Rgba8UnormSrgb Opaque, present_mode=Fifo, max_frame_latency=1"),
              std::string::npos)
        << text;
}

TEST(GraphicsState, SurfaceChoicesFollowTheCapabilityLists) {
    using P = gpu::PresentMode;
    using A = gpu::CompositeAlphaMode;
    struct Case {
        const char* name;
        gpu::SurfaceCapabilities caps;
        // A non-null error means creation must fail with exactly this chain, and the remaining
        // fields are then unused.
        const char* error;  // null: creation succeeds
        F format;
        A alpha;
        bool capture;
    };
    // FIFO is required even when format and alpha suit; an sRGB format is chosen even when listed
    // later; with no sRGB format the first is kept; with no Opaque the first alpha listed is
    // taken; Rg11b10Float is accepted but makes capture unavailable.
    const Case cases[] = {
        {"no FIFO", caps({F::Rgba8UnormSrgb}, {P::Immediate}, {A::Opaque}),
         "selected surface does not support required deterministic FIFO presentation", F::Rgba8UnormSrgb, A::Opaque,
         false},
        {"sRGB later in the list", caps({F::Bgra8Unorm, F::Bgra8UnormSrgb}, {P::Fifo}, {A::Opaque}), nullptr,
         F::Bgra8UnormSrgb, A::Opaque, true},
        {"no sRGB format", caps({F::Bgra8Unorm, F::Rgba8Unorm}, {P::Fifo}, {A::Opaque}), nullptr, F::Bgra8Unorm,
         A::Opaque, true},
        {"no opaque alpha", caps({F::Rgba8UnormSrgb}, {P::Immediate, P::Fifo}, {A::PreMultiplied, A::Inherit}), nullptr,
         F::Rgba8UnormSrgb, A::PreMultiplied, true},
        {"uncapturable format", caps({F::Rg11b10Float}, {P::Fifo}, {A::Opaque}), nullptr, F::Rg11b10Float, A::Opaque,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log("corvanite::graphics::state");
        // GraphicsOptions replaces the surface's real capabilities with the case's lists.
        GraphicsHarness h(48, 32, {}, GraphicsOptions{c.caps});
        if (c.error != nullptr) {
            ASSERT_FALSE(h.graphics);
            EXPECT_EQ(h.error->chain(), c.error);
            continue;
        }
        ASSERT_TRUE(h.graphics) << h.error->chain();
        EXPECT_EQ(h.graphics->surface_config().format, c.format);
        EXPECT_EQ(h.graphics->surface_config().alpha_mode, c.alpha);
        EXPECT_EQ(h.graphics->capture_available(), c.capture);
        // The warning names Rg11b10Float, so only the uncapturable case can log it; warned must
        // equal !capture.
        const bool warned = log.text().find("warning Frame capture is unavailable: surface format Rg11b10Float cannot be "
                                            "encoded as an 8-bit PNG") != std::string::npos;
        EXPECT_EQ(warned, !c.capture);
        // Rendering still works when capture is unavailable.
        ASSERT_TRUE(h.render().has_value());
        if (!c.capture) {
            // Asking for a capture then sets an error status and queues nothing.
            h.graphics->request_frame_capture("test_scene");
            ASSERT_TRUE(h.graphics->status().has_value());
            EXPECT_EQ(h.graphics->status()->text, "Frame capture is unavailable for this GPU surface format");
            EXPECT_TRUE(h.graphics->status()->is_error);
            EXPECT_FALSE(h.graphics->pending_capture().has_value());
        }
    }
}

// Only the presence of the variable counts: an empty value still turns diagnostics on.
TEST(GraphicsState, PacingDiagnosticsFollowThePresenceOfTheVariable) {
    ::setenv("CORVANITE_FRAME_PACING_DIAGNOSTICS", "", 1);
    {
        GraphicsHarness h(32, 32);
        ASSERT_TRUE(h.graphics);
        EXPECT_TRUE(h.graphics->pacing().enabled);
        ASSERT_TRUE(h.render().has_value());
        // One render records one pacing sample.
        EXPECT_EQ(h.graphics->pacing().samples, 1u);
    }
    ::unsetenv("CORVANITE_FRAME_PACING_DIAGNOSTICS");
    // This second renderer is made after the first one's scope has ended, with the variable unset.
    GraphicsHarness h(32, 32);
    ASSERT_TRUE(h.graphics);
    EXPECT_FALSE(h.graphics->pacing().enabled);
}

TEST(GraphicsState, ResizeWithAZeroSideChangesNothing) {
    GraphicsHarness h(64, 40);
    ASSERT_TRUE(h.graphics);
    // Either side being zero leaves the configured 64x40 surface as it was.
    h.graphics->resize(0, 30);
    h.graphics->resize(30, 0);
    EXPECT_EQ(h.graphics->surface_config().width, 64u);
    EXPECT_EQ(h.graphics->surface_config().height, 40u);
    // Phosphor is on, so the first render makes phosphor targets with valid history.
    h.phosphor = {true, 1.0f, 100.0f, 0.0f, 0.0f};
    ASSERT_TRUE(h.render().has_value());
    ASSERT_NE(h.graphics->phosphor_targets(), nullptr);
    EXPECT_TRUE(h.graphics->phosphor_targets()->history_valid);
    // A real resize invalidates the phosphor history, since the old frames have a different size.
    h.graphics->resize(50, 30);
    EXPECT_EQ(h.graphics->surface_config().width, 50u);
    EXPECT_EQ(h.graphics->surface_config().height, 30u);
    EXPECT_FALSE(h.graphics->phosphor_targets()->history_valid);
}

TEST(GraphicsState, GlobalsCarryTheFrameTimeAndTheSizeTheSceneDrawsAt) {
    GraphicsHarness h(200, 100);
    ASSERT_TRUE(h.graphics);
    h.scenes.scene->scale = 0.5f;
    h.frame.time = 2.0f;
    ASSERT_TRUE(h.render(0.25f).has_value());
    const GlobalUniforms& g = h.graphics->last_globals();
    // time is the frame time plus the delta passed to render: 2.0 + 0.25 = 2.25.
    EXPECT_FLOAT_EQ(g.time, 2.25f);
    EXPECT_FLOAT_EQ(g.delta_time, 0.25f);
    // Resolution is the window times the scene's scale: 200 * 0.5 = 100 and 100 * 0.5 = 50.
    EXPECT_FLOAT_EQ(g.resolution[0], 100.0f);
    EXPECT_FLOAT_EQ(g.resolution[1], 50.0f);
}

// Offsets and sizes of the uniform blocks, as GL lays them out, against the C++ records.
TEST(GraphicsState, UniformBlockLayoutsMatchTheRecords) {
    GraphicsHarness h(32, 32);
    ASSERT_TRUE(h.graphics);
    const auto& post = h.graphics->post_process();
    // Each pipeline must build with an empty log, with no messages at all.
    EXPECT_EQ(post.phosphor.pipeline.build_log(), "");
    EXPECT_EQ(post.scale.pipeline.build_log(), "");
    ASSERT_NE(h.graphics->capture_setup(), nullptr);
    EXPECT_EQ(h.graphics->capture_setup()->blit.pipeline.build_log(), "");
    EXPECT_EQ(h.scenes.scene->pipeline().build_log(), "");

    // The last argument chooses a uniform block here and a shader storage block for FeatureRing
    // below.
    auto phosphor = gpu::introspect_block(post.phosphor.pipeline.gl_program(), "ScreenPhosphorUniforms", false);
    ASSERT_TRUE(phosphor.found);
    EXPECT_EQ(phosphor.binding, 0);
    EXPECT_EQ(phosphor.data_size, int(sizeof(ScreenPhosphorUniforms)));
    // The block may have only frame and effects, each at the offset the C++ record uses; any other
    // member name fails.
    for (const auto& m : phosphor.members) {
        if (m.name == "ScreenPhosphorUniforms.frame") {
            EXPECT_EQ(m.offset, int(offsetof(ScreenPhosphorUniforms, frame)));
        } else {
            EXPECT_EQ(m.name, "ScreenPhosphorUniforms.effects");
            EXPECT_EQ(m.offset, int(offsetof(ScreenPhosphorUniforms, effects)));
        }
    }

    auto globals = gpu::introspect_block(h.scenes.scene->pipeline().gl_program(), "GlobalUniforms", false);
    ASSERT_TRUE(globals.found);
    // The globals block is expected at binding 0.
    EXPECT_EQ(globals.binding, 0);
    EXPECT_EQ(globals.data_size, int(sizeof(GlobalUniforms)));

    // A ring reader: the storage block and the ring's uniform at group 1 after the globals.
    const std::string ring_shader = R"(
#ifdef CORVANITE_VERTEX_STAGE
void vs_main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }
#endif
#ifdef CORVANITE_FRAGMENT_STAGE
layout(std430, binding = 0) readonly buffer FeatureRing { float values[]; } ring;
layout(std140, binding = 1) uniform AudioUniforms {
    uint frame_index;
    uint history_frames;
    uint freq_bins;
    uint channels;
    float sample_rate;
    uint hop_size;
    float frame_period_seconds;
    uint padding;
} audio;
layout(location = 0) out vec4 out_color;
void fs_main() {
    out_color = vec4(ring.values[audio.frame_index], float(audio.history_frames + audio.freq_bins + audio.channels),
                     audio.sample_rate + float(audio.hop_size) + audio.frame_period_seconds, float(audio.padding)
                     + globals.time);
}
#endif
)";
    const auto& device = h.graphics->device();
    // Group 0 is the globals layout and group 1 the feature history layout, in the order the
    // shader expects.
    auto layout = device.create_pipeline_layout("ring reader layout",
                                                {&h.graphics->globals_layout(), &h.graphics->feature_history_layout()});
    // The scene prelude supplies the globals block; the fragment stage reads every AudioUniforms
    // member, so GL keeps all eight active and their offsets can be checked.
    auto module = device.create_shader_module(
        "ring reader", gpu::assemble_module_text({}, {*shaders::find("common/scene_prelude.glsl")}, ring_shader));
    gpu::ColorTargetState target;
    target.format = h.graphics->surface_format();
    auto pipeline =
        device.create_render_pipeline({"ring reader pipeline", &layout, &module, "vs_main", "fs_main", {target}});
    ASSERT_TRUE(pipeline.has_value()) << pipeline.error().chain();
    EXPECT_EQ(pipeline->build_log(), "");
    auto audio = gpu::introspect_block(pipeline->gl_program(), "AudioUniforms", false);
    ASSERT_TRUE(audio.found);
    EXPECT_EQ(audio.binding, 1);
    EXPECT_EQ(audio.data_size, int(sizeof(AudioUniforms)));
    const std::pair<const char*, std::size_t> offsets[] = {
        {"AudioUniforms.frame_index", offsetof(AudioUniforms, frame_index)},
        {"AudioUniforms.history_frames", offsetof(AudioUniforms, history_frames)},
        {"AudioUniforms.freq_bins", offsetof(AudioUniforms, freq_bins)},
        {"AudioUniforms.channels", offsetof(AudioUniforms, channels)},
        {"AudioUniforms.sample_rate", offsetof(AudioUniforms, sample_rate)},
        {"AudioUniforms.hop_size", offsetof(AudioUniforms, hop_size)},
        {"AudioUniforms.frame_period_seconds", offsetof(AudioUniforms, frame_period_seconds)},
        {"AudioUniforms.padding", offsetof(AudioUniforms, padding)},
    };
    // Exactly eight members: none dropped and none extra.
    ASSERT_EQ(audio.members.size(), std::size(offsets));
    for (const auto& [name, offset] : offsets) {
        // Members are looked up by name because GL may list active members in any order.
        auto it = std::find_if(audio.members.begin(), audio.members.end(), [&](const auto& m) { return m.name == name; });
        ASSERT_NE(it, audio.members.end()) << name;
        EXPECT_EQ(it->offset, int(offset)) << name;
    }
    auto ring = gpu::introspect_block(pipeline->gl_program(), "FeatureRing", true);
    ASSERT_TRUE(ring.found);
    EXPECT_EQ(ring.binding, 0);
}

}  // namespace
}  // namespace corvanite

namespace corvanite {
namespace {

// The shell destroys the renderer before the scenes: their GPU objects outlive the context.
TEST(GraphicsState, SceneObjectsMayOutliveTheRenderer) {
    ASSERT_TRUE(testing::sdl_video_ready());
    SDL_Window* window = SDL_CreateWindow("corvanite lifetime test", 0, 0, 32, 32, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr);
    auto graphics = GraphicsState::create(window, {});
    ASSERT_TRUE(graphics.has_value());
    testing::TestScenes scenes;
    ASSERT_TRUE(scenes.scene->create_gpu_resources((*graphics)->scene_gpu_setup()).has_value());
    // The buffer can be mapped for reading and is still alive when the renderer is destroyed.
    auto buffer = (*graphics)->device().create_buffer({"late buffer", 64, gpu::BufferUsage::MapRead |
                                                                             gpu::BufferUsage::CopyDst});
    // The map request is still pending when the renderer goes away.
    buffer.map_read_async([](gpu::MapStatus) {});
    // The renderer goes first, then the scenes' GPU objects, then the buffer and finally the
    // window; the test passes if none of this crashes.
    graphics->reset();
    scenes.manager.reset();
    buffer = {};
    SDL_DestroyWindow(window);
}

}  // namespace
}  // namespace corvanite
