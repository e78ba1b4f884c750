#pragma once
// The command line of `corvanite analyze`.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace corvanite::analyze {

enum class MonoMode { Source, DualMono };

struct AnalyzeOptions {
    std::filesystem::path input;
    std::filesystem::path features_csv;
    float full_scale_sine_db = 96.0f;
    bool diffuse_field = false;  // sound field "diffuse" instead of "free"
    MonoMode mono_mode = MonoMode::DualMono;
    std::optional<std::filesystem::path> specific_loudness_csv;
    std::optional<std::filesystem::path> bark_matrix_left_csv;
    std::optional<std::filesystem::path> bark_matrix_right_csv;
};

extern const std::string_view kAnalyzeUsage;

// Parses the arguments after "analyze", left to right; the first offending argument
// decides the error. More than two positionals are refused with the usage text.
Result<AnalyzeOptions> parse_analyze_options(std::span<const std::string> args);

// The input path with its extension replaced by "features.csv" ("take.wav" gives
// "take.features.csv"; a name without extension, or a leading-dot name, gets
// ".features.csv" appended).
std::filesystem::path default_features_path(const std::filesystem::path& input);

}  // namespace corvanite::analyze
