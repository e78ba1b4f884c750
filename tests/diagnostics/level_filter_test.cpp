/*
 * Checks how LevelFilter::from_spec reads a comma-separated spec and how level_for picks a
 * target's level. Without directives, "corvanite" and its "::" children get info and every other
 * target gets warn. A bare level moves both defaults. A "target=level" directive covers that
 * target and its "::" children, and the more specific directive wins. A later duplicate overrides
 * an earlier one. Malformed entries are ignored, and so are spaces and letter case.
 */
#include "diagnostics/level_filter.hpp"

#include <gtest/gtest.h>

namespace corvanite::diagnostics {
namespace {

using spdlog::level::level_enum;

// A child must follow its parent's name with "::". A shared prefix such as "corvanite::audio_x"
// does not count, and a directive never reaches up to the parent.
TEST(LevelFilter, DefaultsAndDirectivesCoverChildTargets) {
    struct Case {
        const char* spec;
        const char* target;
        level_enum expected;
    };
    const Case cases[] = {
        {"", "corvanite", level_enum::info},
        {"", "corvanite::analyze", level_enum::info},
        {"", "corvanitex", level_enum::warn},  // not a `::` child
        {"", "symphonia", level_enum::warn},
        {"debug", "corvanite::audio", level_enum::debug},  // a bare level moves both defaults
        {"error", "corvanite", level_enum::err},
        {"warn,corvanite=info", "corvanite::scene::manager", level_enum::info},
        {"corvanite::audio=debug", "corvanite::audio::pulse", level_enum::debug},
        {"corvanite::audio=debug", "corvanite::audio_x", level_enum::info},
        {"corvanite::audio=debug", "corvanite", level_enum::info},
        {"corvanite=off,corvanite::analyze=trace", "corvanite::analyze", level_enum::trace},
        {"corvanite=off,corvanite::analyze=trace", "corvanite::audio", level_enum::off},
        {"corvanite=warn,corvanite=debug", "corvanite", level_enum::debug},  // later wins
        {"bogus,=info,corvanite=loud", "corvanite", level_enum::info},       // ignored
        {" WARN , corvanite = Trace ", "corvanite::x", level_enum::trace},
    };
    for (const auto& c : cases) {
        // Each case builds a fresh filter, so no directive leaks from one case into the next.
        EXPECT_EQ(LevelFilter::from_spec(c.spec).level_for(c.target), c.expected) << c.spec << " / " << c.target;
    }
}

}  // namespace
}  // namespace corvanite::diagnostics
