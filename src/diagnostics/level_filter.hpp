#pragma once
// Which records pass, per target. Default: Warn and above for every target, Info and
// above for `corvanite` and its `::` children; then the directives of SPDLOG_LEVEL
// (`warn,corvanite::audio=debug` style: a bare level sets the default for every target,
// the program's own included; `target=level`
// sets a target and its `::` children; the longest matching target wins).

#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>

namespace corvanite::diagnostics {

struct LevelDirective {
    std::string target;
    spdlog::level::level_enum level = spdlog::level::info;
    bool built_in = false;  // the program's default for its own targets
};

struct LevelFilter {
    spdlog::level::level_enum default_level = spdlog::level::warn;
    std::vector<LevelDirective> directives;  // later entries win over earlier equal targets

    // The program's defaults with the directives of `spec` applied on top; unknown
    // level names and malformed entries are ignored.
    static LevelFilter from_spec(std::string_view spec);

    // The level in force for `target`.
    spdlog::level::level_enum level_for(std::string_view target) const;
};

// Whether `target` is `prefix` itself or one of its `::` children.
bool target_covers(std::string_view prefix, std::string_view target);

}  // namespace corvanite::diagnostics
