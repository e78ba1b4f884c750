// Vertex input on a real device: attributes read from a vertex buffer at their locations,
// and the checks of a draw that lacks its vertex buffer or gives one without Vertex usage.

#include <gtest/gtest.h>

#include <array>

#include "core/contract.hpp"
#include "gpu/device.hpp"
#include "support/gpu_harness.hpp"

namespace corvanite {
namespace {

using testing::GpuHarness;
using namespace gpu;

// A triangle covering the left half of the target, coloured by its second attribute.
constexpr const char* kBody = R"(
#ifdef CORVANITE_VERTEX_STAGE
layout(location = 0) in vec2 position;
layout(location = 3) in vec3 color;
out vec3 shade;
void vs_main() {
    shade = color;
    gl_Position = vec4(position, 0.0, 1.0);
}
#endif
#ifdef CORVANITE_FRAGMENT_STAGE
in vec3 shade;
layout(location = 0) out vec4 out_color;
void fs_main() { out_color = vec4(shade, 1.0); }
#endif
)";

// x, y, then r, g, b; 20 bytes per vertex.
constexpr std::array<float, 15> kVertices = {-1.0f, -3.0f, 0.0f, 0.6f, 0.2f,  //
                                             0.0f,  1.0f,  0.0f, 0.6f, 0.2f,  //
                                             -1.0f, 1.0f,  0.0f, 0.6f, 0.2f};

// Keeps the layout and module alive alongside the pipeline built from them.
struct VertexPipeline {
    PipelineLayout layout;
    ShaderModule module;
    RenderPipeline pipeline;
};

// Builds a pipeline with no bind groups and one vertex buffer in slot 0. The 20-byte stride and
// the two attributes match kBody's inputs and kVertices' layout.
void make(GpuHarness& h, VertexPipeline& s) {
    s.layout = h.device.create_pipeline_layout("vertex input layout", {});
    s.module = h.device.create_shader_module("vertex input shader", kBody);
    RenderPipelineDescriptor desc{"vertex input pipeline", &s.layout, &s.module, "vs_main", "fs_main", {}};
    ColorTargetState target;
    target.format = TextureFormat::Rgba8Unorm;
    desc.targets = {target};
    // The colour starts at offset 8, after two floats, and goes to location 3. Because location 3
    // does not follow location 0, this checks that locations come from the layout, not from
    // attribute order.
    desc.vertex_buffers = {VertexBufferLayout{20, {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x3, 8, 3}}}};
    auto pipeline = h.device.create_render_pipeline(desc);
    ASSERT_TRUE(pipeline.has_value()) << pipeline.error().chain();
    s.pipeline = std::move(*pipeline);
}

TEST(VertexInput, AttributesComeFromTheVertexBuffer) {
    GpuHarness h(8, 8);
    VertexPipeline s;
    make(h, s);
    // The buffer is created already filled with kVertices and has Vertex usage only.
    auto vertices = h.device.create_buffer_init({"triangle", sizeof(kVertices), BufferUsage::Vertex},
                                                std::as_bytes(std::span(kVertices)));
    auto target = h.device.create_texture(
        {"vertex input target", 8, 8, TextureFormat::Rgba8Unorm, TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    auto view = target.create_view();
    auto encoder = h.device.create_command_encoder("vertex input encoder");
    {
        auto pass = encoder.begin_render_pass({"vertex input pass", {{&view}}});
        pass.set_pipeline(s.pipeline);
        pass.set_vertex_buffer(0, vertices);
        pass.draw(3);
    }
    h.queue.submit(encoder.finish());
    const auto pixels = h.read_top_first(target);
    // The centre of pixel (1, 4) is at clip (−0.625, −0.125). That lies left of the triangle's
    // right edge at that height (x ≈ −0.28), so it gets (0, 0.6, 0.2) → 0, 153, 51. Pixel (6, 4)
    // is at x 0.625, outside the triangle.
    testing::expect_near_rgba(GpuHarness::pixel(pixels, 8, 1, 4), {0, 153, 51, 255});
    testing::expect_near_rgba(GpuHarness::pixel(pixels, 8, 6, 4), {0, 0, 0, 255}, 0);  // the clear colour
}

TEST(VertexInput, ADrawWithoutItsVertexBufferOrWithAWrongOneStops) {
    GpuHarness h(8, 8);
    VertexPipeline s;
    make(h, s);
    auto uniform = h.device.create_buffer({"not vertices", 64, BufferUsage::Uniform});
    auto target = h.device.create_texture(
        {"vertex input target", 8, 8, TextureFormat::Rgba8Unorm, TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    auto view = target.create_view();
    auto encoder = h.device.create_command_encoder("vertex input encoder");
    // The pass stays open across both stops; after each throw it can still take set_vertex_buffer
    // and another draw, and end() closes it explicitly.
    auto pass = encoder.begin_render_pass({"vertex input pass", {{&view}}});
    pass.set_pipeline(s.pipeline);
    try {
        pass.draw(3);
        ADD_FAILURE() << "no stop";
    } catch (const ContractStop& stop) {
        EXPECT_STREQ(stop.what(), "draw with render pipeline \"vertex input pipeline\" lacks vertex buffer 0");
    }
    // The buffer in slot 0 now exists but lacks Vertex usage, so the second stop concerns usage,
    // not absence.
    pass.set_vertex_buffer(0, uniform);
    try {
        pass.draw(3);
        ADD_FAILURE() << "no stop";
    } catch (const ContractStop& stop) {
        EXPECT_STREQ(stop.what(), "buffer \"not vertices\" set as vertex buffer 0 lacks Vertex usage");
    }
    pass.end();
}

}  // namespace
}  // namespace corvanite
