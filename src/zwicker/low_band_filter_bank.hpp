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

// The bank's per-sample state with the bands side by side (band b in lane b, lane 11 an idle
// lane of zeros), so that one vector instruction serves several bands.
struct LowBandLanes {
    static constexpr std::size_t kLanes = 12;
    using Row = std::array<double, kLanes>;
    // Per cascade section: coefficients and the two transposed-direct-form states.
    alignas(32) std::array<Row, 3> b0{};
    alignas(32) std::array<Row, 3> b1{};
    alignas(32) std::array<Row, 3> b2{};
    alignas(32) std::array<Row, 3> a1{};
    alignas(32) std::array<Row, 3> a2{};
    alignas(32) std::array<Row, 3> s1{};
    alignas(32) std::array<Row, 3> s2{};
    // The smoothing coefficient c, then the three smoothers of the squared output.
    alignas(32) Row smoothing{};
    alignas(32) std::array<Row, 3> smoothers{};
    // Sums of the last smoother's output over the current hop.
    alignas(32) Row accumulators{};
};

// One sample through every band: per band the three sections in turn, then the three
// smoothers and the hop sum. The AVX2 form does the same operations in the same order on
// four bands at a time (no fused multiply-adds), so both give the same values bit for bit.
void push_low_bands_scalar(LowBandLanes& lanes, double x);
void push_low_bands_avx2(LowBandLanes& lanes, double x);

class LowBandFilterBank {
public:
    // The coefficients of one biquad in transposed direct form II.
    struct Section {
        double b0 = 0.0;
        double b1 = 0.0;
        double b2 = 0.0;
        double a1 = 0.0;
        double a2 = 0.0;
    };

    // Designs the eleven bands for the rate (values below 1 Hz count as 1 Hz) and allocates
    // the ring. Stops with "band-pass pole pairing failed" if a design does not yield exactly
    // three poles in the upper half plane.
    LowBandFilterBank(float sample_rate_hz, std::uint64_t hop_size);

    // Runs one sample through all eleven bands. Never allocates.
    void push(float sample) { push_(lanes_, static_cast<double>(sample)); }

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
    LowBandLanes lanes_;
    void (*push_)(LowBandLanes&, double) = &push_low_bands_scalar;
    std::size_t ring_cursor_ = 0;
    std::uint64_t hop_size_ = 0;
    std::size_t ring_length_ = 1;
};

}  // namespace corvanite
