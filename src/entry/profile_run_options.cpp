/*
 * Parses the profile-run arguments as option and value pairs into ProfileRunOptions. It checks
 * each value's form and range and fails on the first bad one with a message naming the option. A
 * help flag anywhere in the list wins before any pair is read. Counts, seconds and two-word
 * choices go through their own parsers, while refresh rate and render scale are checked inline;
 * the scene must end up non-empty.
 */
#include "entry/profile_run_options.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/decimal_parse.hpp"
#include "core/text_escape.hpp"

namespace corvanite::entry {

const std::string_view kProfileRunUsage =
    "Usage:\n"
    "  corvanite profile-run [options]\n"
    "\n"
    "Options:\n"
    "  --scene <id>       Scene id (default: chroma_disk2)\n"
    "  --width <pixels>   Physical client width (default: 3840)\n"
    "  --height <pixels>  Physical client height (default: 2160)\n"
    "  --refresh-hz <hz>  Required monitor refresh (default: 160)\n"
    "  --warmup <seconds> Steady-state warmup (default: 15)\n"
    "  --duration <seconds> Measured interval (default: 120)\n"
    "  --gui <shown|hidden> Settings panel state (default: hidden)\n"
    "  --audio <disabled|live> Capture/analyzer workload (default: disabled)\n"
    "  --fullscreen <windowed|native> Window mode (default: windowed)\n"
    "  --render-scale <0.5..1.0> Override a scalable scene's render resolution\n"
    "  -h, --help         Show this help\n"
    "\n"
    "The disabled mode isolates deterministic GPU/UI work against the silent fallback\n"
    "store. The live mode captures the default output and runs the full analyzer; drive\n"
    "that output with a fixed stimulus for reproducible end-to-end captures.";

namespace {

// One day, the largest warmup or duration accepted.
constexpr double kMaxSeconds = 86400.0;

// `first` and `second` are the two words in the order the refusal names them.
Result<bool> parse_choice(std::string_view option, std::string_view value, std::string_view first,
                          bool first_means, std::string_view second) {
    // `first` returns first_means and `second` returns its negation; for "--audio live", with
    // first "disabled" and first_means false, the result is true.
    if (value == first) {
        return first_means;
    }
    if (value == second) {
        return !first_means;
    }
    return fail(fmt::format("{} must be `{}` or `{}`, got {}", option, first, second, quoted_literal(value)));
}

}  // namespace

Result<std::uint32_t> parse_positive_count_arg(std::string_view option, std::string_view value) {
    auto not_positive = [&] {
        return fail(fmt::format("{} must be a positive integer, got {}", option, quoted_literal(value)));
    };
    // Only digits with at most one leading plus are accepted; a minus, blanks or a decimal point
    // are refused.
    std::string_view digits = value;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return not_positive();
    }
    std::uint64_t parsed = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return not_positive();
        }
        parsed = parsed * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit accumulator never exceeds the 32-bit maximum
        // times ten plus nine, and "4294967296" is refused at its last digit.
        if (parsed > std::numeric_limits<std::uint32_t>::max()) {
            return not_positive();
        }
    }
    // "0" and "+000" reach here and get a message of their own.
    if (parsed == 0) {
        return fail(fmt::format("{} must be greater than zero", option));
    }
    return static_cast<std::uint32_t>(parsed);
}

Result<std::chrono::nanoseconds> parse_seconds_arg(std::string_view option, std::string_view value, bool allow_zero) {
    auto seconds = parse_decimal_f64(value);
    if (!seconds) {
        return fail(fmt::format("{} must be a finite number of seconds, got {}", option, quoted_literal(value)));
    }
    const double s = *seconds;
    const char* requirement = allow_zero ? "non-negative" : "greater than zero";
    // NaN and infinities fail isfinite; zero passes only when allow_zero is set.
    if (!std::isfinite(s) || s < 0.0 || (s == 0.0 && !allow_zero)) {
        return fail(fmt::format("{} must be {}, got {}", option, requirement, quoted_literal(value)));
    }
    if (s > kMaxSeconds) {
        return fail(fmt::format("{} must be {}, got {}", option, "at most 86400 seconds (one day)", quoted_literal(value)));
    }
    // Rounded to whole nanoseconds: 1.5 gives 1500000000 ns, and the 86400 s ceiling is 8.64e13
    // ns, far inside int64.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::round(s * 1e9)));
}

Result<ProfileRunParse> parse_profile_run_options(std::span<const std::string> args) {
    ProfileRunParse parsed;
    // Every argument is scanned, values included, so "--width x --help" and "--scene --help" both
    // show help rather than an error.
    for (const auto& arg : args) {
        if (arg == "-h" || arg == "--help") {
            parsed.help = true;
            return parsed;
        }
    }
    ProfileRunOptions& o = parsed.options;
    // Arguments are taken two at a time; an odd count leaves the last option without a value.
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string& option = args[i];
        if (i + 1 >= args.size()) {
            return fail(fmt::format("missing value for {}\n\n{}", quoted_literal(option), kProfileRunUsage));
        }
        const std::string& value = args[i + 1];
        // A repeated option is not refused; its last value wins.
        if (option == "--scene") {
            // Any value is kept here; an empty one is caught after the loop.
            o.scene = value;
        } else if (option == "--width" || option == "--height") {
            auto count = parse_positive_count_arg(option, value);
            if (!count) {
                return fail(std::move(count.error()));
            }
            (option == "--width" ? o.width : o.height) = *count;
        } else if (option == "--refresh-hz") {
            auto hz = parse_decimal_f32(value);
            // !(*hz > 0.0f) refuses zero, negatives and NaN alike.
            if (!hz || !std::isfinite(*hz) || !(*hz > 0.0f)) {
                return fail(fmt::format("{} must be a positive finite refresh rate, got {}", option, quoted_literal(value)));
            }
            o.refresh_hz = *hz;
        } else if (option == "--warmup" || option == "--duration") {
            const bool warmup = option == "--warmup";
            // `warmup` doubles as allow_zero: a warmup may be zero, a duration must be positive.
            auto seconds = parse_seconds_arg(option, value, warmup);
            if (!seconds) {
                return fail(std::move(seconds.error()));
            }
            (warmup ? o.warmup : o.duration) = *seconds;
        } else if (option == "--gui" || option == "--audio" || option == "--fullscreen") {
            // The value mapped to true is "shown" for --gui, "live" for --audio and "native" for
            // --fullscreen.
            auto choice = option == "--gui"     ? parse_choice(option, value, "shown", true, "hidden")
                          : option == "--audio" ? parse_choice(option, value, "disabled", false, "live")
                                                : parse_choice(option, value, "windowed", false, "native");
            if (!choice) {
                return fail(std::move(choice.error()));
            }
            (option == "--gui" ? o.gui : option == "--audio" ? o.audio : o.fullscreen) = *choice;
        } else if (option == "--render-scale") {
            auto scale = parse_decimal_f32(value);
            // Both bounds are inclusive, so 0.5 and 1.0 are accepted.
            if (!scale || !std::isfinite(*scale) || *scale < 0.5f || *scale > 1.0f) {
                return fail(fmt::format("{} must be between 0.5 and 1.0, got {}", option, quoted_literal(value)));
            }
            o.render_scale = *scale;
        } else {
            return fail(fmt::format("unknown profile-run option {}\n\n{}", quoted_literal(option), kProfileRunUsage));
        }
    }
    // Checked once after all pairs, so an empty --scene value is refused whatever options follow
    // it.
    if (o.scene.empty()) {
        return fail("--scene must not be empty");
    }
    return parsed;
}

}  // namespace corvanite::entry
