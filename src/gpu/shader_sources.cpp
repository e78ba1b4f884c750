/*
 * Finds an embedded shader by exact path with a linear scan of all(), or returns nullopt.
 */
#include "gpu/shader_sources.hpp"

namespace corvanite::shaders {

std::optional<std::string_view> find(std::string_view path) {
    for (const EmbeddedShader& s : all()) {
        if (s.path == path) {
            return s.text;
        }
    }
    return std::nullopt;
}

}  // namespace corvanite::shaders
