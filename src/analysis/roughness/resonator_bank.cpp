/*
 * Runs the scalar kernel of the resonator bank, one lane at a time. For each lane it loads the
 * poles, gain, cascade state and both biquads' state from the stage-major and biquad-major arrays,
 * filters the whole block in locals, and writes the state back. Each sample goes through the
 * five-stage cascade, its magnitude goes through two identical low-pass biquads, and every D-th
 * result goes into the lane's row of the envelope ring. The ring cursor and phase are read from
 * the store and never written back, so every lane starts at the same column and phase, and the
 * caller must advance them after the call.
 */
#include "analysis/roughness/resonator_bank.hpp"

#include <cmath>

namespace corvanite::roughness {
namespace {

// Direct form I: v = b0 in + b1 x1 + b2 x2 - a1 y1 - a2 y2, evaluated left to right.
inline float run_biquad(const LowpassCoefs& c, float in, float& x1, float& x2, float& y1, float& y2) {
    // Keeping this exact sequence of separate products and sums, step for step as in run_biquad8,
    // is what keeps the two kernels bit-equal.
    const float v = c.b0 * in + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    x2 = x1;
    x1 = in;
    y2 = y1;
    y1 = v;
    return v;
}

}  // namespace

void push_resonators_scalar(ResonatorBank& bank, std::span<const float> samples, const EnvelopeStore& store) {
    const LowpassCoefs coefs = bank.lowpass_coefs;
    // Lanes are independent, so each runs through the whole block with its state in
    // registers; lane 47 is never stored and is skipped.
    for (std::size_t lane = 0; lane < kBandCount; ++lane) {
        const float pole_re = bank.pole_re[lane];
        const float pole_im = bank.pole_im[lane];
        const float gain = bank.band_gain[lane];
        float state_re[kResonatorStages];
        float state_im[kResonatorStages];
        for (std::size_t s = 0; s < kResonatorStages; ++s) {
            state_re[s] = bank.state_re[s * kLaneCount + lane];
            state_im[s] = bank.state_im[s * kLaneCount + lane];
        }
        // lp[b][v] follows LowpassValue order, so indices 0 to 3 map to run_biquad's x1, x2, y1
        // and y2 arguments.
        float lp[2][4];
        for (std::size_t b = 0; b < 2; ++b) {
            for (std::size_t v = 0; v < 4; ++v) {
                lp[b][v] = bank.lowpass_state[lowpass_index(b, static_cast<LowpassValue>(v), lane)];
            }
        }
        float* row = store.ring + lane * store.ring_len;
        std::uint32_t phase = store.decimation_phase;
        std::uint32_t column = store.write_pos;
        for (const float x : samples) {
            resonate_lane(pole_re, pole_im, state_re, state_im, x);
            const float out_re = gain * state_re[kResonatorStages - 1];
            const float out_im = gain * state_im[kResonatorStages - 1];
            const float envelope = std::sqrt(out_re * out_re + out_im * out_im);
            const float first = run_biquad(coefs, envelope, lp[0][0], lp[0][1], lp[0][2], lp[0][3]);
            const float second = run_biquad(coefs, first, lp[1][0], lp[1][1], lp[1][2], lp[1][3]);
            // Phase 0 marks a stored sample. With D = 32 and a starting phase of 30, samples 2,
            // 34, 66 and so on of the block are stored.
            if (phase == 0) {
                row[column] = stored_envelope(second);
                column = column + 1 == store.ring_len ? 0 : column + 1;
            }
            phase = phase + 1 == store.decimation ? 0 : phase + 1;
        }
        for (std::size_t s = 0; s < kResonatorStages; ++s) {
            bank.state_re[s * kLaneCount + lane] = state_re[s];
            bank.state_im[s * kLaneCount + lane] = state_im[s];
        }
        for (std::size_t b = 0; b < 2; ++b) {
            for (std::size_t v = 0; v < 4; ++v) {
                bank.lowpass_state[lowpass_index(b, static_cast<LowpassValue>(v), lane)] = lp[b][v];
            }
        }
    }
}

}  // namespace corvanite::roughness
