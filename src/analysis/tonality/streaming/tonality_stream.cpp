// The block scheduling, frame production and buffer trimming of `TonalityAnalyzer`.
#include <algorithm>
#include <cmath>

#include "analysis/tonality/frontend/band_scale.hpp"
#include "analysis/tonality/streaming/block_analysis.hpp"
#include "analysis/tonality/tonality_analyzer.hpp"
#include "core/contract.hpp"

namespace corvanite::tonality {

namespace {

// produce_frames treats each group's hop as ratio = hop / 256 frames per result.
constexpr std::uint64_t kFrameHop = 256;
// Frames before this one come from the start-up and never enter the means.
constexpr std::uint64_t kFirstQualifyingFrame = 57;
// Only frames whose tonality exceeds this enter the mean and the EWMA.
constexpr double kQualifyingTonality = 0.02;
constexpr double kTonalityScale = 2.8758615;
// Trimming waits until at least this many samples are removable, so the erase's shift of the
// remaining samples happens in batches.
constexpr std::uint64_t kTrimSlack = 4096;

struct Interpolated {
    double tonal_loudness;
    double loudness;
    double frequency;
};

}  // namespace

void TonalityAnalyzer::analyse_complete_blocks() {
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        analyse_group_blocks(g, resampled_total, fft_bank);
    }
}

// A block ends at 48 kHz time blocks_done * hop, so this analyses every block that the resampled
// samples so far have completed.
void TonalityAnalyzer::analyse_group_blocks(std::size_t g, std::uint64_t resampled, TonalityFftBank& bank) {
    TonalityBandGroup& group = groups[g];
    const std::uint64_t hop = group.spec().hop;
    while (group.blocks_done * hop <= resampled) {
        analyse_next_block(group, band_buffers, buffer_trimmed, lag_ranges, bank);
    }
}

void TonalityAnalyzer::produce_frames() {
    std::array<std::uint64_t, kGroupCount> made{};
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        made[g] = groups[g].results_made;
    }
    produce_frames(made);
}

// Emits frames until some group lacks results for frame n. With r = hop / 256, frame n
// interpolates results q = n / r and q + 1 with weight u = n % r over r. For example, r = 4 and n
// = 9 gives q = 2 and u = 1: 3/4 of result 2 plus 1/4 of result 3. Results before q are dropped
// from the queue fronts, so queue[0] is result q.
void TonalityAnalyzer::produce_frames(const std::array<std::uint64_t, kGroupCount>& results_made) {
    std::array<std::uint64_t, kGroupCount> phase{};  // u of each group for this frame
    std::array<double, kBandCount> tonal{};
    std::array<double, kBandCount> frequency{};
    for (;;) {
        const std::uint64_t n = frame_index;
        for (std::size_t g = 0; g < kGroupCount; ++g) {
            TonalityBandGroup& group = groups[g];
            const std::uint64_t ratio = group.spec().hop / kFrameHop;
            const std::uint64_t q = n / ratio;
            const std::uint64_t u = n % ratio;
            while (group.results_dropped < q) {
                for (auto& queue : group.results) {
                    if (!queue.empty()) {
                        queue.erase(queue.begin());
                    }
                }
                ++group.results_dropped;
            }
            // The check compares against the total made rather than the queue size, because
            // dropped results still count. Interpolating needs result q + 1 as well as result q.
            if (results_made[g] <= q + (u != 0 ? 1 : 0)) {
                return;
            }
            phase[g] = u;
        }

        double noise_sum = 0.0;
        double largest = 0.0;
        for (std::size_t z = 0; z < kBandCount; ++z) {
            const std::size_t g = group_owning_band(z);
            const TonalityBandGroup& group = groups[g];
            const auto& queue = group.results[z - group.spec().own_first];
            const std::uint64_t u = phase[g];
            contract(!queue.empty() && (u == 0 || queue.size() >= 2), "Out of bounds access");
            const BandEstimate& a = queue[0];
            Interpolated v{a.tonal_loudness, a.loudness, a.frequency};
            if (u != 0) {
                const BandEstimate& b = queue[1];
                const double uf = static_cast<double>(u);
                const double rf = static_cast<double>(group.spec().hop / kFrameHop);
                v.tonal_loudness = (b.tonal_loudness - a.tonal_loudness) * uf / rf + a.tonal_loudness;
                v.loudness = uf * (b.loudness - a.loudness) / rf + a.loudness;
                v.frequency = uf * (b.frequency - a.frequency) / rf + a.frequency;
            }

            // Each smoother delays by one frame. The ratio divides the tonal part by the noise
            // part; the 1e-12 keeps the divisor nonzero when loudness equals tonal loudness.
            const double tonal_s = tonal_smoothers[z].step(v.tonal_loudness, smoothing);
            const double ratio_s =
                ratio_smoothers[z].step(v.tonal_loudness / (v.loudness - v.tonal_loudness + 1e-12), smoothing);
            const double loudness_s = loudness_smoothers[z].step(v.loudness, smoothing);
            // This is a soft gate: it is zero when ratio / threshold is at most 0.07 and
            // approaches 1 above it. For example, ratio / threshold = 0.17 gives e = exp(-2) ≈
            // 0.135, so the gate is about 0.865.
            const double e = std::exp((ratio_s / snr_thresholds[z] - 0.07) * (-20.0));
            const double gate = e < 1.0 ? 1.0 - e : 0.0;
            tonal[z] = tonal_s * gate;
            frequency[z] = v.frequency;
            noise_sum += loudness_s - tonal[z];
            if (tonal[z] > largest) {
                largest = tonal[z];
            }
        }

        // The same gate form applies to the whole frame: the largest gated tonal loudness over the
        // summed noise loudness, with a threshold of 0.003 and a slope of 35.
        const double e = std::exp((largest / (noise_sum + 1e-12) - 0.003) * (-35.0));
        const double scale = e < 1.0 ? (1.0 - e) * kTonalityScale : 0.0;

        TonalityFrame frame;
        frame.frame_index = n;
        // Only a strictly larger value replaces the dominant band, so ties go to the lowest band,
        // and an all-zero frame reports band 0's frequency.
        std::size_t dominant = 0;
        double best = scale * tonal[0];
        for (std::size_t z = 0; z < kBandCount; ++z) {
            const double specific = scale * tonal[z];
            frame.specific_tonality[z] = static_cast<float>(specific);
            if (specific > best) {
                best = specific;
                dominant = z;
            }
        }
        frame.tonality = best;
        frame.dominant_frequency_hz = frequency[dominant];

        if (n >= kFirstQualifyingFrame && best > kQualifyingTonality) {
            tonality_sum += best;
            tonality_count += 1;
            if (ewma_started) {
                // ewma_alpha weights the old value. The first qualifying frame seeds the average
                // directly, so it does not start pulled towards 0.
                ewma = (1.0 - ewma_alpha) * best + ewma_alpha * ewma;
            } else {
                ewma = best;
                ewma_started = true;
            }
        }
        // The 1e-12 makes the mean 0, not NaN, before any frame qualifies.
        frame.mean_tonality = tonality_sum / (static_cast<double>(tonality_count) + 1e-12);
        frame.ewma_tonality = ewma;
        frames.push_back(frame);
        ++frame_index;
    }
}

// For each band, the earliest untrimmed index any of its groups still reads is the start of that
// group's next block: hop * blocks_done + kLongestBlock - block_length. This matches the start
// computed in analyse_next_block. buffer_trimmed[b] then records the untrimmed index of buffer[0].
void TonalityAnalyzer::trim_band_buffers() {
    for (std::size_t b = 0; b < kBandCount; ++b) {
        std::uint64_t need = UINT64_MAX;
        for (const std::size_t g : band_group_lists[b]) {
            const BandGroupSpec& spec = groups[g].spec();
            need = std::min<std::uint64_t>(need, spec.hop * groups[g].blocks_done + kLongestBlock - spec.block_length);
        }
        if (need > buffer_trimmed[b] + kTrimSlack) {
            auto& buffer = band_buffers[b];
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(need - buffer_trimmed[b]));
            buffer_trimmed[b] = need;
        }
    }
}

}  // namespace corvanite::tonality
