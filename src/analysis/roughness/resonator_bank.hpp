#pragma once
// The roughness model's per-sample front end: 48 lanes (47 bands and one silent
// lane) of five cascaded complex one-pole resonators, an envelope, two cascaded
// low-pass biquads, and every D-th output stored into a band-major envelope ring.
//
// The scalar and the AVX2 kernels perform the same f32 operations in the same
// order on every lane, so their results are equal bit for bit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvanite::roughness {

inline constexpr std::size_t kBandCount = 47;
inline constexpr std::size_t kLaneCount = 48;
inline constexpr std::size_t kResonatorStages = 5;
inline constexpr std::size_t kLaneGroupWidth = 8;

// b0, b1, b2, a1, a2 of the envelope low-pass, shared by both biquads and all lanes.
struct LowpassCoefs {
    float b0 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

// Index of a low-pass state value: biquad 0 or 1, value x1, x2, y1 or y2.
enum class LowpassValue : std::size_t { X1 = 0, X2 = 1, Y1 = 2, Y2 = 3 };

struct ResonatorBank {
    alignas(32) std::array<float, kLaneCount> pole_re{};
    alignas(32) std::array<float, kLaneCount> pole_im{};
    alignas(32) std::array<float, kLaneCount> band_gain{};
    // Stage-major: stage s of lane l at s * kLaneCount + l.
    alignas(32) std::array<float, kResonatorStages * kLaneCount> state_re{};
    alignas(32) std::array<float, kResonatorStages * kLaneCount> state_im{};
    // Biquad-major, then value: (biquad * 4 + value) * kLaneCount + lane.
    alignas(32) std::array<float, 2 * 4 * kLaneCount> lowpass_state{};
    LowpassCoefs lowpass_coefs;
};

constexpr std::size_t lowpass_index(std::size_t biquad, LowpassValue value, std::size_t lane) {
    return (biquad * 4 + static_cast<std::size_t>(value)) * kLaneCount + lane;
}

// Where the stored envelope samples go. A kernel writes the columns of one block
// starting from this position; the caller advances the cursor afterwards.
struct EnvelopeStore {
    float* ring = nullptr;  // kBandCount rows of ring_len values
    std::uint32_t ring_len = 0;
    std::uint32_t write_pos = 0;
    std::uint32_t decimation = 1;
    std::uint32_t decimation_phase = 0;
};

// One step of a lane's resonator cascade: y1 <- p y1 + x, then y(s) <- p y(s) + y(s-1).
// The last stage then holds the band output.
inline void resonate_lane(float pole_re, float pole_im, float* state_re, float* state_im, float x) {
    float in_re = x;
    float in_im = 0.0f;
    for (std::size_t s = 0; s < kResonatorStages; ++s) {
        const float yr = state_re[s];
        const float yi = state_im[s];
        const float next_re = (pole_re * yr - pole_im * yi) + in_re;
        const float next_im = (pole_re * yi + pole_im * yr) + in_im;
        state_re[s] = next_re;
        state_im[s] = next_im;
        in_re = next_re;
        in_im = next_im;
    }
}

// The envelope stored for a band: the low-pass output, negatives (and NaN) as 0.
inline float stored_envelope(float lowpass_output) { return lowpass_output > 0.0f ? lowpass_output : 0.0f; }

void push_resonators_scalar(ResonatorBank& bank, std::span<const float> samples, const EnvelopeStore& store);
void push_resonators_avx2(ResonatorBank& bank, std::span<const float> samples, const EnvelopeStore& store);

}  // namespace corvanite::roughness
