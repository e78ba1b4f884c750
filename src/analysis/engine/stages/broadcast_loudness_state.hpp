#pragma once
// K-weighted loudness after ITU-R BS.1770 over both channels with equal weight:
// 10 ms blocks of summed channel energy, momentary (40 blocks, 400 ms) and short-term
// (300 blocks, 3 s) sliding windows. No gating and no integrated loudness.
// Filters and sums run in f64; results are f32 LUFS.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace corvanite {

struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// Transposed direct form II state of one biquad.
struct BiquadState {
    double s1 = 0.0, s2 = 0.0;
};

struct BroadcastLoudnessState {
    static constexpr std::size_t kMomentaryBlocks = 40;
    static constexpr std::size_t kShortTermBlocks = 300;

    // The newest block energies; a fixed ring, so nothing grows while it fills.
    std::array<double, kShortTermBlocks> blocks{};
    std::size_t block_count = 0;  // blocks held, up to 300
    std::size_t block_head = 0;   // where the next block goes
    Biquad shelf;                 // first K-weighting stage (high shelf)
    Biquad high_pass;             // second K-weighting stage
    // Per channel (left, right): shelf then high-pass states.
    BiquadState states[2][2];
    std::uint64_t block_length = 1;  // max(round(0.01 * fs), 1) samples
    std::uint64_t momentary_blocks = kMomentaryBlocks;
    std::uint64_t short_term_blocks = kShortTermBlocks;
    double block_energy = 0.0;     // of the block in progress
    std::uint64_t block_fill = 0;  // samples in the block in progress

    // Coefficients for fs = max(sample rate, 1).
    explicit BroadcastLoudnessState(float sample_rate_hz);

    // The block length at a rate: max(round(0.01 x max(rate, 1)), 1) samples.
    static std::uint64_t block_length_for(float sample_rate_hz);

    // Filters the sample pairs (as many as the shorter list holds) and completes blocks;
    // a partial block carries over.
    void consume(std::span<const float> left, std::span<const float> right);

    // Absent until 40 (momentary) or 300 (short-term) blocks exist.
    std::optional<float> momentary_lufs() const;
    std::optional<float> short_term_lufs() const;

private:
    std::optional<float> window_lufs(std::size_t blocks_in_window) const;
};

}  // namespace corvanite
