#include "platform/file_context.hpp"

#include "core/text_escape.hpp"

namespace corvanite::platform {

std::string display_path(const std::filesystem::path& path) { return to_valid_utf8(path.native()); }

}  // namespace corvanite::platform
