/*
 * Builds and prints the position of a per-hop item in the sample stream.
 */
#include "analysis/engine/analysis_epoch.hpp"

#include <cmath>

#include <fmt/format.h>

namespace corvanite {

AnalysisEpoch AnalysisEpoch::at(std::uint64_t sample_index, float sample_rate_hz, std::uint64_t hop_size) {
    // A zero hop size gives hop index 0 instead of dividing by zero; otherwise the index
    // truncates, so sample 1100 at hop 512 is hop 2.
    return {sample_index, hop_size == 0 ? 0 : sample_index / hop_size, sample_rate_hz, hop_size};
}

std::string debug_string(const AnalysisEpoch& epoch) {
    // Whole floats keep a ".0" so the rate reads as a float.
    std::string rate = fmt::format("{}", epoch.sample_rate_hz);
    if (std::isfinite(epoch.sample_rate_hz) && rate.find_first_of(".e") == std::string::npos) {
        rate += ".0";
    }
    return fmt::format("AnalysisEpoch {{ sample_index: {}, hop_index: {}, sample_rate_hz: {}, hop_size: {} }}",
                       epoch.sample_index, epoch.hop_index, rate, epoch.hop_size);
}

}  // namespace corvanite
