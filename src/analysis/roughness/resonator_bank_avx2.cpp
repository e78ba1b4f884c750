// The resonator bank on six groups of eight lanes; the same operations in the same
// order as the scalar kernel (no fused multiply-adds), so results match bit for bit.
#include <immintrin.h>

#include "analysis/roughness/resonator_bank.hpp"

namespace corvanite::roughness {
namespace {

// The four state values of one biquad for eight lanes, in the x1, x2, y1, y2 order that the bank's
// lowpass_state uses.
struct Biquad8 {
    __m256 x1, x2, y1, y2;
};

// Eight-lane copy of run_biquad. It uses separate multiply, add and subtract steps in the scalar
// order, so no fused rounding can make a lane differ from the scalar kernel.
inline __m256 run_biquad8(__m256 b0, __m256 b1, __m256 b2, __m256 a1, __m256 a2, __m256 in, Biquad8& s) {
    __m256 v = _mm256_mul_ps(b0, in);
    v = _mm256_add_ps(v, _mm256_mul_ps(b1, s.x1));
    v = _mm256_add_ps(v, _mm256_mul_ps(b2, s.x2));
    v = _mm256_sub_ps(v, _mm256_mul_ps(a1, s.y1));
    v = _mm256_sub_ps(v, _mm256_mul_ps(a2, s.y2));
    s.x2 = s.x1;
    s.x1 = in;
    s.y2 = s.y1;
    s.y1 = v;
    return v;
}

}  // namespace

// Processes the 48 lanes as six groups of eight. Each group loads its poles, gains and state, runs
// the whole block in registers, and stores the state back. Every load and store is aligned because
// the bank's arrays are 32-byte aligned and every index is a multiple of eight floats: stage s
// starts at s x 48, lowpass values at multiples of 48, and group starts at 0, 8, ..., 40.
void push_resonators_avx2(ResonatorBank& bank, std::span<const float> samples, const EnvelopeStore& store) {
    const __m256 b0 = _mm256_set1_ps(bank.lowpass_coefs.b0);
    const __m256 b1 = _mm256_set1_ps(bank.lowpass_coefs.b1);
    const __m256 b2 = _mm256_set1_ps(bank.lowpass_coefs.b2);
    const __m256 a1 = _mm256_set1_ps(bank.lowpass_coefs.a1);
    const __m256 a2 = _mm256_set1_ps(bank.lowpass_coefs.a2);
    const __m256 zero = _mm256_setzero_ps();
    for (std::size_t first_lane = 0; first_lane < kLaneCount; first_lane += kLaneGroupWidth) {
        const __m256 pole_re = _mm256_load_ps(&bank.pole_re[first_lane]);
        const __m256 pole_im = _mm256_load_ps(&bank.pole_im[first_lane]);
        const __m256 gain = _mm256_load_ps(&bank.band_gain[first_lane]);
        __m256 state_re[kResonatorStages];
        __m256 state_im[kResonatorStages];
        for (std::size_t s = 0; s < kResonatorStages; ++s) {
            state_re[s] = _mm256_load_ps(&bank.state_re[s * kLaneCount + first_lane]);
            state_im[s] = _mm256_load_ps(&bank.state_im[s * kLaneCount + first_lane]);
        }
        Biquad8 lp[2];
        for (std::size_t b = 0; b < 2; ++b) {
            lp[b].x1 = _mm256_load_ps(&bank.lowpass_state[lowpass_index(b, LowpassValue::X1, first_lane)]);
            lp[b].x2 = _mm256_load_ps(&bank.lowpass_state[lowpass_index(b, LowpassValue::X2, first_lane)]);
            lp[b].y1 = _mm256_load_ps(&bank.lowpass_state[lowpass_index(b, LowpassValue::Y1, first_lane)]);
            lp[b].y2 = _mm256_load_ps(&bank.lowpass_state[lowpass_index(b, LowpassValue::Y2, first_lane)]);
        }
        // Only band lanes reach the ring. Groups 0 to 4 store 8 lanes each, and the last group
        // (lanes 40 to 47) stores 47 - 40 = 7, so lane 47 is never written.
        const std::size_t stored_lanes =
            first_lane + kLaneGroupWidth <= kBandCount ? kLaneGroupWidth : kBandCount - first_lane;
        // Each group restarts from the store's phase and column, so every group writes the same
        // columns as the scalar kernel's lanes.
        std::uint32_t phase = store.decimation_phase;
        std::uint32_t column = store.write_pos;
        // Aligned scratch for the aligned store of one column's eight values, before they are
        // scattered into band-major rows.
        alignas(32) float out[kLaneGroupWidth];
        for (const float x : samples) {
            __m256 in_re = _mm256_set1_ps(x);
            __m256 in_im = zero;
            for (std::size_t s = 0; s < kResonatorStages; ++s) {
                // The complex product p x y keeps the scalar grouping: (pr yr - pi yi) + in_re and
                // (pr yi + pi yr) + in_im.
                const __m256 next_re = _mm256_add_ps(
                    _mm256_sub_ps(_mm256_mul_ps(pole_re, state_re[s]), _mm256_mul_ps(pole_im, state_im[s])), in_re);
                const __m256 next_im = _mm256_add_ps(
                    _mm256_add_ps(_mm256_mul_ps(pole_re, state_im[s]), _mm256_mul_ps(pole_im, state_re[s])), in_im);
                state_re[s] = next_re;
                state_im[s] = next_im;
                in_re = next_re;
                in_im = next_im;
            }
            // After the cascade, in_re and in_im hold the last stage, the same value the scalar
            // kernel reads from state[kResonatorStages - 1].
            const __m256 out_re = _mm256_mul_ps(gain, in_re);
            const __m256 out_im = _mm256_mul_ps(gain, in_im);
            const __m256 envelope =
                _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(out_re, out_re), _mm256_mul_ps(out_im, out_im)));
            const __m256 first = run_biquad8(b0, b1, b2, a1, a2, envelope, lp[0]);
            const __m256 second = run_biquad8(b0, b1, b2, a1, a2, first, lp[1]);
            if (phase == 0) {
                // max(v, 0) keeps the scalar rule: v > 0 ? v : 0 (NaN gives 0).
                _mm256_store_ps(out, _mm256_max_ps(second, zero));
                for (std::size_t k = 0; k < stored_lanes; ++k) {
                    // Band-major layout: lane l's row starts at l x ring_len, and the k loop
                    // scatters one value into each of the group's rows.
                    store.ring[(first_lane + k) * store.ring_len + column] = out[k];
                }
                column = column + 1 == store.ring_len ? 0 : column + 1;
            }
            phase = phase + 1 == store.decimation ? 0 : phase + 1;
        }
        for (std::size_t s = 0; s < kResonatorStages; ++s) {
            _mm256_store_ps(&bank.state_re[s * kLaneCount + first_lane], state_re[s]);
            _mm256_store_ps(&bank.state_im[s * kLaneCount + first_lane], state_im[s]);
        }
        for (std::size_t b = 0; b < 2; ++b) {
            _mm256_store_ps(&bank.lowpass_state[lowpass_index(b, LowpassValue::X1, first_lane)], lp[b].x1);
            _mm256_store_ps(&bank.lowpass_state[lowpass_index(b, LowpassValue::X2, first_lane)], lp[b].x2);
            _mm256_store_ps(&bank.lowpass_state[lowpass_index(b, LowpassValue::Y1, first_lane)], lp[b].y1);
            _mm256_store_ps(&bank.lowpass_state[lowpass_index(b, LowpassValue::Y2, first_lane)], lp[b].y2);
        }
    }
}

}  // namespace corvanite::roughness
