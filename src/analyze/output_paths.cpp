#include "analyze/output_paths.hpp"

#include <system_error>

#include <fmt/format.h>

#include "analyze/output_file.hpp"
#include "platform/file_context.hpp"

namespace corvanite::analyze {

namespace fs = std::filesystem;

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec) {
        return true;
    }
    std::error_code ea;
    std::error_code eb;
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, ea), ea);
    const fs::path cb = fs::weakly_canonical(fs::absolute(b, eb), eb);
    if (!ea && !eb) {
        return ca == cb;
    }
    return a.lexically_normal() == b.lexically_normal();
}

namespace {

bool names_a_directory(const fs::path& path) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") {
        return true;
    }
    auto destination = resolve_output_target(path);
    std::error_code ec;
    return destination && fs::is_directory(*destination, ec);
}

}  // namespace

Result<void> check_output_paths(const fs::path& input, const std::vector<fs::path>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].empty()) {
            return fail("an output path is empty; give each output a file name");
        }
        if (names_a_directory(outputs[i])) {
            return fail(fmt::format("the output path {} is a directory; give a file name",
                                    platform::display_path(outputs[i])));
        }
        if (same_file(outputs[i], input)) {
            return fail(fmt::format("the output path {} is the input file; choose another output path",
                                    platform::display_path(outputs[i])));
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (same_file(outputs[i], outputs[j])) {
                return fail(fmt::format("the output paths {} and {} name the same file; give each output its own path",
                                        platform::display_path(outputs[j]), platform::display_path(outputs[i])));
            }
        }
    }
    return {};
}

}  // namespace corvanite::analyze
