#pragma once
// Time-domain band powers of the eleven lowest third-octave bands (nominal 25 ... 250 Hz),
// which a 2048-point spectrum resolves too coarsely for the loudness model.
//
// Each band is a sixth-order band-pass (three biquads, a third-order Butterworth prototype
// transformed to a band-pass) with unit gain at its centre, followed by three one-pole
// smoothers of the squared output. The smoothed power is summed per hop, and a ring of the
// last R = max(1, ceil(2048 / hop)) hop sums gives the mean band power over the last
// R whole hops, in the squared units of the input (full scale = 1).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvanite {

inline constexpr std::size_t kLowBandCount = 11;

class LowBandFilterBank {
public:
    // One biquad in transposed direct form II with its state.
    struct Section {
        double b0 = 0.0;
        double b1 = 0.0;
        double b2 = 0.0;
        double a1 = 0.0;
        double a2 = 0.0;
        double s1 = 0.0;
        double s2 = 0.0;
    };

    // Designs the eleven bands for the rate (values below 1 Hz count as 1 Hz) and allocates
    // the ring. Stops with "band-pass pole pairing failed" if a design does not yield exactly
    // three poles in the upper half plane.
    LowBandFilterBank(float sample_rate_hz, std::uint64_t hop_size);

    // Runs one sample through all eleven bands. Never allocates.
    void push(float sample);

    // Closes a hop: stores the per-hop sums in the ring and starts new ones.
    void end_hop();

    // The eleven mean band powers over the ring (construction zeros included).
    std::array<float, kLowBandCount> band_means() const;

    std::uint64_t hop_size() const { return hop_size_; }
    std::size_t ring_length() const { return ring_length_; }
    std::size_t ring_cursor() const { return ring_cursor_; }
    const std::array<std::array<Section, 3>, kLowBandCount>& sections() const { return sections_; }
    const std::array<double, kLowBandCount>& smoothing() const { return smoothing_; }

private:
    std::vector<std::array<double, kLowBandCount>> ring_;
    std::array<std::array<Section, 3>, kLowBandCount> sections_{};
    std::array<double, kLowBandCount> smoothing_{};
    std::array<std::array<double, 3>, kLowBandCount> smoothers_{};
    std::array<double, kLowBandCount> accumulators_{};
    std::size_t ring_cursor_ = 0;
    std::uint64_t hop_size_ = 0;
    std::size_t ring_length_ = 1;
};

}  // namespace corvanite
