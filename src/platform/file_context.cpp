#include "platform/file_context.hpp"

#include "core/text_escape.hpp"

namespace corvanite::platform {

std::string display_path(const std::filesystem::path& path) { return to_valid_utf8(path.native()); }

Result<void> file_context_write(Result<void> written, const std::filesystem::path& path) {
    return with_context(std::move(written), "failed to write " + display_path(path));
}

}  // namespace corvanite::platform
