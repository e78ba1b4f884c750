/*
 * Streams one channel through the polyphase filter and keeps only as much input as the longest
 * phase can reach. `create` derives the factors and designs the phases, or stays in pass-through
 * when both factors are 1. `push` appends input to `history`, emits every output whose newest
 * input has arrived, then drops history that no later output reads. The counters total_in,
 * produced and discarded tie output numbers to absolute input positions, so the split into calls
 * does not matter.
 */
#include "analysis/tonality/resample/rational_resampler.hpp"

#include <algorithm>

#include "analysis/tonality/resample/polyphase_filter.hpp"
#include "analysis/tonality/resample/resampling_factors.hpp"

namespace corvanite::tonality {

namespace {

// Room for the filter's reach plus a generous call, so that steady streaming never grows it.
constexpr std::size_t kHistoryHeadroom = 16384;

}  // namespace

std::optional<RationalResampler> RationalResampler::create(double rate_hz) {
    const auto factors = resampling_factors(rate_hz);
    if (!factors) {
        return std::nullopt;
    }
    RationalResampler resampler;
    resampler.up = factors->up;
    resampler.down = factors->down;
    if (factors->up == 1 && factors->down == 1) {
        return resampler;
    }
    resampler.passthrough = false;
    resampler.phases = design_polyphase_filter(factors->up, factors->down);
    for (const auto& phase : resampler.phases) {
        resampler.max_phase_len = std::max<std::uint64_t>(resampler.max_phase_len, phase.size());
    }
    resampler.history.reserve(resampler.max_phase_len + kHistoryHeadroom);
    return resampler;
}

void RationalResampler::push(std::span<const double> input, std::vector<double>& output) {
    if (passthrough) {
        output.insert(output.end(), input.begin(), input.end());
        return;
    }
    history.insert(history.end(), input.begin(), input.end());
    total_in += input.size();

    // Output n reads input floor(n * down / up) as its newest sample through phase (n * down) mod
    // up. At 44100 Hz (up 160, down 147), output 1 reads input 0 with phase 147, and output 2
    // reads input 1 with phase 134.
    std::uint64_t pos = produced * down / up;
    std::uint64_t phase_index = (produced * down) % up;
    while (pos < total_in) {
        const std::vector<double>& phase = phases[phase_index];
        // Taps reaching before the kept history meet samples before the stream: zeros.
        const std::uint64_t local = pos - discarded;
        // Only the earliest outputs have fewer inputs behind them than the phase has taps.
        // Limiting the taps to local + 1 makes the missing inputs count as zero.
        const std::uint64_t taps = std::min<std::uint64_t>(phase.size(), local + 1);
        const double* x = history.data() + local;
        double y = 0.0;
        for (std::uint64_t k = 0; k < taps; ++k) {
            y += phase[k] * *(x - k);
        }
        output.push_back(y);
        ++produced;
        pos = produced * down / up;
        phase_index = (produced * down) % up;
    }

    // This keeps the max_phase_len samples that end at the next output's newest input `pos`, so
    // that output can read its full reach. The drop is capped at the history size because `pos`
    // may lie beyond the input received so far.
    if (pos + 1 > max_phase_len) {
        const std::uint64_t keep_from = pos + 1 - max_phase_len;
        if (keep_from > discarded) {
            const std::uint64_t drop = std::min<std::uint64_t>(keep_from - discarded, history.size());
            history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(drop));
            discarded += drop;
        }
    }
}

}  // namespace corvanite::tonality
