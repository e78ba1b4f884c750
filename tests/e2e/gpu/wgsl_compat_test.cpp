// The WGSL-meaning helpers of shaders/common/wgsl_compat.glsl, run on the GPU and checked
// against C++ references of WGSL's rules.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "gpu/shader_sources.hpp"
#include "support/gpu_harness.hpp"

namespace corvanite::gpu {
namespace {

using testing::GpuHarness;

// Each fragment handles one case: i is gl_FragCoord.x (i + 0.5) truncated. It writes seven results
// as raw bits at i × 7, so floats can be compared bit for bit on the CPU.
constexpr const char* kProbe = R"(
#ifdef CORVANITE_FRAGMENT_STAGE
layout(std430, binding = 0) readonly buffer Inputs { vec4 cases[]; } inputs;
layout(std430, binding = 1) buffer Outputs { uint bits[]; } outputs;
layout(location = 0) out vec4 out_color;
void fs_main() {
    int i = int(gl_FragCoord.x);
    vec4 c = inputs.cases[i];
    int base = i * 7;
    outputs.bits[base + 0] = floatBitsToUint(wgsl_rem(c.x, c.y));
    outputs.bits[base + 1] = uint(wgsl_rem(int(c.z), int(c.w)));
    outputs.bits[base + 2] = floatBitsToUint(wgsl_round(c.x));
    outputs.bits[base + 3] = wgsl_u32(c.x);
    outputs.bits[base + 4] = uint(wgsl_i32(c.x));
    outputs.bits[base + 5] = floatBitsToUint(wgsl_clamp(c.x, c.z, c.w));
    outputs.bits[base + 6] = wgsl_is_nan(c.x) ? 1u : 0u;
    out_color = vec4(0.0);
}
#endif
)";

// WGSL's rules in C++.
float ref_rem(float x, float y) { return std::fmod(x, y); }  // truncating, exact
// A zero divisor gives 0. Otherwise C++ % truncates: −7 % 3 = −1 and 7 % −3 = 1.
std::int32_t ref_rem_i(std::int32_t x, std::int32_t y) { return y == 0 ? 0 : x % y; }
// In the default rounding mode, 2.5 → 2, 3.5 → 4, −2.5 → −2 and 0.5 → 0.
float ref_round(float x) { return std::nearbyint(x); }  // default mode: halves to even
// 4294967040 is the largest float below 2^32, so 5e9 and infinity saturate to it, while NaN, −1
// and −3e9 give 0.
std::uint32_t ref_u32(float x) {
    if (std::isnan(x) || x <= 0.0f) {
        return 0;
    }
    return x >= 4294967040.0f ? 4294967040u : std::uint32_t(x);
}
// 2147483520 is the largest float below 2^31. 5e9 and infinity clamp to it, −3e9 clamps to
// −2147483648, and NaN gives 0.
std::int32_t ref_i32(float x) {
    if (std::isnan(x)) {
        return 0;
    }
    return std::int32_t(std::clamp(x, -2147483648.0f, 2147483520.0f));
}
// When lo > hi the result is hi. For example, (2.5, 5, 0) → max gives 5, then min gives 0.
float ref_clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

TEST(WgslCompat, HelpersFollowWgslRules) {
    GpuHarness h(16, 16);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // x, y (float remainder), z and w: the integer remainder's operands and clamp's lo, hi.
    const std::vector<std::array<float, 4>> cases = {
        {-5.5f, 2.0f, -7.0f, 3.0f}, {5.5f, -2.0f, 7.0f, -3.0f}, {7.0f, 2.5f, -7.0f, -3.0f}, {2.5f, 1.0f, 5.0f, 0.0f},
        {3.5f, 1.0f, 1.0f, 0.0f},   {-2.5f, 1.0f, 1.0f, 0.0f},  {0.5f, 3.0f, -1.0f, 5.0f},  {-1.0f, 3.0f, 1.0f, 0.0f},
        {5e9f, 3.0f, 0.0f, 0.0f},   {-3e9f, 3.0f, 0.0f, 0.0f},  {3.7f, 3.0f, 1.0f, 0.0f},  {-3.7f, 3.0f, 1.0f, 0.0f},
        {nan, 3.0f, 0.0f, 1.0f},    {inf, 3.0f, 0.0f, 1.0f},    {1.4f, 0.5f, 0.0f, 1.0f},  {-0.5f, 0.25f, 1.0f, 0.0f},
    };
    const std::uint32_t n = std::uint32_t(cases.size());
    // Each case is 16 bytes, the std430 stride of a vec4 array, so the C++ arrays can be uploaded
    // as they are.
    auto inputs = h.device.create_buffer({"probe inputs", n * 16, BufferUsage::Storage | BufferUsage::CopyDst});
    h.queue.write_buffer(inputs, 0, std::as_bytes(std::span(cases)));
    // Seven 4-byte words per case. With only Storage usage, the buffer is read back directly
    // through GL below.
    auto outputs = h.device.create_buffer({"probe outputs", n * 7 * 4, BufferUsage::Storage});
    auto layout = h.device.create_bind_group_layout(
        "probe layout", {{0, ShaderStage::Fragment, BindingType::ReadOnlyStorageBuffer},
                         {1, ShaderStage::Fragment, BindingType::StorageBuffer}});
    auto pipeline_layout = h.device.create_pipeline_layout("probe pipeline layout", {&layout});
    // The compat helpers and the shared clip-triangle vertex stage are assembled ahead of the
    // probe body.
    auto module = h.device.create_shader_module(
        "probe", assemble_module_text({}, {*shaders::find("common/wgsl_compat.glsl"), testing::kClipTriangleVertexStage},
                                      kProbe));
    auto pipeline = h.device.create_render_pipeline(
        {"probe pipeline", &pipeline_layout, &module, "vs_main", "fs_main", {testing::opaque_target(TextureFormat::Rgba8Unorm)}});
    ASSERT_TRUE(pipeline.has_value()) << pipeline.error().chain();
    EXPECT_EQ(pipeline->build_log(), "");
    auto group = h.device.create_bind_group("probe group", layout,
                                            {{0, BufferBinding{&inputs}}, {1, BufferBinding{&outputs}}});
    // An n × 1 target gives exactly one fragment per case; the colour output itself is never read.
    auto target = h.device.create_texture({"probe target", n, 1, TextureFormat::Rgba8Unorm,
                                           TextureUsage::RenderAttachment});
    auto view = target.create_view();
    auto encoder = h.device.create_command_encoder("probe encoder");
    {
        auto pass = encoder.begin_render_pass({"probe pass", {{&view}}});
        pass.set_pipeline(*pipeline);
        pass.set_bind_group(0, group);
        pass.draw(3);
    }
    h.queue.submit(encoder.finish());
    // Makes the fragment stage's storage writes visible to the glGetBufferSubData read that
    // follows.
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    std::vector<std::uint32_t> bits(n * 7);
    glBindBuffer(GL_COPY_READ_BUFFER, outputs.gl_name());
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(bits.size() * 4), bits.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);

    for (std::uint32_t i = 0; i < n; ++i) {
        const auto [x, y, z, w] = cases[i];
        SCOPED_TRACE(::testing::Message() << "case " << i << ": " << x << ", " << y << ", " << z << ", " << w);
        const std::uint32_t* r = &bits[i * 7];
        const float rem = std::bit_cast<float>(r[0]);
        // The float remainder is checked only for finite x, with a tolerance that grows with |x|
        // for large inputs such as 5e9.
        if (std::isfinite(x)) {
            EXPECT_NEAR(rem, ref_rem(x, y), 1e-6f * std::max(1.0f, std::fabs(x)));
        }
        EXPECT_EQ(std::int32_t(r[1]), ref_rem_i(std::int32_t(z), std::int32_t(w)));
        // NaN never compares equal, so round and clamp are skipped for NaN. The is_nan flag is
        // checked for every case.
        if (!std::isnan(x)) {
            EXPECT_EQ(std::bit_cast<float>(r[2]), ref_round(x));
        }
        EXPECT_EQ(r[3], ref_u32(x));
        EXPECT_EQ(std::int32_t(r[4]), ref_i32(x));
        if (!std::isnan(x)) {
            EXPECT_EQ(std::bit_cast<float>(r[5]), ref_clamp(x, z, w));
        }
        EXPECT_EQ(r[6], std::isnan(x) ? 1u : 0u);
    }
}

}  // namespace
}  // namespace corvanite::gpu
