#pragma once
// Rational polyphase resampling of one channel to 48000 Hz (Kaiser-windowed sinc low-pass).
// Causal: output n depends on inputs up to floor(n * down / up); the filter delay of
// 10 * max(up, down) samples of the up-sampled rate is not compensated, and the time before
// the stream counts as silence. The output of a stream does not depend on how it is split
// into calls of `push`.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvanite::tonality {

struct RationalResampler {
    std::vector<std::vector<double>> phases;  // `up` sub-filters; empty in pass-through
    std::vector<double> history;              // its first sample is input sample `discarded`
    std::uint64_t up = 1;
    std::uint64_t down = 1;
    std::uint64_t max_phase_len = 0;
    std::uint64_t discarded = 0;
    std::uint64_t total_in = 0;
    std::uint64_t produced = 0;
    bool passthrough = true;

    // None when `supports_input_rate` fails for `rate_hz`.
    static std::optional<RationalResampler> create(double rate_hz);

    // Appends the 48 kHz samples that `input` makes computable to `output` (the caller empties
    // it first). Allocates only when a call brings more input than any call before.
    void push(std::span<const double> input, std::vector<double>& output);
};

}  // namespace corvanite::tonality
