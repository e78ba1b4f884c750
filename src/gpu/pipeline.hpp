#pragma once
// Shader modules and render pipelines.
//
// A module is GLSL 4.30 text holding both stages, each between
//   #ifdef CORVANITE_VERTEX_STAGE ... #endif  and  #ifdef CORVANITE_FRAGMENT_STAGE ... #endif
// with entry functions named as in the pipeline descriptor (`vs_main`, `fs_main`). A stage
// is compiled from: "#version 430 core", the stage's define, the module text (injected
// constants, shared chunks, body, as the module was assembled) and a `main` that calls
// the entry function. Pipelines draw without vertex buffers (positions come from
// gl_VertexID).
//
// Creation returns an error carrying the compiler's or the linker's log, and checks that
// every block and sampler of the program sits at a binding its layout provides.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "gpu/binding.hpp"
#include "gpu/gl_name.hpp"
#include "gpu/types.hpp"

namespace corvanite::gpu {

// A constant injected after the version line: `const <type> <name> = <value>;`.
struct ShaderConstant {
    std::string type;   // "float", "uint", "int", "bool"
    std::string name;
    std::string value;  // GLSL literal text
};

// The module text: constants, then each chunk (shared helpers, preludes), then the body.
std::string assemble_module_text(const std::vector<ShaderConstant>& constants,
                                 const std::vector<std::string_view>& chunks, std::string_view body);

class ShaderModule {
public:
    ShaderModule() = default;
    ShaderModule(ShaderModule&&) noexcept = default;
    ShaderModule& operator=(ShaderModule&&) noexcept = default;
    ShaderModule(const ShaderModule&) = delete;
    ShaderModule& operator=(const ShaderModule&) = delete;

    const std::string& label() const { return label_; }
    const std::string& text() const { return text_; }

private:
    friend class Device;
    std::string label_;
    std::string text_;
};

struct RenderPipelineDescriptor {
    std::string label;
    const PipelineLayout* layout = nullptr;
    const ShaderModule* module = nullptr;
    std::string vertex_entry = "vs_main";
    std::string fragment_entry = "fs_main";
    std::vector<ColorTargetState> targets;
    FrontFace front_face = FrontFace::Ccw;
    CullMode cull_mode = CullMode::None;
};

class RenderPipeline {
public:
    RenderPipeline() = default;
    RenderPipeline(RenderPipeline&&) noexcept = default;
    RenderPipeline& operator=(RenderPipeline&&) noexcept = default;
    RenderPipeline(const RenderPipeline&) = delete;
    RenderPipeline& operator=(const RenderPipeline&) = delete;

    const std::string& label() const { return label_; }
    const PipelineLayout* layout() const { return layout_; }
    const std::vector<ColorTargetState>& targets() const { return targets_; }
    FrontFace front_face() const { return front_face_; }
    CullMode cull_mode() const { return cull_mode_; }
    GLuint gl_program() const { return program_.get(); }
    // The compilers' and the linker's messages (empty for a clean build).
    const std::string& build_log() const { return build_log_; }

private:
    friend class Device;
    std::string label_;
    const PipelineLayout* layout_ = nullptr;
    std::vector<ColorTargetState> targets_;
    FrontFace front_face_ = FrontFace::Ccw;
    CullMode cull_mode_ = CullMode::None;
    GlProgram program_;
    std::string build_log_;
};

// GL introspection of one interface block of a linked program, for layout checks.
struct BlockMember {
    std::string name;
    std::int32_t offset = -1;
};
struct BlockInfo {
    bool found = false;
    std::int32_t binding = -1;
    std::int32_t data_size = 0;
    std::vector<BlockMember> members;
};
// `storage` false: a uniform block; true: a shader storage block.
BlockInfo introspect_block(GLuint program, std::string_view block_name, bool storage);

}  // namespace corvanite::gpu
