#include <gtest/gtest.h>

#include <string>

#include "scene/chroma_disk2/chroma2_gpu_resources.hpp"

namespace corvanite {
namespace {

// The module text: the five bin constants in their order, then the shared prelude, then the
// disk's chunks and its two stages.
TEST(Chroma2ShaderText, ConstantsComeFirstThenThePreludeThenTheBody) {
    const auto text = chroma2_shader_text();
    ASSERT_TRUE(text.has_value()) << text.error().chain();
    const std::string expected_head =
        "const uint FOLD_BINS = 144u;\n"
        "const uint OCTAVES = 9u;\n"
        "const uint TOTAL_BINS = 1296u;\n"
        "const uint ROUGHNESS_PROFILE_VECS = 36u;\n"
        "const uint ONSET_PROFILE_VECS = 1152u;\n"
        "// Shared global uniforms for scene shaders.\n";
    EXPECT_EQ(text->substr(0, expected_head.size()), expected_head);
    const auto helpers = text->find("float smootherstep01(float x)");
    const auto block = text->find("uniform SceneUniformsBlock");
    const auto vertex = text->find("void vs_main()");
    const auto fragment = text->find("void fs_main()");
    ASSERT_NE(helpers, std::string::npos);
    ASSERT_NE(block, std::string::npos);
    ASSERT_NE(vertex, std::string::npos);
    ASSERT_NE(fragment, std::string::npos);
    EXPECT_LT(helpers, block);
    EXPECT_LT(block, vertex);
    EXPECT_LT(vertex, fragment);
}

}  // namespace
}  // namespace corvanite
