/*
 * Turns ShaderModule text into linked GL programs and checks them against a pipeline layout.
 * assemble_module_text builds the module text. create_render_pipeline compiles that text once per
 * stage, each time with a stage define and a main that calls the entry, then links the two stages.
 * check_bindings then rejects any uniform block, storage block or 2D sampler whose binding or unit
 * lies outside the layout's totals. Compiler and linker logs are added to the pipeline's build log
 * whether or not the build succeeds. introspect_block reads one block's binding, data size and
 * member offsets from a linked program.
 */
#include "gpu/pipeline.hpp"

#include <epoxy/gl.h>

#include <fmt/format.h>

#include "core/contract.hpp"
#include "gpu/device.hpp"
#include "gpu/gl_context.hpp"

namespace corvanite::gpu {

// Constants {float k = 1.0}, chunks {"a"} and body "b" give "const float k = 1.0;\na\nb". No
// newline is added after the body.
std::string assemble_module_text(const std::vector<ShaderConstant>& constants,
                                 const std::vector<std::string_view>& chunks, std::string_view body) {
    std::string text;
    for (const auto& c : constants) {
        text += fmt::format("const {} {} = {};\n", c.type, c.name, c.value);
    }
    for (std::string_view chunk : chunks) {
        text += chunk;
        text += '\n';
    }
    text += body;
    return text;
}

namespace {

// The reported length counts the terminating null; the resize trims at the first null so no '\0'
// is left in the string. A length of 0 gives an empty string.
std::string shader_log(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::size_t(std::max(length, 0)), '\0');
    if (length > 0) {
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        log.resize(std::char_traits<char>::length(log.c_str()));
    }
    return log;
}

// Reads the log the same way as shader_log, but for a program.
std::string program_log(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::size_t(std::max(length, 0)), '\0');
    if (length > 0) {
        glGetProgramInfoLog(program, length, nullptr, log.data());
        log.resize(std::char_traits<char>::length(log.c_str()));
    }
    return log;
}

Result<GlShader> compile_stage(GLenum stage, const ShaderModule& module, const std::string& entry,
                               std::string& build_log) {
    const bool vertex = stage == GL_VERTEX_SHADER;
    // For the vertex stage with entry vs_main this gives "#version 430 core\n#define
    // CORVANITE_VERTEX_STAGE 1\n<module text>\nvoid main() { vs_main(); }\n"; the doubled braces
    // are fmt's escape for a literal brace.
    const std::string source = fmt::format("#version 430 core\n#define {} 1\n{}\nvoid main() {{ {}(); }}\n",
                                           vertex ? "CORVANITE_VERTEX_STAGE" : "CORVANITE_FRAGMENT_STAGE",
                                           module.text(), entry);
    // GlShader owns the shader, so it is deleted on the failure return.
    GlShader shader(glCreateShader(stage));
    const char* text = source.c_str();
    glShaderSource(shader.get(), 1, &text, nullptr);
    glCompileShader(shader.get());
    GLint ok = GL_FALSE;
    glGetShaderiv(shader.get(), GL_COMPILE_STATUS, &ok);
    const std::string log = shader_log(shader.get());
    // Appended even on success, so warnings from a good compile stay in the build log.
    build_log += log;
    if (ok != GL_TRUE) {
        return fail(fmt::format("shader module \"{}\" failed to compile its {} stage ({}): {}", module.label(),
                                vertex ? "vertex" : "fragment", entry, log));
    }
    return shader;
}

// Each block and sampler must sit inside the namespace its pipeline layout provides.
Result<void> check_bindings(GLuint program, const RenderPipelineDescriptor& desc) {
    const PipelineLayout& layout = *desc.layout;
    // Every active block of the interface needs a binding in [0, total). With total 2, a block at
    // binding 3 fails and the error names that block.
    auto check_blocks = [&](GLenum interface, std::uint32_t total, std::string_view kind) -> Result<void> {
        GLint count = 0;
        glGetProgramInterfaceiv(program, interface, GL_ACTIVE_RESOURCES, &count);
        for (GLint i = 0; i < count; ++i) {
            const GLenum prop = GL_BUFFER_BINDING;
            GLint binding = -1;
            glGetProgramResourceiv(program, interface, GLuint(i), 1, &prop, 1, nullptr, &binding);
            if (binding < 0 || std::uint32_t(binding) >= total) {
                // Names longer than the 256-byte buffer come back truncated.
                char name[256] = {};
                glGetProgramResourceName(program, interface, GLuint(i), sizeof name, nullptr, name);
                return fail(fmt::format("render pipeline \"{}\": {} block {} uses binding {}, but its layout \"{}\" "
                                        "provides {}",
                                        desc.label, kind, name, binding, layout.label(), total));
            }
        }
        return {};
    };
    if (auto r = check_blocks(GL_UNIFORM_BLOCK, layout.uniform_total(), "uniform"); !r) {
        return r;
    }
    if (auto r = check_blocks(GL_SHADER_STORAGE_BLOCK, layout.storage_total(), "storage"); !r) {
        return r;
    }
    GLint uniforms = 0;
    glGetProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &uniforms);
    for (GLint i = 0; i < uniforms; ++i) {
        const GLenum props[2] = {GL_TYPE, GL_LOCATION};
        GLint values[2] = {0, -1};
        glGetProgramResourceiv(program, GL_UNIFORM, GLuint(i), 2, props, 2, nullptr, values);
        // Only 2D float, int and unsigned sampler uniforms are checked; other uniforms, and
        // samplers without a location, are skipped.
        const bool sampler = values[0] == GL_SAMPLER_2D || values[0] == GL_UNSIGNED_INT_SAMPLER_2D ||
                             values[0] == GL_INT_SAMPLER_2D;
        if (!sampler || values[1] < 0) {
            continue;
        }
        GLint unit = -1;
        // A sampler uniform's value is its texture unit, as set by a layout binding or 0 by
        // default.
        glGetUniformiv(program, values[1], &unit);
        if (unit < 0 || std::uint32_t(unit) >= layout.texture_total()) {
            char name[256] = {};
            glGetProgramResourceName(program, GL_UNIFORM, GLuint(i), sizeof name, nullptr, name);
            return fail(fmt::format("render pipeline \"{}\": texture {} uses unit {}, but its layout \"{}\" provides {}",
                                    desc.label, name, unit, layout.label(), layout.texture_total()));
        }
    }
    return {};
}

}  // namespace

Result<RenderPipeline> Device::create_render_pipeline(const RenderPipelineDescriptor& desc) const {
    contract(desc.layout != nullptr && desc.module != nullptr, "render pipeline needs a layout and a shader module");
    // A missing target or more targets than max_color_attachments is a contract stop, not a
    // returned error.
    if (desc.targets.empty() || desc.targets.size() > shared_->limits.max_color_attachments) {
        throw ContractStop(fmt::format("render pipeline \"{}\" has {} colour targets", desc.label, desc.targets.size()));
    }
    RenderPipeline pipeline;
    // Both stages append to the same build log, vertex messages first.
    auto vs = compile_stage(GL_VERTEX_SHADER, *desc.module, desc.vertex_entry, pipeline.build_log_);
    if (!vs) {
        // When the vertex stage fails, the fragment stage is not compiled.
        return fail(std::move(vs.error()).context(fmt::format("could not create render pipeline \"{}\"", desc.label)));
    }
    auto fs = compile_stage(GL_FRAGMENT_SHADER, *desc.module, desc.fragment_entry, pipeline.build_log_);
    if (!fs) {
        return fail(std::move(fs.error()).context(fmt::format("could not create render pipeline \"{}\"", desc.label)));
    }
    // GlProgram owns the program, so every failure return below deletes it. The shaders are owned
    // by vs and fs and are deleted when they leave scope.
    GlProgram program(glCreateProgram());
    glAttachShader(program.get(), vs->get());
    glAttachShader(program.get(), fs->get());
    glLinkProgram(program.get());
    GLint ok = GL_FALSE;
    glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
    const std::string log = program_log(program.get());
    pipeline.build_log_ += log;
    // A linked program no longer needs its shaders; detaching them lets the shader owners delete
    // them.
    glDetachShader(program.get(), vs->get());
    glDetachShader(program.get(), fs->get());
    if (ok != GL_TRUE) {
        return fail(fmt::format("render pipeline \"{}\" failed to link: {}", desc.label, log));
    }
    // Resource queries need a linked program, so bindings are checked only after a successful
    // link.
    if (auto checked = check_bindings(program.get(), desc); !checked) {
        return fail(std::move(checked.error()));
    }
    set_gl_label(GL_PROGRAM, program.get(), desc.label);
    pipeline.label_ = desc.label;
    pipeline.groups_ = desc.layout->groups();
    pipeline.targets_ = desc.targets;
    pipeline.front_face_ = desc.front_face;
    pipeline.cull_mode_ = desc.cull_mode;
    pipeline.program_ = std::move(program);
    // Float32x2 maps to 2 components, Float32x3 to 3 and any other format to 4. Each attribute is
    // tied to the binding index of its buffer slot, so the buffers can be bound at draw time.
    if (!desc.vertex_buffers.empty()) {
        contract(desc.vertex_buffers.size() <= kMaxVertexBuffers, "render pipeline has too many vertex buffers");
        GLuint name = 0;
        glGenVertexArrays(1, &name);
        pipeline.vertex_array_ = GlVertexArray(name);
        // The vertex array is bound only while the formats are recorded and then unbound, leaving
        // binding 0 for later work.
        glBindVertexArray(name);
        for (std::size_t slot = 0; slot < desc.vertex_buffers.size(); ++slot) {
            for (const VertexAttribute& a : desc.vertex_buffers[slot].attributes) {
                const GLint components = a.format == VertexFormat::Float32x2 ? 2
                                         : a.format == VertexFormat::Float32x3 ? 3
                                                                                : 4;
                glEnableVertexAttribArray(a.shader_location);
                glVertexAttribFormat(a.shader_location, components, GL_FLOAT, GL_FALSE, a.offset);
                glVertexAttribBinding(a.shader_location, GLuint(slot));
            }
        }
        glBindVertexArray(0);
        set_gl_label(GL_VERTEX_ARRAY, name, desc.label + " vertex input");
        pipeline.vertex_buffers_ = desc.vertex_buffers;
    }
    return pipeline;
}

BlockInfo introspect_block(GLuint program, std::string_view block_name, bool storage) {
    BlockInfo info;
    const GLenum interface = storage ? GL_SHADER_STORAGE_BLOCK : GL_UNIFORM_BLOCK;
    const std::string name(block_name);
    const GLuint index = glGetProgramResourceIndex(program, interface, name.c_str());
    // A block that is missing or inactive returns found false, binding -1, size 0 and no members.
    if (index == GL_INVALID_INDEX) {
        return info;
    }
    info.found = true;
    const GLenum props[3] = {GL_BUFFER_BINDING, GL_BUFFER_DATA_SIZE, GL_NUM_ACTIVE_VARIABLES};
    GLint values[3] = {};
    glGetProgramResourceiv(program, interface, index, 3, props, 3, nullptr, values);
    info.binding = values[0];
    info.data_size = values[1];
    // A negative count gives an empty list, so no member query runs.
    std::vector<GLint> vars(std::size_t(std::max(values[2], 0)));
    if (!vars.empty()) {
        const GLenum active = GL_ACTIVE_VARIABLES;
        glGetProgramResourceiv(program, interface, index, 1, &active, GLsizei(vars.size()), nullptr, vars.data());
    }
    // GL_ACTIVE_VARIABLES gives indices into GL_BUFFER_VARIABLE for storage blocks and GL_UNIFORM
    // for uniform blocks, so names and offsets are read from that interface.
    const GLenum member_interface = storage ? GL_BUFFER_VARIABLE : GL_UNIFORM;
    for (GLint v : vars) {
        char member[256] = {};
        glGetProgramResourceName(program, member_interface, GLuint(v), sizeof member, nullptr, member);
        const GLenum offset_prop = GL_OFFSET;
        // The offset stays -1 if the query writes nothing.
        GLint offset = -1;
        glGetProgramResourceiv(program, member_interface, GLuint(v), 1, &offset_prop, 1, nullptr, &offset);
        info.members.push_back({member, offset});
    }
    return info;
}

}  // namespace corvanite::gpu
