// The GPU layer on a real window under Xvfb: zero-filled resources, sRGB encoding,
// binding flattening, pipeline errors, row pitch rules, BGRA byte order, orientation and
// the surface's acquire outcomes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/contract.hpp"
#include "gpu/shader_sources.hpp"
#include "support/gpu_harness.hpp"

namespace corvanite::gpu {
namespace {

using testing::GpuHarness;
using testing::expect_near_rgba;

// Shared by the render targets here: RenderAttachment lets a pass clear or draw into the texture,
// CopySrc lets the harness read it back, and TextureBinding allows sampling.
constexpr std::uint32_t kRenderTarget =
    TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::TextureBinding;

// sRGB encoding of a linear value, as 8-bit.
int srgb_byte(double linear) {
    // Below the 0.0031308 knee the curve is linear, above it a power curve. Worked example: for
    // 0.02, 1.055 × 0.02^(1/2.4) − 0.055 ≈ 0.1517, and 0.1517 × 255 ≈ 38.7, which rounds to 39.
    const double e = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return int(std::lround(e * 255.0));
}

// The pass draws nothing, so its load op alone fills the texture. The inner scope ends the pass
// before finish, and the submit is queued before any later read-back.
void clear_texture(GpuHarness& h, const Texture& texture, Color color) {
    auto view = texture.create_view();
    auto encoder = h.device.create_command_encoder("clear encoder");
    {
        auto pass = encoder.begin_render_pass({"clear pass", {{&view, LoadOp::Clear, color, StoreOp::Store}}});
    }
    h.queue.submit(encoder.finish());
}

TEST(GpuLayer, NewTexturesAndBuffersAreZeroFilled) {
    GpuHarness h(64, 48);
    auto texture = h.device.create_texture({"zero texture", 300, 7, TextureFormat::Rgba8Unorm, kRenderTarget});
    // The texture has 300 × 4 = 1200 bytes per row, which is not a multiple of 256. Every byte
    // read back top-first must still be zero.
    for (std::uint8_t v : h.read_top_first(texture)) {
        ASSERT_EQ(v, 0);
    }
    auto buffer = h.device.create_buffer({"zero buffer", 1000, BufferUsage::MapRead | BufferUsage::CopyDst});
    // The map callback is ignored. poll_wait blocks until the map completes, and its result is
    // checked before mapped_range is read.
    buffer.map_read_async([](MapStatus) {});
    ASSERT_TRUE(h.device.poll_wait().has_value());
    auto bytes = buffer.mapped_range();
    ASSERT_EQ(bytes.size(), 1000u);
    for (std::byte b : bytes) {
        ASSERT_EQ(b, std::byte{0});
    }
}

TEST(GpuLayer, ClearOfAnSrgbTargetIsEncodedAndOfAUnormTargetIsNot) {
    GpuHarness h(64, 48);
    // Worked numbers: an sRGB target stores 0.02 as 39 and 0.05 as 63. A plain Rgba8Unorm target
    // stores 0.02 × 255 = 5.1 as 5 and 0.05 × 255 = 12.75 as 13.
    const Color clear{0.02, 0.02, 0.05, 1.0};
    struct Case {
        TextureFormat format;
        std::array<int, 4> want;
    };
    // Read-back returns bytes in memory order, so the Bgra8 case expects the blue byte (63) first.
    const Case cases[] = {
        {TextureFormat::Rgba8UnormSrgb, {39, 39, 63, 255}},
        {TextureFormat::Bgra8UnormSrgb, {63, 39, 39, 255}},  // read back as BGRA
        {TextureFormat::Rgba8Unorm, {5, 5, 13, 255}},
    };
    // These lines tie the table's hand-written 39 and 63 to the encoding formula, so the table and
    // srgb_byte cannot drift apart.
    EXPECT_EQ(srgb_byte(0.02), 39);
    EXPECT_EQ(srgb_byte(0.05), 63);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(format_name(c.format)));
        // The odd width of 17 px gives 68-byte rows. A single sampled texel at (3, 4) is enough
        // because the clear is uniform.
        auto texture = h.device.create_texture({"clear target", 17, 9, c.format, kRenderTarget});
        clear_texture(h, texture, clear);
        auto pixels = h.read_top_first(texture);
        expect_near_rgba(GpuHarness::pixel(pixels, 17, 3, 4), c.want);
    }
}

// Two groups, flattened: group 0 = {uniform, texture, sampler}, group 1 = {storage, uniform}.
// So: uniform bindings 0 (g0) and 1 (g1), storage binding 0, texture unit 0.
const char* flatten_body() {
    return R"(
#ifdef CORVANITE_VERTEX_STAGE
void vs_main() {
    const vec2 p[3] = vec2[3](vec2(-1.0, -3.0), vec2(3.0, 1.0), vec2(-1.0, 1.0));
    gl_Position = vec4(p[gl_VertexID], 0.0, 1.0);
}
#endif
#ifdef CORVANITE_FRAGMENT_STAGE
layout(std140, binding = 0) uniform First { vec4 red; } first;
layout(binding = 0) uniform sampler2D green_texture;
layout(std430, binding = 0) readonly buffer Values { float values[]; } storage_values;
layout(std140, binding = 1) uniform Second { vec4 alpha; } second;
layout(location = 0) out vec4 out_color;
void fs_main() {
    out_color = vec4(first.red.r, textureLod(green_texture, vec2(0.5), 0.0).g, storage_values.values[3], second.alpha.a);
}
#endif
)";
}

// Holds the group layouts together with the pipeline layout and module made from them, so they all
// live as long as a pipeline built from them.
struct FlattenSetup {
    BindGroupLayout g0;
    BindGroupLayout g1;
    PipelineLayout layout;
    ShaderModule module;
};

// The body is taken by value so the error test can pass edited copies of the shader. The group
// layouts are made in the order the flatten_body comment assumes.
FlattenSetup make_flatten_setup(GpuHarness& h, std::string body) {
    FlattenSetup s;
    s.g0 = h.device.create_bind_group_layout("group 0 layout", {{0, ShaderStage::Fragment, BindingType::UniformBuffer},
                                                                {1, ShaderStage::Fragment, BindingType::FilterableTexture},
                                                                {2, ShaderStage::Fragment, BindingType::FilteringSampler}});
    s.g1 = h.device.create_bind_group_layout("group 1 layout",
                                             {{0, ShaderStage::Fragment, BindingType::ReadOnlyStorageBuffer},
                                              {1, ShaderStage::Fragment, BindingType::UniformBuffer}});
    // The order of this list is the flatten order: every entry of group 0 comes before any entry
    // of group 1.
    s.layout = h.device.create_pipeline_layout("flatten layout", {&s.g0, &s.g1});
    s.module = h.device.create_shader_module("flatten shader", std::move(body));
    return s;
}

TEST(GpuLayer, BindGroupsAreFlattenedGroupByGroupAndEntryByEntry) {
    GpuHarness h(64, 48);
    FlattenSetup s = make_flatten_setup(h, flatten_body());
    auto pipeline = h.device.create_render_pipeline(
        {"flatten pipeline", &s.layout, &s.module, "vs_main", "fs_main", {{TextureFormat::Rgba8Unorm}}});
    // On failure, chain() prints the whole error. On success, an empty build_log shows the shader
    // built with no compiler output.
    ASSERT_TRUE(pipeline.has_value()) << pipeline.error().chain();
    EXPECT_EQ(pipeline->build_log(), "");

    const std::uint32_t uniform_usage = BufferUsage::Uniform | BufferUsage::CopyDst;
    auto first = h.device.create_buffer({"first", 16, uniform_usage});
    auto second = h.device.create_buffer({"second", 16, uniform_usage});
    auto values = h.device.create_buffer({"values", 16, BufferUsage::Storage | BufferUsage::CopyDst});
    // Each buffer feeds exactly one output channel: first.x goes to red, values[3] to blue and
    // second.w to alpha. A wrongly flattened binding therefore shows up as a wrong channel.
    h.queue.write_value(first, 0, std::array<float, 4>{0.2f, 0.f, 0.f, 0.f});
    h.queue.write_value(second, 0, std::array<float, 4>{0.f, 0.f, 0.f, 0.6f});
    h.queue.write_value(values, 0, std::array<float, 4>{0.f, 0.f, 0.f, 0.4f});
    auto green = h.device.create_texture({"green", 2, 2, TextureFormat::Rgba8Unorm,
                                          TextureUsage::TextureBinding | TextureUsage::CopyDst});
    std::vector<std::uint8_t> green_pixels(16, 0);
    for (int i = 0; i < 4; ++i) {
        // Only byte 1 (green) of each 4-byte texel is set, to 204/255 = 0.8.
        green_pixels[i * 4 + 1] = 204;  // 0.8
    }
    h.queue.write_texture(green, std::as_bytes(std::span(green_pixels)));
    auto green_view = green.create_view();
    // All four texels are equal, so the sampled value is 0.8 whatever the sampler does.
    auto sampler = h.device.create_sampler({"nearest"});
    auto bg0 = h.device.create_bind_group("group 0", s.g0, {{0, BufferBinding{&first}}, {1, &green_view}, {2, &sampler}});
    auto bg1 = h.device.create_bind_group("group 1", s.g1, {{0, BufferBinding{&values}}, {1, BufferBinding{&second}}});

    auto target = h.device.create_texture({"flatten target", 8, 8, TextureFormat::Rgba8Unorm, kRenderTarget});
    auto view = target.create_view();
    auto encoder = h.device.create_command_encoder("flatten encoder");
    {
        // The triangle from flatten_body spans well past clip space, so it covers the whole 8×8
        // target.
        auto pass = encoder.begin_render_pass({"flatten pass", {{&view}}});
        pass.set_pipeline(*pipeline);
        pass.set_bind_group(0, bg0);
        pass.set_bind_group(1, bg1);
        pass.draw(3);
    }
    h.queue.submit(encoder.finish());
    // The expected bytes are 0.2 × 255 = 51, 204 from the texture, 0.4 × 255 = 102 and 0.6 × 255 =
    // 153.
    expect_near_rgba(GpuHarness::pixel(h.read_top_first(target), 8, 4, 4), {51, 204, 102, 153});
}

TEST(GpuLayer, PipelineErrorsCarryTheLogOrTheBindingMismatch) {
    GpuHarness h(64, 48);
    struct Case {
        const char* name;
        std::string body;
        const char* expected;
    };
    // Both broken bodies start from the good shader, so each case differs from it by a single
    // edit.
    const std::string good = flatten_body();
    std::string bad_binding = good;
    // Replaces the 11 characters "binding = 1" in Second's declaration with "binding = 5". The
    // uniform block then no longer matches the uniform binding its layout flattens to.
    bad_binding.replace(bad_binding.find("binding = 1) uniform Second"), 11, "binding = 5");
    std::string bad_syntax = good;
    // Replaces the 16 characters "out_color = vec4" with a constructor of a type that does not
    // exist, so the fragment stage fails to compile.
    bad_syntax.replace(bad_syntax.find("out_color = vec4"), 16, "out_color = vec9");
    const Case cases[] = {
        {"compile", bad_syntax, "failed to compile its fragment stage"},
        {"binding", bad_binding, "uniform block Second uses binding 5, but its layout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh setup, so every broken module has its own layouts.
        FlattenSetup s = make_flatten_setup(h, c.body);
        auto pipeline = h.device.create_render_pipeline(
            {"broken pipeline", &s.layout, &s.module, "vs_main", "fs_main", {{TextureFormat::Rgba8Unorm}}});
        ASSERT_FALSE(pipeline.has_value());
        // The expected text is searched for anywhere in the full error chain, not compared with it
        // as a whole.
        EXPECT_NE(pipeline.error().chain().find(c.expected), std::string::npos) << pipeline.error().chain();
    }
    // The compile error names the pipeline and carries the compiler's words.
    FlattenSetup s = make_flatten_setup(h, bad_syntax);
    auto pipeline = h.device.create_render_pipeline(
        {"broken pipeline", &s.layout, &s.module, "vs_main", "fs_main", {{TextureFormat::Rgba8Unorm}}});
    ASSERT_FALSE(pipeline.has_value());
    // message() is only the outermost error, naming the pipeline. The compiler's own words, such
    // as "vec9", sit deeper in the chain.
    EXPECT_EQ(pipeline.error().message(), "could not create render pipeline \"broken pipeline\"");
    EXPECT_NE(pipeline.error().chain().find("vec9"), std::string::npos) << pipeline.error().chain();
}

TEST(GpuLayer, MisuseStopsWithAClearMessage) {
    GpuHarness h(64, 48);
    // At 70 px wide, Rgba8 rows are 70 × 4 = 280 bytes. That pitch is not a multiple of 256, so
    // the copy below must stop.
    auto texture = h.device.create_texture({"copy source", 70, 3, TextureFormat::Rgba8Unorm, kRenderTarget});
    auto buffer = h.device.create_buffer({"copy target", 4096, BufferUsage::MapRead | BufferUsage::CopyDst});
    auto encoder = h.device.create_command_encoder("misuse encoder");
    try {
        encoder.copy_texture_to_buffer(texture, buffer, 0, 280, 3, 70, 3);
        FAIL() << "a row pitch of 280 bytes was accepted";
    } catch (const ContractStop& stop) {
        EXPECT_NE(std::string(stop.what()).find("bytes per row 280 is not a multiple of 256"), std::string::npos);
    }
    auto layout = h.device.create_bind_group_layout("one uniform", {{0, ShaderStage::All, BindingType::UniformBuffer}});
    // The buffer has only MapRead and CopyDst usage, so binding it to a UniformBuffer entry stops.
    EXPECT_THROW(h.device.create_bind_group("storage as uniform", layout, {{0, BufferBinding{&buffer}}}), ContractStop);
    auto view = texture.create_view();
    {
        // While this pass is open, both finishing the encoder and drawing without a pipeline stop.
        // Once the scope ends the pass, the final finish goes through on the same encoder.
        auto pass = encoder.begin_render_pass({"open pass", {{&view}}});
        EXPECT_THROW(encoder.finish(), ContractStop);
        EXPECT_THROW(pass.draw(3), ContractStop);  // no pipeline
    }
    (void)encoder.finish();
}

TEST(GpuLayer, CopyOfA1366PixelRowKeepsRowsApartAndBgraSwapsBytes) {
    GpuHarness h(64, 48);
    for (TextureFormat format : {TextureFormat::Rgba8Unorm, TextureFormat::Bgra8Unorm}) {
        SCOPED_TRACE(std::string(format_name(format)));
        // 1366 × 4 = 5464 bytes per row, not a multiple of 256. The read-back must therefore cope
        // with a padded pitch without mixing rows.
        const std::uint32_t w = 1366;
        const std::uint32_t rows = 5;
        auto texture = h.device.create_texture({"wide", w, rows, format, kRenderTarget | TextureUsage::CopyDst});
        // Pixel (x, gl_row) = (x % 251, gl_row * 40, 7, 255) in RGBA order.
        std::vector<std::uint8_t> pixels(std::size_t(w) * rows * 4);
        for (std::uint32_t r = 0; r < rows; ++r) {
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t* p = &pixels[(std::size_t(r) * w + x) * 4];
                // x % 251 keeps red within a byte and distinct at the sampled columns: 0, 1, 700 →
                // 198 and 1365 → 110. Green marks the row: row r gives r × 40.
                const std::uint8_t rgba[4] = {std::uint8_t(x % 251), std::uint8_t(r * 40), 7, 255};
                // For Bgra8 the bytes are stored in B, G, R, A memory order, so the red and blue
                // values swap places.
                const bool bgra = is_bgra(format);
                p[0] = bgra ? rgba[2] : rgba[0];
                p[1] = rgba[1];
                p[2] = bgra ? rgba[0] : rgba[2];
                p[3] = rgba[3];
            }
        }
        h.queue.write_texture(texture, std::as_bytes(std::span(pixels)));
        auto top_first = h.read_top_first(texture);
        for (std::uint32_t y = 0; y < rows; ++y) {
            // Data row r is counted from the bottom, so top-first row y holds row rows − 1 − y.
            // For example, y 0 shows row 4, whose green is 160.
            const std::uint32_t gl_row = rows - 1 - y;
            for (std::uint32_t x : {0u, 1u, 700u, 1365u}) {
                auto p = GpuHarness::pixel(top_first, w, x, y);
                const int red = int(x % 251);
                // Read-back keeps memory order, so a Bgra8 texel comes back as blue 7, green, red,
                // 255.
                const std::array<int, 4> want = is_bgra(format) ? std::array<int, 4>{7, int(gl_row * 40), red, 255}
                                                                : std::array<int, 4>{red, int(gl_row * 40), 7, 255};
                ASSERT_EQ(p, want) << "x " << x << " y " << y;
            }
        }
    }
}

// Draws a mark over the top-left quarter of the surface (clip x < 0, y > 0), presents it
// and reads back what the X server shows.
TEST(GpuLayer, SurfacePresentsUprightWithTheMarkAtTheTopLeft) {
    const int w = 80;
    const int h_px = 60;
    GpuHarness h(w, h_px);
    SurfaceConfiguration config;
    config.format = TextureFormat::Rgba8UnormSrgb;
    config.width = w;
    config.height = h_px;
    // The surface is configured before any acquire. With the sRGB format, 1.0 and 0.0 encode
    // exactly as 255 and 0, which is why the checks below use zero tolerance.
    h.surface.configure(h.device, config);
    auto layout = h.device.create_pipeline_layout("empty layout", {});
    auto module = h.device.create_shader_module("mark shader", std::string(testing::kClipTriangleVertexStage) + R"(
#ifdef CORVANITE_FRAGMENT_STAGE
in vec2 clip;
layout(location = 0) out vec4 out_color;
void fs_main() { out_color = clip.x < 0.0 && clip.y > 0.0 ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 0.0, 1.0, 1.0); }
#endif
)");
    auto pipeline = h.device.create_render_pipeline(
        {"mark pipeline", &layout, &module, "vs_main", "fs_main", {{TextureFormat::Rgba8UnormSrgb}}});
    ASSERT_TRUE(pipeline.has_value()) << pipeline.error().chain();
    // Only a successful acquire gives a view that can be used as the pass attachment.
    auto acquired = h.surface.get_current_texture();
    ASSERT_EQ(acquired.status, SurfaceStatus::Success);
    auto encoder = h.device.create_command_encoder("mark encoder");
    {
        auto pass = encoder.begin_render_pass({"mark pass", {{acquired.view, LoadOp::Clear, {0, 0, 1, 1}}}});
        pass.set_pipeline(*pipeline);
        pass.draw(3);
    }
    h.queue.submit(encoder.finish());
    // The surface texture is checked before present, near opposite corners: red at the top-left
    // and blue at the bottom-right.
    auto surface_pixels = h.read_top_first(h.surface.texture());
    expect_near_rgba(GpuHarness::pixel(surface_pixels, w, 2, 2), {255, 0, 0, 255}, 0);
    expect_near_rgba(GpuHarness::pixel(surface_pixels, w, w - 3, h_px - 3), {0, 0, 255, 255}, 0);
    // After present the window is sampled instead. Blue at both the bottom-left and top-right
    // shows the image is neither flipped vertically nor mirrored.
    h.surface.present();
    // What the X server shows.
    expect_near_rgba(h.window_pixel(2, 2), {255, 0, 0, 255}, 0);
    expect_near_rgba(h.window_pixel(2, h_px - 3), {0, 0, 255, 255}, 0);
    expect_near_rgba(h.window_pixel(w - 3, 2), {0, 0, 255, 255}, 0);
}

TEST(GpuLayer, SurfaceOutcomes) {
    // The window is resizable so its size can be changed later in this test.
    GpuHarness h(40, 30, SDL_WINDOW_RESIZABLE);
    SurfaceConfiguration config;
    config.width = 40;
    config.height = 30;
    // Only width and height are set; every other configuration field keeps its default.
    h.surface.configure(h.device, config);
    EXPECT_EQ(h.surface.get_current_texture().status, SurfaceStatus::Success);
    h.surface.present();
    // Each forced status is returned by the next acquire only. Of these statuses, only Suboptimal
    // also gives a view.
    for (SurfaceStatus forced : {SurfaceStatus::Timeout, SurfaceStatus::Outdated, SurfaceStatus::Lost,
                                 SurfaceStatus::Validation, SurfaceStatus::Occluded, SurfaceStatus::Suboptimal}) {
        h.surface.force_next_status(forced);
        auto acquired = h.surface.get_current_texture();
        EXPECT_EQ(acquired.status, forced);
        EXPECT_EQ(acquired.view != nullptr, forced == SurfaceStatus::Suboptimal);
        EXPECT_EQ(h.surface.get_current_texture().status, SurfaceStatus::Success) << "a forced outcome is used once";
    }
    // The drawable differs from the configuration: suboptimal until configured anew.
    SDL_SetWindowSize(h.window, 50, 30);
    // Pumping events lets the resize take effect. The drawable may still not reach 50 px, so the
    // Suboptimal checks run only when it did.
    SDL_PumpEvents();
    int dw = 0;
    int dh = 0;
    SDL_GL_GetDrawableSize(h.window, &dw, &dh);
    if (dw == 50) {
        EXPECT_EQ(h.surface.get_current_texture().status, SurfaceStatus::Suboptimal);
        config.width = 50;
        h.surface.configure(h.device, config);
        EXPECT_EQ(h.surface.get_current_texture().status, SurfaceStatus::Success);
    }
    // A hidden window reports Occluded on acquire. The window is shown again afterwards.
    SDL_HideWindow(h.window);
    EXPECT_EQ(h.surface.get_current_texture().status, SurfaceStatus::Occluded);
    SDL_ShowWindow(h.window);
}

TEST(GpuLayer, EmbeddedShadersAreFoundByTheirPath) {
    // Embedded shader sources are looked up by relative path; an unknown path gives an empty
    // optional.
    auto phosphor = shaders::find("post/screen_phosphor.glsl");
    ASSERT_TRUE(phosphor.has_value());
    EXPECT_NE(phosphor->find("void fs_main()"), std::string_view::npos);
    auto prelude = shaders::find("common/scene_prelude.glsl");
    ASSERT_TRUE(prelude.has_value());
    // rfind(text, 0) == 0 is a starts-with check: the prelude must open with that comment.
    EXPECT_EQ(prelude->rfind("// Shared global uniforms for scene shaders.", 0), 0u);
    EXPECT_FALSE(shaders::find("post/missing.glsl").has_value());
}

}  // namespace
}  // namespace corvanite::gpu
