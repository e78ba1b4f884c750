#pragma once
// The options of the `profile-run` benchmark command.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace corvanite::entry {

struct ProfileRunOptions {
    std::string scene = "chroma_disk2";
    std::uint32_t width = 3840;   // physical pixels of the client area
    std::uint32_t height = 2160;  // physical pixels
    float refresh_hz = 160.0f;    // required monitor refresh rate
    std::chrono::nanoseconds warmup = std::chrono::seconds(15);
    std::chrono::nanoseconds duration = std::chrono::seconds(120);
    bool gui = false;         // control panel shown
    bool audio = false;       // live capture and analysis
    bool fullscreen = false;  // native (borderless) fullscreen
    std::optional<float> render_scale;
};

// The parsed command line of `profile-run`: either the options or a request for help.
struct ProfileRunParse {
    bool help = false;
    ProfileRunOptions options;
};

extern const std::string_view kProfileRunUsage;

// `args` are the arguments after "profile-run". Errors name the option and quote the
// value; missing values and unknown options carry the usage text after a blank line.
Result<ProfileRunParse> parse_profile_run_options(std::span<const std::string> args);

// One or more ASCII digits with an optional leading "+", fitting 32 bits, at least 1.
Result<std::uint32_t> parse_positive_count_arg(std::string_view option, std::string_view value);

// Seconds from 0 (when allowed) to 86400, as a duration with nanosecond resolution.
Result<std::chrono::nanoseconds> parse_seconds_arg(std::string_view option, std::string_view value, bool allow_zero);

}  // namespace corvanite::entry
