// Interval braces and the frame's rate renderability limit.

#include "scene/chroma_disk2/interval_braces.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "scene/chroma_disk2/percept_layers.hpp"

namespace corvanite {

namespace {

void add_ear_candidates(const DissonanceResult& ear, std::vector<DyadCandidate>& out) {
    if (!ear.pairs) {
        return;
    }
    const auto valid = [](const DissonancePair& p) {
        return std::isfinite(p.low_hz) && std::isfinite(p.high_hz) && p.low_hz > 0.0f && p.high_hz > p.low_hz &&
               std::isfinite(p.weight) && p.weight > 0.0f;
    };
    const auto share = [](const DissonancePair& p) {
        return std::fmin(1.0f, std::fmax(p.dissonance, 0.0f) / kDissonanceCurvePeak);
    };
    float strongest = 1e-9f;
    for (const DissonancePair& p : *ear.pairs) {
        if (valid(p)) {
            strongest = std::fmax(strongest, p.weight * share(p));
        }
    }
    const float confidence = clampf(ear.confidence, 0.0f, 1.0f);
    for (const DissonancePair& p : *ear.pairs) {
        if (!valid(p)) {
            continue;
        }
        DyadCandidate c;
        c.position_low = clampf(helix_position_hz(p.low_hz), 0.0f, 1295.0f);
        c.position_high = clampf(helix_position_hz(p.high_hz), 0.0f, 1295.0f);
        c.dissonance_share = share(p);
        c.beat_hz = p.high_hz - p.low_hz;
        c.strength = std::fmin(1.0f, p.weight * c.dissonance_share / strongest);
        c.ear_confidence = confidence;
        const auto near = std::ranges::find_if(out, [&](const DyadCandidate& e) {
            return std::fabs(e.position_low - c.position_low) <= 6.0f &&
                   std::fabs(e.position_high - c.position_high) <= 6.0f;
        });
        if (near == out.end()) {
            out.push_back(c);
        } else if (c.ear_confidence * c.strength > near->ear_confidence * near->strength) {
            *near = c;
        }
    }
}

}  // namespace

std::vector<DyadCandidate> build_dyad_candidates(const DissonanceRecord& item, bool two_ears) {
    std::vector<DyadCandidate> out;
    add_ear_candidates(item.left, out);
    if (two_ears) {
        add_ear_candidates(item.right, out);
    }
    std::ranges::stable_sort(out, [](const DyadCandidate& a, const DyadCandidate& b) {
        return a.strength * a.ear_confidence > b.strength * b.ear_confidence;
    });
    return out;
}

std::vector<SelectedDyad> select_rim_dyads(std::vector<DyadCandidate> candidates, float warmup,
                                           std::span<const float> helix, float gain, std::size_t max_count) {
    std::vector<SelectedDyad> out;
    for (const DyadCandidate& c : candidates) {
        if (out.size() >= max_count) {
            break;
        }
        const float drive = std::fmin(fold_drive_at(helix, gain, c.position_low), fold_drive_at(helix, gain, c.position_high));
        const float x = clampf(drive / 0.006f, 0.0f, 1.0f);
        const float weight = std::pow(c.strength, 1.35f) * c.ear_confidence * warmup * smootherstep01(x);
        if (weight > 0.01f) {
            out.push_back({c.position_low, c.position_high, weight, c.dissonance_share, c.beat_hz});
        }
    }
    return out;
}

void place_selected_dyads(std::span<DyadTrack, kDyadTrackSlots> tracks, std::span<const SelectedDyad> dyads) {
    std::array<bool, kDyadTrackSlots> taken{};  // matched or filled in this item
    std::vector<bool> placed(dyads.size(), false);
    for (std::size_t d = 0; d < dyads.size(); ++d) {
        const SelectedDyad& dyad = dyads[d];
        std::optional<std::size_t> best;
        float best_distance = 0.0f;
        for (std::size_t i = 0; i < kDyadTrackSlots; ++i) {
            const DyadTrack& t = tracks[i];
            if (!t.active || taken[i]) {
                continue;
            }
            const float dl = std::fabs(t.target_position_low - dyad.position_low);
            const float dh = std::fabs(t.target_position_high - dyad.position_high);
            if (dl <= 6.0f && dh <= 6.0f && (!best || dl + dh < best_distance)) {
                best = i;
                best_distance = dl + dh;
            }
        }
        if (best) {
            DyadTrack& t = tracks[*best];
            t.target_position_low = dyad.position_low;
            t.target_position_high = dyad.position_high;
            t.target_brightness = dyad.brightness;
            t.target_tension = dyad.tension;
            t.target_beat_hz = dyad.beat_hz;
            taken[*best] = true;
            placed[d] = true;
        }
    }
    for (std::size_t i = 0; i < kDyadTrackSlots; ++i) {
        if (tracks[i].active && !taken[i]) {
            tracks[i].target_brightness = 0.0f;
        }
    }
    for (std::size_t d = 0; d < dyads.size(); ++d) {
        if (placed[d]) {
            continue;
        }
        std::optional<std::size_t> slot;
        for (std::size_t i = 0; i < kDyadTrackSlots && !slot; ++i) {
            if (!tracks[i].active) {
                slot = i;
            }
        }
        if (!slot) {
            for (std::size_t i = 0; i < kDyadTrackSlots; ++i) {
                const DyadTrack& t = tracks[i];
                if (!taken[i] && t.target_brightness <= 0.0f && t.brightness < 0.06f &&
                    (!slot || t.brightness < tracks[*slot].brightness)) {
                    slot = i;
                }
            }
        }
        if (!slot) {
            continue;
        }
        const SelectedDyad& dyad = dyads[d];
        DyadTrack& t = tracks[*slot];
        t = DyadTrack{};
        t.position_low = t.target_position_low = dyad.position_low;
        t.position_high = t.target_position_high = dyad.position_high;
        t.brightness = 0.0f;
        t.target_brightness = dyad.brightness;
        t.tension = t.target_tension = dyad.tension;
        t.beat_hz = t.target_beat_hz = dyad.beat_hz;
        t.beat_phase = std::numbers::pi_v<float>;
        t.active = true;
        taken[*slot] = true;
    }
}

void update_interval_braces(Chroma2Scene& scene, const PerceptFrame& frame, PerceptOutputs& out) {
    const auto& ring = frame.store->ring<AnalysisProduct::DissonanceStereo>();
    if (ring.empty()) {
        if (scene.last_dissonance_sample_index) {
            scene.last_dissonance_sample_index.reset();
            place_selected_dyads(scene.dyad_tracks, {});
        }
    } else if (const DissonanceRecord& item = ring.back(); scene.last_dissonance_sample_index != item.stamp.sample_index) {
        scene.last_dissonance_sample_index = item.stamp.sample_index;
        const float gain = std::fmax(scene.params.disk_gain * scene.exposure, 0.0f);
        const std::vector<SelectedDyad> dyads =
            select_rim_dyads(build_dyad_candidates(item, frame.two_ears), clampf(item.stamp.fill_ratio, 0.0f, 1.0f),
                             scene.helix, gain, 5);
        place_selected_dyads(scene.dyad_tracks, dyads);
    }

    // Rate renderability.
    out.rate_limit_hz = clampf(0.22f * frame.fps, 2.0f, 14.0f);
    out.fade_start_hz = 0.72f * out.rate_limit_hz;
    const LayerSmoothingState& s = scene.layer_smoothing_state;
    out.pulse_fade = rate_fade(out, out.pulse_rate_hz, 0.1f);
    out.pulse_level = std::cos(s.pulse_phase) * s.pulse_clarity_level *
                      std::fmin(0.5f, std::fmax(0.0f, scene.params.pulse_depth)) * out.pulse_fade;
    out.twinkle_depth = clampf(s.twinkle_level * clampf(scene.params.air_twinkle, 0.0f, 2.0f) *
                                   rate_fade(out, out.twinkle_rate_hz, 0.1f),
                               0.0f, 1.0f);

    // Smoothing and drawing.
    out.dyads.fill(UniformVec4{});
    out.dyad_count = 0;
    const float a_pos = 1.0f - std::exp(-frame.dt / 0.14f);
    const float a_val = 1.0f - std::exp(-frame.dt / 0.2f);
    for (DyadTrack& t : scene.dyad_tracks) {
        if (!t.active) {
            continue;
        }
        ease_toward(t.position_low, t.target_position_low, a_pos);
        ease_toward(t.position_high, t.target_position_high, a_pos);
        ease_toward(t.tension, t.target_tension, a_val);
        ease_toward(t.beat_hz, t.target_beat_hz, a_val);
        const float tau = t.target_brightness > t.brightness ? 0.12f : 0.32f;
        ease_toward(t.brightness, t.target_brightness, 1.0f - std::exp(-frame.dt / tau));
        if (t.target_brightness <= 0.0f && t.brightness < 0.001f) {
            t = DyadTrack{};
            continue;
        }
        if (t.beat_hz > 0.3f) {
            t.beat_phase = std::fmod(t.beat_phase + kTwoPi * t.beat_hz * frame.dt, kTwoPi);
        }
        const float tension = clampf(t.tension, 0.0f, 1.0f);
        const float envelope =
            1.0f - 0.24f * tension * rate_fade(out, t.beat_hz, 0.1f) * (0.5f + 0.5f * std::cos(t.beat_phase));
        const float b = t.brightness * envelope;
        if (b > 0.001f && scene.params.arc_strength > 0.0f && out.dyad_count < kDyadTrackSlots) {
            out.dyads[out.dyad_count++] = UniformVec4{t.position_low, t.position_high, b, tension};
        }
    }
}

}  // namespace corvanite
