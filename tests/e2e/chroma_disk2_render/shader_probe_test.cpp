// The disk shader's helpers whose GLSL differs in meaning from their definition, run on the
// real device and compared with C++ references of the definitions: negative fold bins,
// halves-to-even rounding in the ray wrap, the fold bin of a whole turn (a float remainder),
// the ray count from a float lane, smoothstep with equal edges, powers of negative bases and
// the angle at the centre. The shared chunk's own helpers have their probes beside the GPU
// layer.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "e2e/chroma_disk2_render/shader_reference.hpp"
#include "gpu/shader_sources.hpp"
#include "scene/chroma_disk2/scene_uniforms.hpp"
#include "support/gpu_harness.hpp"

namespace corvanite {
namespace {

namespace ref = chroma2_reference;
using testing::GpuHarness;
using Vec4 = std::array<float, 4>;

// Runs `expression` (a vec4 of results over the input vec4 `a`) for each input.
std::vector<Vec4> run_probe(GpuHarness& h, const std::string& expression, const std::vector<Vec4>& inputs) {
    // The expression is spliced in as GLSL text and must be a vec4 built from `a`.
    const std::string body = R"(
#ifdef CORVANITE_FRAGMENT_STAGE
layout(std430, binding = 0) readonly buffer ProbeInputs { vec4 inputs[]; };
layout(location = 0) out vec4 out_bytes;
// Pixel x holds lane x % 4 of the result for input x / 4, as the four bytes of its bits:
// an 8-bit target carries the float exactly.
void fs_main() {
    int x = int(gl_FragCoord.x);
    vec4 a = inputs[x / 4];
    vec4 result = )" + expression + R"(;
    uint bits = floatBitsToUint(result[x % 4]);
    out_bytes = vec4(uvec4(bits, bits >> 8, bits >> 16, bits >> 24) & 255u) / 255.0;
}
#endif
)";
    auto triangle = shaders::find("post/fullscreen_triangle.glsl");
    auto compat = shaders::find("common/wgsl_compat.glsl");
    auto helpers = shaders::find("chroma_disk2/helpers.glsl");
    EXPECT_TRUE(triangle.has_value() && compat.has_value() && helpers.has_value());
    // `FOLD_BINS` is defined as 144u for the helpers, and the modules are joined in this order
    // ahead of the probe body.
    const std::string text =
        gpu::assemble_module_text({{"uint", "FOLD_BINS", "144u"}}, {*triangle, *compat, *helpers}, body);
    auto layout = h.device.create_bind_group_layout(
        "probe layout", {{0, gpu::ShaderStage::Fragment, gpu::BindingType::ReadOnlyStorageBuffer}});
    auto pipeline_layout = h.device.create_pipeline_layout("probe pipeline layout", {&layout});
    auto module = h.device.create_shader_module("probe shader", text);
    gpu::RenderPipelineDescriptor desc;
    desc.label = "probe pipeline";
    desc.layout = &pipeline_layout;
    desc.module = &module;
    desc.targets.resize(1);
    desc.targets[0].format = gpu::TextureFormat::Rgba8Unorm;
    auto pipeline = h.device.create_render_pipeline(desc);
    // On a failed pipeline the probe returns no results, which the size assertion in the test then
    // reports.
    EXPECT_TRUE(pipeline.has_value()) << (pipeline ? "" : pipeline.error().chain());
    if (!pipeline) {
        return {};
    }
    const auto n = std::uint32_t(inputs.size());
    auto input_buffer = h.device.create_buffer(
        {"probe inputs", n * sizeof(Vec4), gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
    h.queue.write_buffer(input_buffer, 0, std::as_bytes(std::span(inputs)));
    auto group = h.device.create_bind_group("probe group", layout, {{0, gpu::BufferBinding{&input_buffer}}});
    // One row of four pixels per input, one pixel per result lane.
    auto target = h.device.create_texture({"probe target", 4 * n, 1, gpu::TextureFormat::Rgba8Unorm,
                                           gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    auto view = target.create_view();
    // 16 bytes per input rounded up to a multiple of 256, the row alignment that texture-to-buffer
    // copies in WebGPU require; 18 inputs need 288 bytes, so 512 are used.
    const std::uint32_t row_bytes = (n * 16 + 255) & ~255u;
    auto readback =
        h.device.create_buffer({"probe readback", row_bytes, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    auto encoder = h.device.create_command_encoder("probe encoder");
    {
        auto pass = encoder.begin_render_pass({"probe pass", {{&view}}});
        pass.set_pipeline(*pipeline);
        pass.set_bind_group(0, group);
        pass.draw(3);
    }
    encoder.copy_texture_to_buffer(target, readback, 0, row_bytes, 1, 4 * n, 1);
    h.queue.submit(encoder.finish());
    // The map status is ignored; `poll_wait` blocks until the copy and the mapping have finished.
    readback.map_read_async([](gpu::MapStatus) {});
    EXPECT_TRUE(h.device.poll_wait().has_value());
    std::vector<Vec4> out(n);
    // Pixels arrive in order with each one's four bytes lowest first, so on a little-endian host
    // the bytes rebuild the floats in place.
    std::memcpy(out.data(), readback.mapped_range().data(), n * sizeof(Vec4));  // little-endian bytes
    readback.unmap();
    return out;
}

// `reference` computes the expected vec4 from the C++ definition; a tolerance of zero demands
// exact equality.
struct Probe {
    const char* name;
    std::string expression;
    std::vector<Vec4> inputs;
    std::function<Vec4(const Vec4&)> reference;
    float tolerance = 0.0f;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<Probe> probes() {
    std::vector<Probe> p;
    {
        std::vector<Vec4> bins;
        // Bins on both sides of zero and of each multiple of 144, to check the wrap of negative
        // values.
        for (int b : {-1000, -433, -432, -288, -145, -144, -143, -72, -1, 0, 1, 71, 143, 144, 145, 287, 288, 1000}) {
            bins.push_back({float(b), 0, 0, 0});
        }
        p.push_back({"wrap_fold_bin_i of signed bins", "vec4(float(wrap_fold_bin_i(int(a.x))), 0.0, 0.0, 0.0)", bins,
                     [](const Vec4& a) { return Vec4{float(ref::wrap_fold_bin_i(int(a[0]))), 0, 0, 0}; }});
    }
    {
        std::vector<Vec4> d;
        for (int k = -7; k <= 7; ++k) {
            // Odd k gives an exact half turn, where the ray wrap has to round to the even
            // neighbour.
            d.push_back({72.0f * float(k), 0, 0, 0});  // exact half turns round to even
        }
        for (float x : {-200.5f, -71.9f, 10.0f, 73.0f, 143.99f, 500.0f}) {
            d.push_back({x, 0, 0, 0});
        }
        p.push_back({"ray wrap with halves to even", "vec4(wrap_to_nearest_turn(a.x, 144.0), 0.0, 0.0, 0.0)", d,
                     [](const Vec4& a) { return Vec4{ref::wrap_to_nearest_turn(a[0]), 0, 0, 0}; }, 1e-4f});
    }
    // An angle of exactly 1.0 floors to 144, whose remainder must be bin 0.
    p.push_back({"fold bin of an angle up to one whole turn",
                 "vec4(wgsl_rem(floor(144.0 * a.x), 144.0), 0.0, 0.0, 0.0)",
                 {{0.0f, 0, 0, 0}, {0.5f / 144.0f, 0, 0, 0}, {0.25f, 0, 0, 0}, {143.5f / 144.0f, 0, 0, 0},
                  {1.0f, 0, 0, 0}},
                 [](const Vec4& a) { return Vec4{ref::trunc_mod(std::floor(144.0f * a[0]), 144.0f), 0, 0, 0}; }});
    p.push_back({"smoothstep with equal or crossed edges",
                 "vec4(smoothstep_ordered(a.x, a.y, a.z), 0.0, 0.0, 0.0)",
                 {{0.3f, 0.3f, 0.2f, 0}, {0.3f, 0.3f, 0.3f, 0}, {0.3f, 0.3f, 0.4f, 0}, {0.5f, 0.2f, 0.3f, 0},
                  {0.5f, 0.2f, 0.6f, 0}, {0.2f, 0.6f, 0.3f, 0}, {0.2f, 0.6f, 0.7f, 0}},
                 [](const Vec4& a) { return Vec4{ref::smoothstep_ordered(a[0], a[1], a[2]), 0, 0, 0}; }, 1e-6f});
    // Negative, NaN, fractional and out-of-range lanes check the conversion to an unsigned count
    // and its cap of four.
    p.push_back({"ray count from a float lane",
                 "vec4(float(min(wgsl_u32(a.x), 4u)), 0.0, 0.0, 0.0)",
                 {{-1.0f, 0, 0, 0}, {kNaN, 0, 0, 0}, {0.0f, 0, 0, 0}, {2.7f, 0, 0, 0}, {4.0f, 0, 0, 0},
                  {16.0f, 0, 0, 0}, {1e10f, 0, 0, 0}},
                 [](const Vec4& a) { return Vec4{float(std::min(ref::count_of(a[0]), 4u)), 0, 0, 0}; }});
    p.push_back({"powers of negative and zero bases",
                 "vec4(pow_nonneg(a.x, a.y), 0.0, 0.0, 0.0)",
                 {{-2.0f, 0.5f, 0, 0}, {0.0f, 0.72f, 0, 0}, {4.0f, 0.5f, 0, 0}, {0.3f, 1.5f, 0, 0}, {-0.1f, 3.0f, 0, 0}},
                 [](const Vec4& a) { return Vec4{ref::pow_nonneg(a[0], a[1]), 0, 0, 0}; }, 1e-6f});
    // The input (0, 0) checks the angle the shader gives at the disk centre.
    p.push_back({"angle in turns, also at the centre",
                 "vec4(fract((atan2_total(a.y, a.x) - PI / 2.0) / TAU + 1.0), 0.0, 0.0, 0.0)",
                 {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, {-0.5f, 0.5f, 0, 0},
                  {0.3f, -0.2f, 0, 0}},
                 [](const Vec4& a) { return Vec4{ref::angle_turns(a[0], a[1]), 0, 0, 0}; }, 1e-5f});
    p.push_back({"smootherstep outside 0 to 1", "vec4(smootherstep01(a.x), 0.0, 0.0, 0.0)",
                 {{-0.5f, 0, 0, 0}, {0.0f, 0, 0, 0}, {0.25f, 0, 0, 0}, {0.5f, 0, 0, 0}, {1.0f, 0, 0, 0}, {3.0f, 0, 0, 0}},
                 [](const Vec4& a) { return Vec4{ref::smootherstep01(a[0]), 0, 0, 0}; }, 1e-6f});
    return p;
}

// Each probe draws into its own target, one row wide, rather than a frame of the harness.
TEST(Chroma2ShaderProbe, HelpersMatchTheirDefinitions) {
    GpuHarness h(64, 48);
    for (const Probe& probe : probes()) {
        SCOPED_TRACE(probe.name);
        const auto got = run_probe(h, probe.expression, probe.inputs);
        ASSERT_EQ(got.size(), probe.inputs.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            const Vec4 want = probe.reference(probe.inputs[i]);
            for (int lane = 0; lane < 4; ++lane) {
                // All four lanes are compared; the unused ones are zero in both the shader and the
                // reference.
                EXPECT_NEAR(got[i][lane], want[lane], probe.tolerance)
                    << "input " << probe.inputs[i][0] << ", " << probe.inputs[i][1] << ", " << probe.inputs[i][2]
                    << " lane " << lane;
            }
        }
    }
}

}  // namespace
}  // namespace corvanite
