// Sharpness temperature and the slow signals of the modulation item: pulse breathing, air
// twinkle and the grain clock.

#include <algorithm>
#include <cmath>

#include "scene/chroma_disk2/percept_layers.hpp"

namespace corvanite {

// Maps the newest loudness record's sharpness to a shift in [-1, 1] around the neutral sharpness,
// and eases state.temperature_shift toward it. It also reports which ear's loudness and sharpness
// are shown.
void update_sharpness_temperature(const Chroma2Params& params, const PerceptFrame& frame,
                                  SharpnessTemperatureState& state, SharpnessTemperatureOutput& out) {
    const float neutral = clampf(params.temperature_neutral_acum, 0.2f, 4.0f);
    // The span floor of 0.1 keeps the division in shift finite.
    const float span = clampf(params.temperature_span_acum, 0.1f, 4.0f);
    float target = 0.0f;
    out.displayed_loudness = 0.0f;
    out.displayed_sharpness = 0.0f;
    // Without any loudness record, the target and the displayed values stay 0.
    if (const auto& ring = frame.store->ring<AnalysisProduct::LoudnessStereo>(); !ring.empty()) {
        const LoudnessRecord& item = ring.back();
        const float n_l = item.left.loudness_sone;
        const float n_r = item.right.loudness_sone;
        const float s_l = item.sharpness_din_acum[0];
        const float s_r = item.sharpness_din_acum[1];
        // A quiet ear tints nothing.
        const auto shift = [&](float n, float s) { return n > 0.1f ? clampf((s - neutral) / span, -1.0f, 1.0f) : 0.0f; };
        // The louder ear is shown; a tie shows the left.
        const bool right_shown = frame.two_ears && n_l < n_r;
        out.displayed_loudness = right_shown ? n_r : n_l;
        out.displayed_sharpness = right_shown ? s_r : s_l;
        if (frame.two_ears) {
            // An infinite loudness weighs nothing (it would give inf / inf).
            const float w_l = n_l > 0.1f ? finite_nonneg(n_l) : 0.0f;
            const float w_r = n_r > 0.1f ? finite_nonneg(n_r) : 0.0f;
            // This is a loudness-weighted mean of the two shifts. With w_l 2 at 0.5 and w_r 6 at
            // -0.2, (1 - 1.2) / 8 = -0.025. When both ears are quiet it is 0.
            target = w_l + w_r > 1e-9f ? (w_l * shift(n_l, s_l) + w_r * shift(n_r, s_r)) / (w_l + w_r) : 0.0f;
        } else {
            target = shift(n_l, s_l);
        }
        // The target is scaled down by the record's fill ratio, so the tint grows as the analysis
        // fills.
        target *= item.stamp.fill_ratio;
    }
    out.target = target;
    ease_toward(state.temperature_shift, target, ease_factor(frame, 0.8f));
}

namespace {

// Returns the newest modulation record, or null if the ring is empty.
const ModulationRecord* newest_modulation(const PerceptFrame& frame) {
    const auto& ring = frame.store->ring<AnalysisProduct::ModulationStereo>();
    return ring.empty() ? nullptr : &ring.back();
}

// The modulation rate with the most fluctuation in an ear's spectrum (the first on a tie);
// 0 when the item carries no axis or spectrum or no positive value.
float strongest_fluctuation_rate(const ModulationRecord& item, const ModulationResult& ear) {
    if (!item.modulation_axis || !ear.fluctuation_spectrum) {
        return 0.0f;
    }
    const std::vector<float>& axis = *item.modulation_axis;
    const std::vector<float>& spectrum = *ear.fluctuation_spectrum;
    const std::size_t n = std::min(axis.size(), spectrum.size());
    float best = 0.0f;
    float rate = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        // The strict comparison keeps the first rate on a tie and ignores non-positive values, so
        // rate stays 0 when none is positive.
        if (spectrum[i] > best) {
            best = spectrum[i];
            rate = axis[i];
        }
    }
    return rate;
}

}  // namespace

void update_pulse_breathing(const Chroma2Params& params, const PerceptFrame& frame, PulseBreathingState& s,
                            PulseBreathingOutput& out) {
    const ModulationRecord* item = newest_modulation(frame);
    // With no record, warmup is 0 and every target below is 0.
    const float warmup = item ? item->stamp.fill_ratio : 0.0f;
    out.clarity_raw = 0.0f;
    out.rate_hz = 0.0f;
    float clarity_target = 0.0f;
    if (item) {
        // The ear with the clearer pulse is used; a tie uses the left.
        const bool right = frame.two_ears && item->right.pulse_clarity > item->left.pulse_clarity;
        const ModulationResult& ear = right ? item->right : item->left;
        out.clarity_raw = ear.pulse_clarity;
        out.rate_hz = ear.pulse_hz;
        const float c = clampf(ear.pulse_clarity, 0.0f, 1.0f);
        const float f = clampf(params.pulse_clarity_floor, 0.0f, 0.9f);
        // Clarity is rescaled above the floor: for floor 0.3 and c 0.65, (0.35 / 0.7) = 0.5. The
        // floor's cap of 0.9 keeps the divisor at least 0.1.
        clarity_target = clampf((c - f) / (1.0f - f), 0.0f, 1.0f) * warmup;
    }
    ease_toward(s.pulse_clarity_level, clarity_target, ease_factor(frame, 0.5f));
    // An infinite rate would make the phase NaN for good.
    if (out.rate_hz > 0.0f && std::isfinite(out.rate_hz)) {
        // The phase is wrapped into [0, 2 pi) to keep float precision. A zero or negative rate
        // holds the phase still.
        s.pulse_phase = std::fmod(s.pulse_phase + kTwoPi * out.rate_hz * frame.dt, kTwoPi);
    }
    out.breathing_cosine = std::cos(s.pulse_phase);
    out.fade = rate_fade(rate_limit(frame.fps), out.rate_hz, 0.1f);
    // The depth parameter is clamped to [0, 0.5] before it scales the breathing cosine.
    out.level = std::cos(s.pulse_phase) * s.pulse_clarity_level * std::fmin(0.5f, std::fmax(0.0f, params.pulse_depth)) *
                out.fade;
}

void update_air_twinkle(const Chroma2Params& params, const PerceptFrame& frame, const NoiseAirOutput& air,
                        AirTwinkleState& s, AirTwinkleOutput& out) {
    const ModulationRecord* item = newest_modulation(frame);
    const float warmup = item ? item->stamp.fill_ratio : 0.0f;
    const float m = noisier_ear(air);
    float twinkle_target = 0.0f;
    out.rate_hz = 0.0f;
    // An ear with no noise gets no twinkle target or rate.
    if (item && m > 1e-6f) {
        // The negated comparison picks the right ear when it is noisier or when the left value is
        // NaN.
        const bool right = frame.two_ears && !(air.left >= air.right);
        const ModulationResult& ear = right ? item->right : item->left;
        out.rate_hz = strongest_fluctuation_rate(*item, ear);
        const float fluctuation = finite_nonneg(ear.fluctuation);
        // Fluctuation 0.35 gives 0.5; larger values approach 1.
        twinkle_target = fluctuation / (fluctuation + 0.35f) * warmup;
    }
    ease_toward(s.twinkle_level, twinkle_target, ease_factor(frame, 0.5f));
    if (out.rate_hz > 0.0f) {
        // The grain clock wraps at 1024 cycles so its float value keeps precision.
        s.grain_clock = std::fmod(s.grain_clock + frame.dt * out.rate_hz, 1024.0f);
    }
    out.depth = clampf(s.twinkle_level * clampf(params.air_twinkle, 0.0f, 2.0f) *
                           rate_fade(rate_limit(frame.fps), out.rate_hz, 0.1f),
                       0.0f, 1.0f);
}

}  // namespace corvanite
