// Auto exposure, root core, noise air and roughness tremor: four layers that each follow
// the newest item of one product and ease toward it on the scene clock.

#include <algorithm>
#include <cmath>
#include <compare>
#include <optional>

#include "scene/chroma_disk2/disk_drive.hpp"
#include "scene/chroma_disk2/percept_layers.hpp"

namespace corvanite {

// Sums the drives of all octaves at the fold position of `position`. Unlike the glint code it also
// limits reads to the helix's actual length, and an empty helix gives 0.
float fold_drive_at(std::span<const float> helix, float gain, float position) {
    const std::size_t n = helix.size();
    if (n == 0) {
        return 0.0f;
    }
    const float g = std::fmax(gain, 0.0f);
    // For example, position 500 gives folded ≈ 3.472 and phi ≈ 0.472; only the fraction is used.
    const float folded = clampf(position, 0.0f, 1295.0f) / 144.0f;
    const float phi = folded - std::floor(folded);
    const auto at = [&](std::size_t i) { return finite_nonneg(helix[i]); };
    float sum = 0.0f;
    for (std::size_t o = 0; o < kHelixOctaves; ++o) {
        // Capping at n - 1 keeps a shorter helix in range, and b1 is capped the same way.
        const float p = std::fmin(clampf((static_cast<float>(o) + phi) * 144.0f, 0.0f, 1295.0f),
                                  static_cast<float>(n - 1));
        const std::size_t b0 = static_cast<std::size_t>(std::floor(p));
        const std::size_t b1 = std::min(b0 + 1, n - 1);
        const float f = p - static_cast<float>(b0);
        const float h = at(b0) + (at(b1) - at(b0)) * f;
        sum += 1.0f - std::exp(-g * h);
    }
    return sum;
}

void update_exposure(const Chroma2Params& params, const PerceptFrame& frame, std::span<const float> helix,
                     ExposureState& state, ExposureOutput& out) {
    const auto& ring = frame.store->ring<AnalysisProduct::LoudnessStereo>();
    // With no loudness record the target stays 1, which is neutral exposure.
    float target = 1.0f;
    out.folded_n5 = 0.0f;
    if (!ring.empty()) {
        const LoudnessRecord& item = ring.back();
        const float l = item.n5_sone[0];
        const float r = item.n5_sone[1];
        // With two ears the folded N5 is the RMS of both ears; otherwise only the left is used.
        out.folded_n5 = frame.two_ears ? std::sqrt((l * l + r * r) / 2.0f) : l;
        // The 0.05 floor keeps silence from dividing by zero. For example, ref 4 sone at 1 sone
        // gives x = 2, and with strength 0.5 and fill ratio 1 the target is 1.5. At a fill ratio
        // of 0 the target stays 1.
        const float x = clampf(std::sqrt(params.exposure_ref_sone / std::fmax(out.folded_n5, 0.05f)), 0.25f, 4.0f);
        target = 1.0f + clampf(params.exposure_strength, 0.0f, 1.0f) * item.stamp.fill_ratio * (x - 1.0f);
    }
    out.target = target;
    ease_toward(state.exposure, target, ease_factor(frame, 1.0f));
    out.effective_gain = effective_gain(state.exposure, params.disk_gain);
    out.fold_average_drive = fold_average_drive(helix, out.effective_gain);
}

namespace {

std::optional<RootCandidateReading> first_candidate(const PitchSalienceResult& ear) {
    // A missing or empty candidate list gives no reading for that ear.
    if (!ear.candidates || ear.candidates->empty()) {
        return std::nullopt;
    }
    const PitchCandidate& c = ear.candidates->front();
    return RootCandidateReading{c.frequency_hz, c.salience, c.harmonicity, ear.confidence};
}

// The ear's first candidate with the larger salience x confidence (the right ear on a tie,
// read only with two ears).
std::optional<RootCandidateReading> root_candidate(const PitchSalienceRecord& item, bool two_ears) {
    std::optional<RootCandidateReading> chosen = first_candidate(item.left);
    if (two_ears) {
        if (const auto right = first_candidate(item.right)) {
            // std::strong_order is a total order on floats, so even a NaN product gives a definite
            // result. The >= 0 lets the right ear win ties.
            if (!chosen || std::strong_order(right->salience * right->confidence,
                                             chosen->salience * chosen->confidence) >= 0) {
                chosen = right;
            }
        }
    }
    return chosen;
}

}  // namespace

void update_root_core(const Chroma2Params& params, const PerceptFrame& frame, RootCoreState& s,
                      RootCoreOutput& out) {
    const auto& ring = frame.store->ring<AnalysisProduct::PitchSalienceStereo>();
    std::optional<RootCandidateReading> chosen;
    float warmup = 0.0f;
    if (!ring.empty()) {
        warmup = ring.back().stamp.fill_ratio;
        chosen = root_candidate(ring.back(), frame.two_ears);
    }
    float fusion_target = 0.0f;
    float presence_target = 0.0f;
    // Without a pitched candidate the target is the current position, so the root stays where it
    // is.
    float position_target = s.root_position;
    out.candidate = chosen.value_or(RootCandidateReading{});
    if (chosen && chosen->frequency_hz > 0.0f) {
        position_target = clampf(helix_position_hz(chosen->frequency_hz), 0.0f, 1295.0f);
        // For example, harmonicity 0.8 x confidence 0.5 x warmup 1 gives raw 0.4. With fusion
        // gamma 2 the fusion target is 0.16, and with presence gamma 0.5 the presence target is
        // about 0.632.
        const float raw = std::fmax(std::fmin(clampf(chosen->harmonicity, 0.0f, 1.0f) *
                                                  clampf(chosen->confidence, 0.0f, 1.0f) * warmup,
                                              1.0f),
                                    0.0f);
        if (raw > 0.0f) {
            fusion_target = clampf(std::pow(raw, clampf(params.root_fusion_gamma, 0.0f, 4.0f)), 0.0f, 1.0f);
            presence_target = clampf(std::pow(raw, clampf(params.root_presence_gamma, 0.0f, 4.0f)), 0.0f, 1.0f);
        }
    }
    out.fusion_target = fusion_target;
    out.presence_target = presence_target;
    const float a = ease_factor(frame, 0.25f);
    ease_toward(s.root_fusion, fusion_target, a);
    ease_toward(s.root_presence, presence_target, a);
    // The angle moves only toward a clearly fused root, so weak candidates do not drag the core
    // around.
    if (fusion_target > 0.05f) {
        ease_toward(s.root_position, position_target, ease_factor(frame, 0.35f));
    }
}

namespace {

struct RegisterMix {
    float low = 0.0f;
    float mid = 0.0f;
    float high = 0.0f;
    float tilt = 0.0f;
};

RegisterMix register_mix(const std::array<float, 3>& registers) {
    const float sum = registers[0] + registers[1] + registers[2];
    // The negated comparison also sends a NaN sum to the all-zero mix.
    if (!(sum > 1e-9f)) {
        return {};
    }
    // For registers 1, 2 and 1 the mix is low 0.25, mid 0.5, high 0.25 and tilt 0.
    return {clampf(registers[0] / sum, 0.0f, 1.0f), clampf(registers[1] / sum, 0.0f, 1.0f),
            clampf(registers[2] / sum, 0.0f, 1.0f), clampf((registers[2] - registers[0]) / sum, -1.0f, 1.0f)};
}

}  // namespace

void update_noise_air(const Chroma2Params& params, const PerceptFrame& frame, const HelixDiagnostics& helix,
                      NoiseAirState& s, NoiseAirOutput& out) {
    const float gamma = clampf(params.noise_contrast_gamma, 0.25f, 4.0f);
    out.left = 0.0f;
    out.right = 0.0f;
    float target = 0.0f;
    if (const auto& ring = frame.store->ring<AnalysisProduct::LoudnessStereo>(); !ring.empty()) {
        const LoudnessRecord& item = ring.back();
        // A loudness that is not finite counts 0 (infinity would give inf / inf).
        const auto noisiness = [gamma](float residue_share, float loudness_sone) {
            const float n = finite_nonneg(loudness_sone);
            // Loudness saturates through n / (n + 1). For example, share 0.5, gamma 2 and 3 sone
            // give 0.25 x 0.75 = 0.1875.
            return std::pow(residue_share, gamma) * n / (n + 1.0f);
        };
        out.left = noisiness(helix.residue_share_left, item.left.loudness_sone);
        target = out.left;
        if (frame.two_ears) {
            out.right = noisiness(helix.residue_share_right, item.right.loudness_sone);
            target = noisier_ear(out);
        }
    }
    out.target = target;

    RegisterMix mix = register_mix(helix.residue_registers_left);
    if (frame.two_ears) {
        const RegisterMix right = register_mix(helix.residue_registers_right);
        const float rl = std::fmax(helix.residue_left, 0.0f);
        const float rr = std::fmax(helix.residue_right, 0.0f);
        const float w = rl + rr;
        // Each ear's mix is weighted by its residue. With rl = 1 and rr = 3 the left counts 0.25.
        // A zero total gives zeros rather than a division by zero.
        const auto blend = [&](float l, float r) { return w > 1e-9f ? (l * rl + r * rr) / w : 0.0f; };
        mix = {blend(mix.low, right.low), blend(mix.mid, right.mid), blend(mix.high, right.high),
               blend(mix.tilt, right.tilt)};
    }
    // One ease factor for all five values keeps the noisiness and the register mix moving
    // together.
    const float a = ease_factor(frame, 0.4f);
    ease_toward(s.air_noisiness, target, a);
    ease_toward(s.air_register_low, mix.low, a);
    ease_toward(s.air_register_mid, mix.mid, a);
    ease_toward(s.air_register_high, mix.high, a);
    ease_toward(s.air_register_tilt, mix.tilt, a);
}

void update_roughness_tremor(const Chroma2Params& params, const PerceptFrame& frame, RoughnessTremorState& state,
                             RoughnessTremorOutput& out) {
    const auto& ring = frame.store->ring<AnalysisProduct::RoughnessStereo>();
    float level_target = 0.0f;
    out.total = 0.0f;
    if (ring.empty()) {
        // Clearing the index makes the next record rebuild the profile. The flat target of 1 is
        // scaled by a level target of 0, so the smoothed bins ease to 0.
        state.last_roughness_sample_index.reset();
        state.roughness_profile_target.fill(1.0f);
    } else {
        const RoughnessRecord& item = ring.back();
        const float total = folded_roughness_total(item, frame.two_ears);
        out.total = total;
        const float x = std::fmax(total, 0.0f);
        const float h = clampf(params.roughness_half_asper, 0.02f, 5.0f);
        // For example, total 1 with a half-asper of 1 gives 0.5, which is then scaled by the fill
        // ratio held to 0 to 1.
        level_target = x / (x + h) * std::fmin(std::fmax(item.stamp.fill_ratio, 0.0f), 1.0f);
        // The profile is rebuilt only when a new record arrives. An empty optional also compares
        // unequal, so the first record always builds it.
        if (state.last_roughness_sample_index != item.stamp.sample_index) {
            build_roughness_profile(item, frame.two_ears, state.roughness_profile_target);
            state.last_roughness_sample_index = item.stamp.sample_index;
        }
    }
    out.level_target = level_target;
    const float a = ease_factor(frame, 0.3f);
    float sum = 0.0f;
    for (std::size_t k = 0; k < kFoldBins; ++k) {
        ease_toward(state.roughness_profile_smoothed[k], state.roughness_profile_target[k] * level_target, a);
        sum += state.roughness_profile_smoothed[k];
    }
    // The level is the mean of the smoothed bins, so it follows level_target x the profile's
    // average.
    state.roughness_level = sum / static_cast<float>(kFoldBins);
}

}  // namespace corvanite
