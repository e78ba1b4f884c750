#pragma once
// The specific-loudness outputs of analyze: the stationary average over the warm hops
// and the per-hop matrices N'(z, t) of each ear.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analyze/output_file.hpp"
#include "core/error.hpp"

namespace corvanite::analyze {

inline constexpr std::size_t kBarkBands = 240;  // 0.1 to 24.0 Bark

// (k + 1) * 0.1 Bark in f32, for k = 0 .. 239.
float bark_of_band(std::size_t k);

// Sums of the specific loudness over the warm hops, per ear, in double precision.
struct StationaryAverage {
    std::array<double, kBarkBands> left_sum{};
    std::array<double, kBarkBands> right_sum{};
    std::uint64_t warm_hops = 0;

    // Adds the first min(n, 240) values of each ear.
    void add(std::span<const float> left, std::span<const float> right);

    // "# Zwicker-style stationary specific loudness (corvanite analyze)", the comment
    // block, "# input: ...; warm hops averaged: N", the header and 240 rows.
    std::string file_text(std::string_view comments, std::string_view input_text) const;
};

// One ear's matrix, streamed: rows go to a scratch file beside the target while the
// analysis runs, and the file is put together behind its header at the end, so memory
// does not grow with the length of the input.
class LoudnessMatrixWriter {
public:
    // Creates the output's temporary file and the scratch (both beside the file
    // `target` resolves to).
    static Result<LoudnessMatrixWriter> create(const std::filesystem::path& target);

    // One row: time_s with 6 decimals and every value with 5.
    Result<void> add_row(double time_s, std::span<const float> values);

    // Writes the title, the comment block, "# input: ...; hops: N", the header and the
    // rows to the output's temporary file and flushes it (`OutputFile::finish`).
    Result<void> finish(std::string_view ear, std::string_view comments, std::string_view input_text);
    // The output's file, to be installed once finished.
    OutputFile& output() { return output_; }

    std::uint64_t rows() const { return rows_; }

private:
    LoudnessMatrixWriter(OutputFile rows, OutputFile output)
        : rows_file_(std::move(rows)), output_(std::move(output)) {}

    OutputFile rows_file_;
    OutputFile output_;
    std::uint64_t rows_ = 0;
};

}  // namespace corvanite::analyze
