/*
 * Builds the specific-loudness outputs on 240 Bark bands. StationaryAverage sums each ear over the
 * warm hops, and file_text turns the sums into means. LoudnessMatrixWriter streams one ear's rows
 * into a scratch file through add_row. Its finish writes the header into the output file and
 * copies the scratch behind it, and the caller installs the output through output().
 */
#include "analyze/loudness_outputs.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "analyze/csv_format.hpp"

namespace corvanite::analyze {

// k = 0 gives 0.1 and k = 239 gives 24.0; the f32 product is inexact but is printed with one
// decimal.
float bark_of_band(std::size_t k) { return (static_cast<float>(k) + 1.0f) * 0.1f; }

// Each call counts as one hop whatever the spans' lengths; values past band 240 are dropped.
void StationaryAverage::add(std::span<const float> left, std::span<const float> right) {
    const std::size_t nl = std::min(left.size(), kBarkBands);
    for (std::size_t k = 0; k < nl; ++k) {
        left_sum[k] += static_cast<double>(left[k]);
    }
    const std::size_t nr = std::min(right.size(), kBarkBands);
    for (std::size_t k = 0; k < nr; ++k) {
        right_sum[k] += static_cast<double>(right[k]);
    }
    ++warm_hops;
}

std::string StationaryAverage::file_text(std::string_view comments, std::string_view input_text) const {
    std::string out = "# Zwicker-style stationary specific loudness (corvanite analyze)\n";
    out += comments;
    out += fmt::format("# input: {}; warm hops averaged: {}\n", input_text, warm_hops);
    out += "bark,specific_loudness_left_sone_per_bark,specific_loudness_right_sone_per_bark\n";
    // Dividing by at least 1 keeps the scale finite; with 4 warm hops and a sum of 2.0, a band
    // reads 0.500000.
    const double scale = 1.0 / static_cast<double>(std::max<std::uint64_t>(warm_hops, 1));
    for (std::size_t k = 0; k < kBarkBands; ++k) {
        // Without a warm hop there is no mean: the band reads 0.
        const float left = warm_hops > 0 ? static_cast<float>(left_sum[k] * scale) : 0.0f;
        const float right = warm_hops > 0 ? static_cast<float>(right_sum[k] * scale) : 0.0f;
        append_fixed(out, bark_of_band(k), 1);
        out += ',';
        append_fixed(out, left, 6);
        out += ',';
        append_fixed(out, right, 6);
        out += '\n';
    }
    return out;
}

Result<LoudnessMatrixWriter> LoudnessMatrixWriter::create(const std::filesystem::path& target) {
    auto output = OutputFile::create(target);
    if (!output) {
        return fail(std::move(output.error()));
    }
    // The scratch sits in the resolved destination's folder. If it fails, output is dropped here,
    // which discards its temporary file.
    auto rows = OutputFile::scratch(output->destination().parent_path());
    if (!rows) {
        return fail(std::move(rows.error()));
    }
    return LoudnessMatrixWriter(std::move(*rows), std::move(*output));
}

Result<void> LoudnessMatrixWriter::add_row(double time_s, std::span<const float> values) {
    std::string& out = rows_file_.buffer();
    append_fixed(out, time_s, 6);
    for (float v : values) {
        out += ',';
        append_fixed(out, v, 5);
    }
    out += '\n';
    ++rows_;
    // The row is counted even if this write fails; the scratch is written only once its buffer
    // holds 1 MiB.
    return rows_file_.write_if_full();
}

Result<void> LoudnessMatrixWriter::finish(std::string_view ear, std::string_view comments,
                                          std::string_view input_text) {
    // The last rows are still in the scratch's buffer and must reach its file before
    // append_contents_of reads it back from offset 0.
    if (auto flushed = rows_file_.write_buffer(); !flushed) {
        return flushed;
    }
    std::string& out = output_.buffer();
    out += fmt::format("# Zwicker-style specific loudness N'(z, t), {} channel, sone/Bark (corvanite analyze)\n", ear);
    out += comments;
    out += fmt::format("# input: {}; hops: {}\n", input_text, rows_);
    out += "time_s";
    for (std::size_t k = 0; k < kBarkBands; ++k) {
        out += ',';
        append_fixed(out, bark_of_band(k), 1);
    }
    out += '\n';
    // The header in output_'s buffer is written first, then the scratch is copied in chunks.
    if (auto appended = output_.append_contents_of(rows_file_); !appended) {
        return appended;
    }
    return output_.finish();
}

}  // namespace corvanite::analyze
