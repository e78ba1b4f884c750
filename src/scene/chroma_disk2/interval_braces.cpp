// Interval braces: candidates, selection on the rim, tracking, and the drawn entries.

#include "scene/chroma_disk2/interval_braces.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "scene/chroma_disk2/percept_layers.hpp"

namespace corvanite {

namespace {

// Turns one ear's dissonance pairs into candidates, merging pairs that lie within 6 helix bins at
// both ends.
void add_ear_candidates(const DissonanceResult& ear, std::vector<DyadCandidate>& out) {
    if (!ear.pairs) {
        return;
    }
    // A pair counts only with finite, positive, ordered frequencies and a finite positive weight.
    const auto valid = [](const DissonancePair& p) {
        return std::isfinite(p.low_hz) && std::isfinite(p.high_hz) && p.low_hz > 0.0f && p.high_hz > p.low_hz &&
               std::isfinite(p.weight) && p.weight > 0.0f;
    };
    const auto share = [](const DissonancePair& p) {
        // The dissonance relative to the curve's peak, clamped to 0..1.
        return std::fmin(1.0f, std::fmax(p.dissonance, 0.0f) / kDissonanceCurvePeak);
    };
    // The floor keeps the division below finite, and the strongest valid pair gets strength 1.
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
        // Both ends are clamped to the helix's bin range 0..1295.
        c.position_low = clampf(helix_position_hz(p.low_hz), 0.0f, 1295.0f);
        c.position_high = clampf(helix_position_hz(p.high_hz), 0.0f, 1295.0f);
        c.dissonance_share = share(p);
        // Pairs at 440 and 446 Hz beat at 6 Hz.
        c.beat_hz = p.high_hz - p.low_hz;
        c.strength = std::fmin(1.0f, p.weight * c.dissonance_share / strongest);
        c.ear_confidence = confidence;
        // A candidate near an existing one replaces it only when its confidence × strength is
        // strictly higher; on a tie the earlier one stays.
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
    // The left ear goes first, so right-ear pairs merge into left-ear candidates.
    add_ear_candidates(item.left, out);
    if (two_ears) {
        add_ear_candidates(item.right, out);
    }
    // A stable sort keeps the left-before-right order on equal scores.
    std::ranges::stable_sort(out, [](const DyadCandidate& a, const DyadCandidate& b) {
        return a.strength * a.ear_confidence > b.strength * b.ear_confidence;
    });
    return out;
}

std::vector<SelectedDyad> select_rim_dyads(std::vector<DyadCandidate> candidates, float warmup,
                                           std::span<const float> helix, float gain, std::size_t max_count) {
    std::vector<SelectedDyad> out;
    for (const DyadCandidate& c : candidates) {
        // Candidates arrive strongest first; ones below the weight threshold do not count toward
        // max_count.
        if (out.size() >= max_count) {
            break;
        }
        // The weaker of the two ends decides, so both notes must be present in the helix.
        const float drive = std::fmin(fold_drive_at(helix, gain, c.position_low), fold_drive_at(helix, gain, c.position_high));
        // Drive 0.003 gives x = 0.5; 0.006 or more gives 1.
        const float x = clampf(drive / 0.006f, 0.0f, 1.0f);
        // Strength 0.8, full confidence, full warm-up and x = 1 give 0.8^1.35 ≈ 0.74.
        const float weight = std::pow(c.strength, 1.35f) * c.ear_confidence * warmup * smootherstep01(x);
        if (weight > 0.01f) {
            // The weight becomes the dyad's brightness and the dissonance share becomes its
            // tension.
            out.push_back({c.position_low, c.position_high, weight, c.dissonance_share, c.beat_hz});
        }
    }
    return out;
}

namespace {

// The nearest active track not yet taken within 6 bins at both ends (sum of the two
// distances; the lower slot on a tie).
std::optional<std::size_t> nearest_track(std::span<const DyadTrack, kDyadTrackSlots> tracks,
                                         const std::array<bool, kDyadTrackSlots>& taken, const SelectedDyad& dyad) {
    std::optional<std::size_t> best;
    float best_distance = 0.0f;
    for (std::size_t i = 0; i < kDyadTrackSlots; ++i) {
        const DyadTrack& t = tracks[i];
        if (!t.active || taken[i]) {
            continue;
        }
        const float dl = std::fabs(t.target_position_low - dyad.position_low);
        const float dh = std::fabs(t.target_position_high - dyad.position_high);
        // The strict comparison keeps the lower slot on equal distances.
        if (dl <= 6.0f && dh <= 6.0f && (!best || dl + dh < best_distance)) {
            best = i;
            best_distance = dl + dh;
        }
    }
    return best;
}

// The slot a new track takes: the lowest inactive one, else the faintest fading track
// below 0.06 not taken in this item; none when all are busy.
std::optional<std::size_t> free_track(std::span<const DyadTrack, kDyadTrackSlots> tracks,
                                      const std::array<bool, kDyadTrackSlots>& taken) {
    for (std::size_t i = 0; i < kDyadTrackSlots; ++i) {
        // Any inactive slot is taken before a fading one is reused.
        if (!tracks[i].active) {
            return i;
        }
    }
    std::optional<std::size_t> slot;
    for (std::size_t i = 0; i < kDyadTrackSlots; ++i) {
        const DyadTrack& t = tracks[i];
        // Only a track already fading to 0 and dimmer than 0.06 can be reused, and the dimmest of
        // these is chosen.
        if (!taken[i] && t.target_brightness <= 0.0f && t.brightness < 0.06f &&
            (!slot || t.brightness < tracks[*slot].brightness)) {
            slot = i;
        }
    }
    return slot;
}

// Only the targets change, so the track eases from where it is.
void retarget(DyadTrack& t, const SelectedDyad& dyad) {
    t.target_position_low = dyad.position_low;
    t.target_position_high = dyad.position_high;
    t.target_brightness = dyad.brightness;
    t.target_tension = dyad.tension;
    t.target_beat_hz = dyad.beat_hz;
}

// A new track at the dyad, dark, fading in toward its brightness.
DyadTrack start_track(const SelectedDyad& dyad) {
    DyadTrack t;
    t.position_low = t.target_position_low = dyad.position_low;
    t.position_high = t.target_position_high = dyad.position_high;
    t.brightness = 0.0f;
    t.target_brightness = dyad.brightness;
    t.tension = t.target_tension = dyad.tension;
    t.beat_hz = t.target_beat_hz = dyad.beat_hz;
    // The phase starts at pi, where the beat envelope's dip term is 0, so a new track is not
    // dimmed at first.
    t.beat_phase = std::numbers::pi_v<float>;
    t.active = true;
    return t;
}

}  // namespace

void place_selected_dyads(std::span<DyadTrack, kDyadTrackSlots> tracks, std::span<const SelectedDyad> dyads) {
    std::array<bool, kDyadTrackSlots> taken{};  // matched or filled in this item
    std::vector<bool> placed(dyads.size(), false);
    for (std::size_t d = 0; d < dyads.size(); ++d) {
        // Greedy in dyad order: earlier, stronger dyads claim the nearest tracks first.
        if (const auto best = nearest_track(tracks, taken, dyads[d])) {
            retarget(tracks[*best], dyads[d]);
            taken[*best] = true;
            placed[d] = true;
        }
    }
    // Active tracks that no dyad matched start fading out.
    for (std::size_t i = 0; i < kDyadTrackSlots; ++i) {
        if (tracks[i].active && !taken[i]) {
            tracks[i].target_brightness = 0.0f;
        }
    }
    for (std::size_t d = 0; d < dyads.size(); ++d) {
        if (placed[d]) {
            continue;
        }
        // A dyad is dropped when no slot is free.
        if (const auto slot = free_track(tracks, taken)) {
            tracks[*slot] = start_track(dyads[d]);
            taken[*slot] = true;
        }
    }
}

namespace {

// Places the newest dissonance item once; an empty ring fades every track once.
void take_newest_dissonance(const Chroma2Params& params, const PerceptFrame& frame, std::span<const float> helix,
                            float exposure, IntervalBraceState& state) {
    const auto& ring = frame.store->ring<AnalysisProduct::DissonanceStereo>();
    if (ring.empty()) {
        // The marker makes an empty ring fade the tracks only once, not every frame.
        if (state.last_dissonance_sample_index) {
            state.last_dissonance_sample_index.reset();
            place_selected_dyads(state.dyad_tracks, {});
        }
        return;
    }
    const DissonanceRecord& item = ring.back();
    // The same item is placed once; later frames only ease the tracks.
    if (state.last_dissonance_sample_index == item.stamp.sample_index) {
        return;
    }
    state.last_dissonance_sample_index = item.stamp.sample_index;
    const float gain = std::fmax(params.disk_gain * exposure, 0.0f);
    const std::vector<SelectedDyad> dyads = select_rim_dyads(
        build_dyad_candidates(item, frame.two_ears), clampf(item.stamp.fill_ratio, 0.0f, 1.0f), helix, gain, 5);
    place_selected_dyads(state.dyad_tracks, dyads);
}

// Eases a track toward its targets and advances its beat; false when it has faded out
// (the slot is then cleared).
bool ease_track(DyadTrack& t, float dt) {
    // At 60 fps, positions ease 1 - e^(-0.119) ≈ 11% per frame.
    const float a_pos = 1.0f - std::exp(-dt / 0.14f);
    const float a_val = 1.0f - std::exp(-dt / 0.2f);
    ease_toward(t.position_low, t.target_position_low, a_pos);
    ease_toward(t.position_high, t.target_position_high, a_pos);
    ease_toward(t.tension, t.target_tension, a_val);
    ease_toward(t.beat_hz, t.target_beat_hz, a_val);
    // Tracks fade in faster (0.12 s) than they fade out (0.32 s).
    const float tau = t.target_brightness > t.brightness ? 0.12f : 0.32f;
    ease_toward(t.brightness, t.target_brightness, 1.0f - std::exp(-dt / tau));
    // A faded track resets its slot to a default DyadTrack, which frees it for free_track.
    if (t.target_brightness <= 0.0f && t.brightness < 0.001f) {
        t = DyadTrack{};
        return false;
    }
    // Beats at or below 0.3 Hz keep their phase; the phase wraps within 2π.
    if (t.beat_hz > 0.3f) {
        t.beat_phase = std::fmod(t.beat_phase + kTwoPi * t.beat_hz * dt, kTwoPi);
    }
    return true;
}

}  // namespace

void update_interval_braces(const Chroma2Params& params, const PerceptFrame& frame, std::span<const float> helix,
                            float exposure, IntervalBraceState& state, IntervalBraceOutput& out) {
    take_newest_dissonance(params, frame, helix, exposure, state);
    const RateLimit rate = rate_limit(frame.fps);
    // Outputs are cleared every frame, so unused entries are zero.
    out.dyads.fill(UniformVec4{});
    out.count = 0;
    for (DyadTrack& t : state.dyad_tracks) {
        // Tracks ease even when arc_strength is 0; only their output is skipped.
        if (!t.active || !ease_track(t, frame.dt)) {
            continue;
        }
        const float tension = clampf(t.tension, 0.0f, 1.0f);
        // Dims by up to 24% × tension at the beat's peak: tension 0.5 with phase 0 and a full rate
        // fade gives 0.88.
        const float envelope =
            1.0f - 0.24f * tension * rate_fade(rate, t.beat_hz, 0.1f) * (0.5f + 0.5f * std::cos(t.beat_phase));
        const float b = t.brightness * envelope;
        // Very dim tracks are left out of the drawn entries, and the entries are packed from index
        // 0.
        if (b > 0.001f && params.arc_strength > 0.0f && out.count < kDyadTrackSlots) {
            out.dyads[out.count++] = UniformVec4{t.position_low, t.position_high, b, tension};
        }
    }
}

}  // namespace corvanite
