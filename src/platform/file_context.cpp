/*
 * Builds file-operation error messages by filling a template row with paths converted to
 * displayable UTF-8.
 */
#include "platform/file_context.hpp"

#include <fmt/format.h>

#include "core/text_escape.hpp"

namespace corvanite::platform {

std::string display_path(const std::filesystem::path& path) { return to_valid_utf8(path.native()); }

std::string file_error_message(FileErrorContext operation, const std::filesystem::path& first,
                               const std::filesystem::path& second) {
    // The enum value indexes the table directly; the size static_assert keeps every value below
    // Count in range, and fmt::runtime is needed because the pattern is chosen at run time.
    const std::string_view pattern = kFileErrorTemplates[static_cast<std::size_t>(operation)];
    // Rows with fewer paths leave the extra arguments unused.
    return fmt::format(fmt::runtime(pattern), display_path(first), display_path(second));
}

}  // namespace corvanite::platform
