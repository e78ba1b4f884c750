#pragma once
// `corvanite analyze <input.wav> [output.csv] [options]`: runs the analysis engine over
// a WAV file, hop by hop, and writes the per-hop feature CSV and, on request, the
// specific-loudness files.

#include <span>
#include <string>
#include <vector>

#include "analysis/engine/analysis_request.hpp"
#include "core/error.hpp"

namespace corvanite::analyze {

// `args` are the arguments after "analyze". Returns an error chain for every failure
// (option and usage errors, unreadable input, refused sample rate, failed writes);
// prints nothing on success except log records.
Result<void> run_analyze_command(std::span<const std::string> args);

// The command's merged request list: the fourteen products the feature CSV reads, each
// with CPU retention Latest and no GPU retention.
std::vector<AnalysisRequest> analyze_requests();

}  // namespace corvanite::analyze
