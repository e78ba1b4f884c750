#pragma once
// The columns of the feature CSV as one table: each column's name, its decimals and how its
// value is read for a hop. The header line, the row writer and the values all come from it,
// so a column is added, moved or changed in one place.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/engine/analysis_frame.hpp"

namespace corvanite::analyze {

// The values the command measures itself from the hop's own samples (columns 1 to 7).
struct HopMeasures {
    std::uint64_t hop = 0;
    std::uint64_t sample_index = 0;  // (hop + 1) * 512
    double time_s = 0.0;
    float rms_left = 0.0f;
    float rms_right = 0.0f;
    float spl_left_db = 0.0f;
    float spl_right_db = 0.0f;
};

// Everything a row is read from: the command's measures and the frame the engine emitted.
struct HopFeatures {
    const HopMeasures& measures;
    const AnalysisFrame& frame;
};

// `decimals` of a column written as an unsigned integer.
inline constexpr int kIntegerColumn = -1;

struct FeatureColumn {
    std::string_view name;
    int decimals = 0;  // digits after the point, or kIntegerColumn
    // The column's value; std::nullopt writes an empty field. A record the frame does not
    // carry reads as 0 (the broadcast-loudness columns as empty).
    std::optional<double> (*read)(const HopFeatures&) = nullptr;
};

inline constexpr std::size_t kFeatureColumnCount = 70;
extern const std::array<FeatureColumn, kFeatureColumnCount> kFeatureColumns;

// The header line: the column names joined by commas, without a line feed.
const std::string& feature_header();

// Appends the hop's fields, joined by commas, and a line feed.
void append_feature_row(std::string& out, const HopFeatures& hop);

}  // namespace corvanite::analyze
