/*
 * Parses SPDLOG_LEVEL-style specifications into a LevelFilter and answers which level is in force
 * for a target. from_spec starts from the built-in corvanite=info directive and applies the
 * comma-separated items in order. level_for then picks the longest directive target that covers
 * the queried one, or falls back to the default level.
 */
#include "diagnostics/level_filter.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace corvanite::diagnostics {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

// Case and surrounding blanks are ignored, so " WARNING " gives warn; unknown words give none.
std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
    std::string lower;
    for (char c : trim(text)) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower == "trace") return spdlog::level::trace;
    if (lower == "debug") return spdlog::level::debug;
    if (lower == "info") return spdlog::level::info;
    if (lower == "warn" || lower == "warning") return spdlog::level::warn;
    if (lower == "error" || lower == "err") return spdlog::level::err;
    if (lower == "critical") return spdlog::level::critical;
    if (lower == "off") return spdlog::level::off;
    return std::nullopt;
}

}  // namespace

bool target_covers(std::string_view prefix, std::string_view target) {
    if (target.size() < prefix.size() || target.substr(0, prefix.size()) != prefix) {
        return false;
    }
    // "corvanite" covers "corvanite::audio" but not "corvanitex"; substr clips at the end, so a
    // one-character remainder never matches "::".
    return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::";
}

LevelFilter LevelFilter::from_spec(std::string_view spec) {
    LevelFilter filter;
    filter.directives.push_back({"corvanite", spdlog::level::info, true});
    while (!spec.empty()) {
        const auto comma = spec.find(',');
        const std::string_view item = trim(spec.substr(0, comma));
        spec = comma == std::string_view::npos ? std::string_view{} : spec.substr(comma + 1);
        // Empty items from ",," or a trailing comma are skipped.
        if (item.empty()) {
            continue;
        }
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) {
            // A bare level replaces both defaults, the program's own targets included.
            if (auto level = parse_level(item)) {
                filter.default_level = *level;
                // Only the built-in directive is removed; user directives given earlier stay, so
                // "corvanite=debug,warn" keeps corvanite at debug.
                std::erase_if(filter.directives, [](const LevelDirective& d) { return d.built_in; });
            }
            continue;
        }
        const std::string_view target = trim(item.substr(0, eq));
        auto level = parse_level(item.substr(eq + 1));
        // Items such as "=debug" and "x=loud" are dropped without changing the filter.
        if (target.empty() || !level) {
            continue;
        }
        filter.directives.push_back({std::string(target), *level, false});
    }
    return filter;
}

spdlog::level::level_enum LevelFilter::level_for(std::string_view target) const {
    const LevelDirective* best = nullptr;
    for (const auto& d : directives) {
        // Ties go to the later directive because of >=. With corvanite=info and
        // corvanite::audio=debug, "corvanite::audio::mix" gets debug, "corvanite::ui" gets info
        // and "other" gets the default.
        if (target_covers(d.target, target) && (best == nullptr || d.target.size() >= best->target.size())) {
            best = &d;
        }
    }
    return best != nullptr ? best->level : default_level;
}

}  // namespace corvanite::diagnostics
