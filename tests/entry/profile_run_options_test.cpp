/*
 * Checks how parse_profile_run_options handles an argument list. The cases cover the defaults,
 * every option set at once, help wherever it appears, and the exact refusal text for each
 * malformed value. The parser returns a Result holding either a ProfileRunParse, which has a help
 * flag and the options, or an error whose whole message the tests compare. Refusals for unknown
 * options and options without a value end with the usage text after a blank line; refusals for bad
 * values do not.
 */
#include "entry/profile_run_options.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

namespace corvanite::entry {
namespace {

using Args = std::vector<std::string>;

Result<ProfileRunParse> parse(const Args& args) { return parse_profile_run_options(args); }

TEST(ProfileRunOptions, DefaultsAndAcceptedValues) {
    auto defaults = parse({});
    ASSERT_TRUE(defaults.has_value());
    EXPECT_FALSE(defaults->help);
    const ProfileRunOptions& d = defaults->options;
    EXPECT_EQ(d.scene, "chroma_disk2");
    EXPECT_EQ(d.width, 3840u);
    EXPECT_EQ(d.height, 2160u);
    EXPECT_EQ(d.refresh_hz, 160.0f);
    EXPECT_EQ(d.warmup, std::chrono::seconds(15));
    EXPECT_EQ(d.duration, std::chrono::seconds(120));
    EXPECT_FALSE(d.gui || d.audio || d.fullscreen);
    EXPECT_FALSE(d.render_scale.has_value());

    // Boundary values that must still be accepted: a leading plus on width, a tiny positive
    // refresh rate, a zero warmup, a duration of exactly one day, and width given twice with the
    // last value at the 32-bit maximum.
    auto set = parse({"--scene", "chroma_disk", "--width", "+1920", "--height", "1080", "--refresh-hz", "1e-45",
                      "--warmup", "0", "--duration", "86400", "--gui", "shown", "--audio", "live", "--fullscreen",
                      "native", "--render-scale", "0.5", "--width", "4294967295"});
    ASSERT_TRUE(set.has_value()) << set.error().message();
    const ProfileRunOptions& o = set->options;
    EXPECT_EQ(o.scene, "chroma_disk");
    EXPECT_EQ(o.width, 4294967295u);  // a repeated option overwrites
    EXPECT_EQ(o.height, 1080u);
    // 1e-45 lies below the normal float range, so the test checks only that the value stays above
    // zero.
    EXPECT_GT(o.refresh_hz, 0.0f);
    EXPECT_EQ(o.warmup, std::chrono::nanoseconds(0));
    EXPECT_EQ(o.duration, std::chrono::seconds(86400));
    EXPECT_TRUE(o.gui && o.audio && o.fullscreen);
    EXPECT_EQ(o.render_scale, 0.5f);
    EXPECT_EQ(parse({"--render-scale", "1"})->options.render_scale, 1.0f);
    // Warmup takes fractional seconds, so 1.5 becomes 1500 ms.
    EXPECT_EQ(parse({"--warmup", "1.5"})->options.warmup, std::chrono::milliseconds(1500));
    // 86400 is the largest warmup accepted; 86400.5 is refused in the cases below.
    EXPECT_EQ(parse({"--warmup", "86400"})->options.warmup, std::chrono::seconds(86400));
}

TEST(ProfileRunOptions, HelpAnywhereWins) {
    // Help is honoured even where it would otherwise be read as an option's value (after --scene)
    // and after a value that would be refused (width 0).
    for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"--scene", "--help"}, Args{"--width", "0", "-h"}}) {
        auto parsed = parse(args);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_TRUE(parsed->help);
    }
}

// A lone --bogus is reported as missing its value rather than as unknown, so the parser looks for
// the value before it checks the name. 4294967296 is one past the 32-bit maximum. A zero width
// gets its own message, which does not quote the value.
TEST(ProfileRunOptions, RefusalsNameTheOptionAndQuoteTheValue) {
    const std::string usage = "\n\n" + std::string(kProfileRunUsage);
    const std::pair<Args, std::string> cases[] = {
        {{"--width"}, "missing value for \"--width\"" + usage},
        {{"--bogus"}, "missing value for \"--bogus\"" + usage},
        {{"--bogus", "1"}, "unknown profile-run option \"--bogus\"" + usage},
        {{"--width", "-1"}, "--width must be a positive integer, got \"-1\""},
        {{"--width", "1e3"}, "--width must be a positive integer, got \"1e3\""},
        {{"--height", ""}, "--height must be a positive integer, got \"\""},
        {{"--width", "4294967296"}, "--width must be a positive integer, got \"4294967296\""},
        {{"--width", "+"}, "--width must be a positive integer, got \"+\""},
        {{"--width", "0"}, "--width must be greater than zero"},
        {{"--duration", "0"}, "--duration must be greater than zero, got \"0\""},
        {{"--duration", "nan"}, "--duration must be greater than zero, got \"nan\""},
        {{"--duration", "inf"}, "--duration must be greater than zero, got \"inf\""},
        {{"--warmup", "-1"}, "--warmup must be non-negative, got \"-1\""},
        {{"--warmup", "ten"}, "--warmup must be a finite number of seconds, got \"ten\""},
        {{"--warmup", "86400.5"}, "--warmup must be at most 86400 seconds (one day), got \"86400.5\""},
        {{"--refresh-hz", "-60"}, "--refresh-hz must be a positive finite refresh rate, got \"-60\""},
        {{"--refresh-hz", "0"}, "--refresh-hz must be a positive finite refresh rate, got \"0\""},
        {{"--refresh-hz", "inf"}, "--refresh-hz must be a positive finite refresh rate, got \"inf\""},
        {{"--gui", "Shown"}, "--gui must be `shown` or `hidden`, got \"Shown\""},
        {{"--audio", " live"}, "--audio must be `disabled` or `live`, got \" live\""},
        {{"--fullscreen", "yes"}, "--fullscreen must be `windowed` or `native`, got \"yes\""},
        {{"--render-scale", "1.01"}, "--render-scale must be between 0.5 and 1.0, got \"1.01\""},
        {{"--render-scale", "nan"}, "--render-scale must be between 0.5 and 1.0, got \"nan\""},
        {{"--scene", ""}, "--scene must not be empty"},
        // The empty scene is only refused after the walk: a later error comes first.
        {{"--scene", "", "--width", "0"}, "--width must be greater than zero"},
    };
    // Each case must fail with exactly the expected message; the arguments are joined into the
    // assertion text so a failure shows which case it was.
    for (const auto& [args, message] : cases) {
        auto parsed = parse(args);
        ASSERT_FALSE(parsed.has_value()) << fmt::format("{}", fmt::join(args, " "));
        EXPECT_EQ(parsed.error().message(), message);
    }
}

}  // namespace
}  // namespace corvanite::entry
