#include "platform/file_context.hpp"

#include "core/text_escape.hpp"

namespace corvanite::platform {

std::string display_path(const std::filesystem::path& path) { return escape_control_chars(path.native()); }

}  // namespace corvanite::platform
