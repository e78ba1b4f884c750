/*
 * Turns the words after "analyze" into an AnalyzeOptions value. parse_analyze_options walks the
 * arguments once, setting flags as they appear and collecting at most two positionals. It then
 * sets the input path and the features path, falling back to default_features_path when no output
 * is given. Any failure returns at the first offending argument, so later arguments are never
 * looked at. Options that are not given keep the struct's defaults.
 */
#include "analyze/analyze_options.hpp"

#include <vector>

#include <fmt/format.h>

#include "core/decimal_parse.hpp"

namespace corvanite::analyze {

const std::string_view kAnalyzeUsage =
    "usage: corvanite analyze <input.wav> [output.csv] [--full-scale-sine-db <dB>] [--sound-field <free|diffuse>] "
    "[--mono-mode <source|dual-mono>] [--specific-loudness-csv <path>] [--bark-matrix-left-csv <path>] "
    "[--bark-matrix-right-csv <path>]";

// Only the last dot of the file name counts, so "a.b.wav" gives "a.b.features.csv". The dot > 0
// test keeps a leading-dot name such as ".take" whole. replace_filename keeps the directory part,
// so the CSV lands beside the input.
std::filesystem::path default_features_path(const std::filesystem::path& input) {
    const std::string name = input.filename().string();
    const auto dot = name.rfind('.');
    std::string stem = name;
    if (dot != std::string::npos && dot > 0) {
        stem = name.substr(0, dot);
    }
    std::filesystem::path out = input;
    out.replace_filename(stem + ".features.csv");
    return out;
}

Result<AnalyzeOptions> parse_analyze_options(std::span<const std::string> args) {
    AnalyzeOptions options;
    std::vector<std::string> positionals;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // has_value is read before value() advances i, and value() moves i onto the flag's value
        // so the loop never revisits it as a positional. Whatever follows a flag is taken as its
        // value, even text starting with "--".
        const bool has_value = i + 1 < args.size();
        auto value = [&]() -> const std::string& { return args[++i]; };
        if (arg == "--full-scale-sine-db") {
            if (!has_value) {
                return fail("--full-scale-sine-db requires a value");
            }
            const std::string& text = value();
            auto parsed = parse_decimal_f32(text);
            if (!parsed) {
                // The decimal parser's own error is kept and wrapped with the flag name and the
                // offending text.
                return fail(std::move(parsed.error()).context(fmt::format("invalid --full-scale-sine-db value {}", text)));
            }
            options.full_scale_sine_db = *parsed;
        } else if (arg == "--sound-field") {
            if (!has_value) {
                return fail("--sound-field requires free|diffuse");
            }
            const std::string& text = value();
            if (text == "free") {
                options.diffuse_field = false;
            } else if (text == "diffuse") {
                options.diffuse_field = true;
            } else {
                return fail(fmt::format("invalid --sound-field value {} (free|diffuse)", text));
            }
        } else if (arg == "--mono-mode") {
            if (!has_value) {
                return fail("--mono-mode requires source|dual-mono");
            }
            const std::string& text = value();
            if (text == "source") {
                options.mono_mode = MonoMode::Source;
            } else if (text == "dual-mono") {
                options.mono_mode = MonoMode::DualMono;
            } else {
                return fail(fmt::format("invalid --mono-mode value {} (source|dual-mono)", text));
            }
        } else if (arg == "--specific-loudness-csv") {
            if (!has_value) {
                return fail("--specific-loudness-csv requires a path");
            }
            options.specific_loudness_csv = value();
        } else if (arg == "--bark-matrix-left-csv") {
            if (!has_value) {
                return fail("--bark-matrix-left-csv requires a path");
            }
            options.bark_matrix_left_csv = value();
        } else if (arg == "--bark-matrix-right-csv") {
            if (!has_value) {
                return fail("--bark-matrix-right-csv requires a path");
            }
            options.bark_matrix_right_csv = value();
        } else if (arg.size() >= 2 && arg.starts_with("--")) {
            return fail(fmt::format("unknown flag {}", arg));
        } else {
            // A third positional would otherwise be silently dropped (a mistyped option
            // such as "-o out.csv" would write a file named "-o").
            if (positionals.size() == 2) {
                return fail(fmt::format("unexpected argument {}\n\n{}", arg, kAnalyzeUsage));
            }
            positionals.push_back(arg);
        }
    }
    // With no input at all, the usage text alone is the error.
    if (positionals.empty()) {
        return fail(std::string(kAnalyzeUsage));
    }
    options.input = positionals[0];
    // A second positional is used as given; only a missing one is derived from the input name.
    options.features_csv = positionals.size() > 1 ? std::filesystem::path(positionals[1])
                                                  : default_features_path(options.input);
    return options;
}

}  // namespace corvanite::analyze
