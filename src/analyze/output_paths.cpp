/*
 * Checks every output path before any work runs and returns the first refusal. For each output in
 * turn, `check_output_paths` refuses an empty path, a link that another user owns (the
 * `ForeignOutputLink` cause from `resolve_output_target`), a path that leads to a directory or to
 * something other than a regular file, the input itself, and a path that names the same file as an
 * earlier output. `same_file` tries file identity first, then resolved absolute paths, then
 * lexical form, so outputs that do not exist yet still compare.
 */
#include "analyze/output_paths.hpp"

#include <system_error>

#include <fmt/format.h>

#include "analyze/output_file.hpp"
#include "platform/file_context.hpp"

namespace corvanite::analyze {

namespace fs = std::filesystem;

// `fs::equivalent` needs both files to exist; for a new output it sets `ec` and the comparison
// falls through to resolved paths. For example, "out/a.csv" and "out/../out/a.csv", neither
// existing, resolve to the same absolute path.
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
    // Reached only when making a path absolute or canonical fails; "a/./b" then equals "a/b", but
    // a relative and an absolute path to one file differ.
    return a.lexically_normal() == b.lexically_normal();
}

namespace {

enum class OutputKind { FileOrNothing, Directory, Special };

// What an output path leads to now; a device, pipe or socket there would be replaced
// by the result, so it is refused like a directory.
OutputKind output_kind(const fs::path& path) {
    const fs::path name = path.filename();
    // An empty file name means the path ends in a separator, as "out/", so it is refused as a
    // directory without touching the filesystem.
    if (name.empty() || name == "." || name == "..") {
        return OutputKind::Directory;
    }
    auto destination = resolve_output_target(path);
    if (!destination) {
        return OutputKind::FileOrNothing;  // creating its temporary file reports it
    }
    std::error_code ec;
    // `fs::status` follows links; on an error the status is neither a directory nor existing, so
    // the path counts as file-or-nothing.
    const fs::file_status status = fs::status(*destination, ec);
    if (fs::is_directory(status)) {
        return OutputKind::Directory;
    }
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        return OutputKind::Special;
    }
    return OutputKind::FileOrNothing;
}

}  // namespace

Result<void> check_output_paths(const fs::path& input, const std::vector<fs::path>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].empty()) {
            return fail("an output path is empty; give each output a file name");
        }
        // Refused before anything else is looked at: the link is not this user's to follow.
        if (auto resolved = resolve_output_target(outputs[i]);
            !resolved && resolved.error().cause_as<ForeignOutputLink>() != nullptr) {
            return fail(std::move(resolved.error()));
        }
        switch (output_kind(outputs[i])) {
            case OutputKind::Directory:
                return fail(fmt::format("the output path {} is a directory; give a file name",
                                        platform::display_path(outputs[i])));
            case OutputKind::Special:
                return fail(fmt::format("the output path {} is not a regular file (a device, pipe or socket); give "
                                        "a file name",
                                        platform::display_path(outputs[i])));
            case OutputKind::FileOrNothing:
                break;
        }
        if (same_file(outputs[i], input)) {
            return fail(fmt::format("the output path {} is the input file; choose another output path",
                                    platform::display_path(outputs[i])));
        }
        // Only earlier outputs are compared, so each pair is checked once and the message names
        // the earlier path first.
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
