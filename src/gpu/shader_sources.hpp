#pragma once
// GLSL files embedded at build time from shaders/ (see cmake/embed.cmake). A file is
// named by its path below shaders/, e.g. "post/screen_phosphor.glsl".

#include <optional>
#include <span>
#include <string_view>

namespace corvanite::shaders {

struct EmbeddedShader {
    std::string_view path;
    std::string_view text;
};

// Every embedded file, sorted by path.
std::span<const EmbeddedShader> all();

// The text of one file; none when no such file was embedded.
std::optional<std::string_view> find(std::string_view path);

}  // namespace corvanite::shaders
