/*
 * Builds a two-stage K-weighting filter per channel from the sample rate, runs each stereo sample
 * through the shelf and then the high-pass, and adds the squared outputs of both channels into
 * blocks of fixed length kept in a ring of the newest 300. Readouts average the newest 40 or 300
 * blocks per sample and convert that mean to LUFS. Filter states, the partial block and the ring
 * all persist across consume calls, so the same samples give the same blocks however they are
 * split into calls.
 */
#include "analysis/engine/stages/broadcast_loudness_state.hpp"

#include <algorithm>
#include <cmath>

#include "core/numeric.hpp"

namespace corvanite {

namespace {

// Every coefficient is divided by a0, so run_biquad can treat the leading feedback coefficient as
// 1; k depends on fs, so the coefficients hold for one rate only.
Biquad k_weighting_shelf(double fs) {
    // tan(pi * 1681.974450955533 / fs)
    const double k = std::tan(5284.078578647628 / fs);
    const double q = 0.7071752369554193;
    const double vh = 1.5848647011308556;
    const double vb = 1.2587209302325617;
    const double k2 = k * k;
    const double a0 = k2 + (k / q + 1.0);
    Biquad f;
    f.b0 = (k2 + (vb * k / q + vh)) / a0;
    f.b1 = 2.0 * (k2 - vh) / a0;
    f.b2 = ((vh - vb * k / q) + k2) / a0;
    f.a1 = 2.0 * (k2 - 1.0) / a0;
    f.a2 = (k2 + (1.0 - k / q)) / a0;
    return f;
}

// The numerator stays 1, -2, 1 (a double zero at DC) and is not divided by a0; only the feedback
// terms are normalised.
Biquad k_weighting_high_pass(double fs) {
    // tan(pi * 38.13547087613982 / fs)
    const double k = std::tan(119.80611514566837 / fs);
    const double q = 0.5003270373253953;
    const double k2 = k * k;
    const double a0 = (k / q + 1.0) + k2;
    Biquad f;
    f.b0 = 1.0;
    f.b1 = -2.0;
    f.b2 = 1.0;
    f.a1 = 2.0 * (k2 - 1.0) / a0;
    f.a2 = ((1.0 - k / q) + k2) / a0;
    return f;
}

// Transposed direct form II: the output uses the old s1, which is then overwritten, so the order
// of these three lines matters.
inline double run_biquad(const Biquad& f, BiquadState& s, double x) {
    const double y = f.b0 * x + s.s1;
    s.s1 = f.b1 * x - f.a1 * y + s.s2;
    s.s2 = f.b2 * x - f.a2 * y;
    return y;
}

}  // namespace

BroadcastLoudnessState::BroadcastLoudnessState(float sample_rate_hz) {
    // A rate of zero or below is raised to 1 Hz, so fs is never zero in the tan arguments.
    const double fs = std::max(static_cast<double>(sample_rate_hz), 1.0);
    shelf = k_weighting_shelf(fs);
    high_pass = k_weighting_high_pass(fs);
    block_length = block_length_for(sample_rate_hz);
}

std::uint64_t BroadcastLoudnessState::block_length_for(float sample_rate_hz) {
    const double fs = std::max(static_cast<double>(sample_rate_hz), 1.0);
    // For example, 48000 Hz gives 480 samples per block and 44100 Hz gives 441; at 40 Hz,
    // round(0.4) = 0 is raised to 1.
    return std::max<std::uint64_t>(round_to<std::uint64_t>(fs * 0.01), 1);
}

void BroadcastLoudnessState::consume(std::span<const float> left, std::span<const float> right) {
    // With spans of unequal length, the extra samples of the longer one are ignored.
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double yl = run_biquad(high_pass, states[0][1], run_biquad(shelf, states[0][0], left[i]));
        const double yr = run_biquad(high_pass, states[1][1], run_biquad(shelf, states[1][0], right[i]));
        // Both channels count with the same weight, so a block holds the summed energy of both
        // channels.
        block_energy = (yr * yr + yl * yl) + block_energy;
        ++block_fill;
        // A full block goes in at the head, the head wraps modulo 300, and the count stops at 300,
        // so each new block then overwrites the oldest.
        if (block_fill == block_length) {
            blocks[block_head] = block_energy;
            block_head = (block_head + 1) % kShortTermBlocks;
            block_count = std::min(block_count + 1, kShortTermBlocks);
            block_energy = 0.0;
            block_fill = 0;
        }
    }
}

std::optional<float> BroadcastLoudnessState::window_lufs(std::size_t blocks_in_window) const {
    if (block_count < blocks_in_window) {
        return std::nullopt;
    }
    double sum = 0.0;
    std::size_t index = block_head;
    for (std::size_t i = 0; i < blocks_in_window; ++i) {
        // Adding kShortTermBlocks before subtracting 1 keeps the unsigned index from wrapping at
        // 0.
        index = (index + kShortTermBlocks - 1) % kShortTermBlocks;  // newest first
        sum += blocks[index];
    }
    // The mean is per sample: with 480-sample blocks, the momentary window divides by 40 × 480 =
    // 19200.
    const double mean = sum / (static_cast<double>(blocks_in_window) * static_cast<double>(block_length));
    // Silence is floored at 1e-15, giving -0.691 - 150 = -150.691 LUFS rather than minus infinity.
    return static_cast<float>(-0.691 + 10.0 * std::log10(std::max(mean, 1e-15)));
}

std::optional<float> BroadcastLoudnessState::momentary_lufs() const { return window_lufs(kMomentaryBlocks); }

std::optional<float> BroadcastLoudnessState::short_term_lufs() const { return window_lufs(kShortTermBlocks); }

}  // namespace corvanite
