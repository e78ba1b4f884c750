// The GPU layer's stricter parts on a real window under Xvfb: new textures of every format
// start at zero even where an old texture's pixels lay, the debug context with synchronous
// messages comes only with the debug checks, and under them a bind group whose resource was
// destroyed stops the draw (GL would bind whatever object got the name next).

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/contract.hpp"

#include "gpu/debug_checks.hpp"
#include "gpu/pipeline.hpp"
#include "support/gpu_harness.hpp"

namespace corvanite::gpu {
namespace {

using testing::GpuHarness;

// Green where every stored channel of the texel under the pixel is zero, red elsewhere.
constexpr const char* kZeroProbe = R"(
#ifdef CORVANITE_FRAGMENT_STAGE
layout(binding = 0) uniform sampler2D source;
layout(location = 0) out vec4 out_color;
void fs_main() {
    vec4 v = texelFetch(source, ivec2(gl_FragCoord.xy), 0);
    bool zero = v.r == 0.0 && (kChannels < 2 || (v.g == 0.0 && v.b == 0.0)) && (kChannels < 4 || v.a == 0.0);
    out_color = zero ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);
}
#endif
)";

// A cleared "old" texture of each format is destroyed, then a "fresh" one of the same size and
// usage is made. The probe draws green only where the fresh texel reads as zero.
TEST(GpuChecks, NewTexturesOfEveryFormatAreZeroWhereAnOldTextureWasDrawn) {
    GpuHarness h(64, 48);
    constexpr std::uint32_t kWidth = 37;
    constexpr std::uint32_t kHeight = 11;
    const std::uint32_t usage = TextureUsage::RenderAttachment | TextureUsage::TextureBinding | TextureUsage::CopySrc;
    struct Case {
        TextureFormat format;
        int channels;
    };
    // channels becomes kChannels in the probe. For example, R32Float (1) checks only red, and
    // Rg11b10Float (3) checks red, green and blue but not alpha, which that format does not store.
    const Case cases[] = {
        {TextureFormat::Rgba8Unorm, 4},  {TextureFormat::Rgba8UnormSrgb, 4}, {TextureFormat::Bgra8Unorm, 4},
        {TextureFormat::Rgba16Float, 4}, {TextureFormat::R32Float, 1},       {TextureFormat::Rgba32Float, 4},
        {TextureFormat::Rg11b10Float, 3},
    };
    // The unfilterable texture and non-filtering sampler let one layout take every listed format,
    // including the 32-bit float ones. texelFetch ignores the sampler's filtering anyway.
    auto layout = h.device.create_bind_group_layout("zero probe layout",
                                                    {{0, ShaderStage::Fragment, BindingType::UnfilterableTexture},
                                                     {1, ShaderStage::Fragment, BindingType::NonFilteringSampler}});
    auto pipeline_layout = h.device.create_pipeline_layout("zero probe pipeline layout", {&layout});
    auto sampler = h.device.create_sampler({"zero probe sampler"});
    // The target has the fresh texture's size, and the probe fetches at gl_FragCoord, so each
    // target pixel tests the texel at the same coordinates.
    auto target = h.device.create_texture({"zero probe target", kWidth, kHeight, TextureFormat::Rgba8Unorm, usage});
    auto target_view = target.create_view();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(format_name(c.format)));
        {
            // Pixels left behind: GL may give their memory to the next texture of this size.
            auto old = h.device.create_texture({"old texture", kWidth, kHeight, c.format, usage});
            auto old_view = old.create_view();
            auto encoder = h.device.create_command_encoder("old encoder");
            { auto pass = encoder.begin_render_pass({"old pass", {{&old_view, LoadOp::Clear, {0.7, 0.5, 0.25, 1.0}}}}); }
            // Waiting makes sure the clear has run before old goes out of scope at the block's
            // end, so its pixels really were written.
            h.queue.submit(encoder.finish());
            ASSERT_TRUE(h.device.poll_wait().has_value());
        }
        auto fresh = h.device.create_texture({"fresh texture", kWidth, kHeight, c.format, usage});
        auto fresh_view = fresh.create_view();
        // kChannels is set per format so the probe ignores channels the format does not have.
        auto module = h.device.create_shader_module(
            "zero probe", assemble_module_text({{"int", "kChannels", std::to_string(c.channels)}},
                                               {testing::kClipTriangleVertexStage}, kZeroProbe));
        auto pipeline = h.device.create_render_pipeline({"zero probe pipeline", &pipeline_layout, &module, "vs_main",
                                                         "fs_main", {testing::opaque_target(TextureFormat::Rgba8Unorm)}});
        // On failure, the error's full chain is printed.
        ASSERT_TRUE(pipeline.has_value()) << pipeline.error().chain();
        auto group = h.device.create_bind_group("zero probe group", layout, {{0, &fresh_view}, {1, &sampler}});
        auto encoder = h.device.create_command_encoder("zero probe encoder");
        {
            auto pass = encoder.begin_render_pass({"zero probe pass", {{&target_view}}});
            pass.set_pipeline(*pipeline);
            pass.set_bind_group(0, group);
            // Every target pixel is checked below, so this single triangle must cover the whole
            // target.
            pass.draw(3);
        }
        h.queue.submit(encoder.finish());
        // Rows come back top first, and pixel() yields the four bytes at (x, y). Green {0, 255, 0,
        // 255} means zero was read there.
        const auto pixels = h.read_top_first(target);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                ASSERT_EQ(GpuHarness::pixel(pixels, kWidth, x, y), (std::array<int, 4>{0, 255, 0, 255}))
                    << "at " << x << ", " << y;
            }
        }
    }
}

TEST(GpuChecks, TheDebugContextWithSynchronousMessagesComesOnlyWithTheDebugChecks) {
    // This test needs SDL video; without it the flags below could not be read.
    ASSERT_TRUE(testing::sdl_video_ready());
    for (bool checks : {false, true}) {
        SCOPED_TRACE(checks ? "checks on" : "checks off");
        // The setting must be made before GpuHarness is built, because the context flags checked
        // below belong to the harness's context.
        set_debug_checks(checks);
        GpuHarness h(32, 24);
        GLint flags = 0;
        glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
        // The debug bit and synchronous output must both follow the setting, in both directions.
        EXPECT_EQ((flags & GL_CONTEXT_FLAG_DEBUG_BIT) != 0, checks);
        EXPECT_EQ(glIsEnabled(GL_DEBUG_OUTPUT_SYNCHRONOUS) == GL_TRUE, checks);
        // GL errors are reported either way.
        EXPECT_EQ(glIsEnabled(GL_DEBUG_OUTPUT), GL_TRUE);
    }
    // Leaves the global setting on for the tests that run after this one in the same process.
    set_debug_checks(true);
}

// One uniform buffer, one texture and its sampler.
constexpr const char* kStaleProbe = R"(
#ifdef CORVANITE_FRAGMENT_STAGE
layout(std140, binding = 0) uniform Tint { vec4 tint; } tint;
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 out_color;
void fs_main() { out_color = tint.tint * textureLod(image, vec2(0.5), 0.0); }
#endif
)";

// Each case builds a group of buffer, texture view and sampler, destroys at most one of them,
// makes a successor of that kind, and expects draw to stop with a message naming the binding.
TEST(GpuChecks, ABindGroupWhoseResourceWasDestroyedStopsTheDraw) {
    GpuHarness h(64, 48);
    auto layout = h.device.create_bind_group_layout("stale layout",
                                                    {{0, ShaderStage::Fragment, BindingType::UniformBuffer},
                                                     {1, ShaderStage::Fragment, BindingType::FilterableTexture},
                                                     {2, ShaderStage::Fragment, BindingType::FilteringSampler}});
    auto pipeline_layout = h.device.create_pipeline_layout("stale pipeline layout", {&layout});
    auto module = h.device.create_shader_module(
        "stale probe", assemble_module_text({}, {testing::kClipTriangleVertexStage}, kStaleProbe));
    auto pipeline = h.device.create_render_pipeline({"stale pipeline", &pipeline_layout, &module, "vs_main", "fs_main",
                                                     {testing::opaque_target(TextureFormat::Rgba8Unorm)}});
    ASSERT_TRUE(pipeline.has_value()) << pipeline.error().chain();
    auto target = h.device.create_texture({"stale target", 4, 4, TextureFormat::Rgba8Unorm,
                                           TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    auto target_view = target.create_view();

    struct Case {
        int destroyed;  // 0 the buffer, 1 the texture, 2 the sampler; -1 none
        const char* expected;
    };
    // The -1 case shows a group whose resources all live draws without a stop, so the stops below
    // come from the destroyed resource.
    const Case cases[] = {
        {-1, nullptr},
        {0, "bind group \"stale group\" binding 0 names a buffer that was destroyed"},
        {1, "bind group \"stale group\" binding 1 names a texture that was destroyed"},
        {2, "bind group \"stale group\" binding 2 names a sampler that was destroyed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destroyed);
        // Kept in optionals so a resource can be destroyed with reset while the group still refers
        // to it.
        std::optional<Buffer> buffer = h.device.create_buffer({"tint", 16, BufferUsage::Uniform | BufferUsage::CopyDst});
        std::optional<Texture> texture = h.device.create_texture(
            {"image", 2, 2, TextureFormat::Rgba8Unorm, TextureUsage::TextureBinding | TextureUsage::CopyDst});
        std::optional<TextureView> view = texture->create_view();
        std::optional<Sampler> sampler = h.device.create_sampler({"image sampler"});
        // The group is made while all three resources are alive. Destruction comes only after
        // this.
        auto group = h.device.create_bind_group("stale group", layout,
                                                {{0, BufferBinding{&*buffer}}, {1, &*view}, {2, &*sampler}});
        // Successors of the destroyed object's kind, which GL may give its name.
        std::optional<Buffer> next_buffer;
        std::optional<Texture> next_texture;
        std::optional<Sampler> next_sampler;
        if (c.destroyed == 0) {
            buffer.reset();
            // The successor is created at once so GL may reuse the freed name. A check by name
            // alone would then bind this buffer silently.
            next_buffer = h.device.create_buffer({"successor", 16, BufferUsage::Uniform | BufferUsage::CopyDst});
        } else if (c.destroyed == 1) {
            // Both the view and its texture are released, so nothing keeps the texture alive
            // before its successor is created.
            view.reset();
            texture.reset();
            next_texture = h.device.create_texture(
                {"successor", 2, 2, TextureFormat::Rgba8Unorm, TextureUsage::TextureBinding | TextureUsage::CopyDst});
        } else if (c.destroyed == 2) {
            // Only the sampler goes. The buffer and texture stay valid, so the message must name
            // binding 2.
            sampler.reset();
            next_sampler = h.device.create_sampler({"successor"});
        }
        auto encoder = h.device.create_command_encoder("stale encoder");
        {
            auto pass = encoder.begin_render_pass({"stale pass", {{&target_view}}});
            pass.set_pipeline(*pipeline);
            pass.set_bind_group(0, group);
            if (c.expected == nullptr) {
                EXPECT_NO_THROW(pass.draw(3));
            } else {
                // ContractStop must come from draw itself with the exact message. If draw returns,
                // the case fails.
                try {
                    pass.draw(3);
                    ADD_FAILURE() << "a bind group with a destroyed resource was bound";
                } catch (const ContractStop& stop) {
                    EXPECT_EQ(std::string(stop.what()), c.expected);
                }
            }
        }
        // The encoder is still finished and submitted after a stopped draw, so the pass's end must
        // leave it usable.
        h.queue.submit(encoder.finish());
    }
}

}  // namespace
}  // namespace corvanite::gpu
