// Pitch rays at the salient virtual pitches and the vibrato ray that sways around the
// followed partial.

#include <algorithm>
#include <cmath>

#include "scene/chroma_disk2/percept_layers.hpp"

namespace corvanite {

namespace {

// A candidate's weight, salience share times ear confidence, decides both which of two nearby
// candidates survives and the final ranking.
struct PitchRayCandidate {
    float position = 0.0f;  // helix bins, not clamped
    float salience_share = 0.0f;
    float ear_confidence = 0.0f;

    float weight() const { return salience_share * ear_confidence; }
};

// At most three candidates per ear, six in all.
struct RayCandidates {
    // Six slots are enough: each ear adds at most three, and a merged candidate takes no new slot.
    std::array<PitchRayCandidate, 6> items{};
    std::size_t count = 0;
};

void add_ear(const PitchSalienceResult& ear, RayCandidates& list) {
    if (!ear.candidates) {
        return;
    }
    // Only the ear's first three candidates are read. The reference is the largest non-negative
    // salience among those with a positive frequency, floored at 1e-9, so shares are relative to
    // the ear's strongest pitch and the division is always defined.
    const std::size_t n = std::min<std::size_t>(ear.candidates->size(), 3);
    float reference = 1e-9f;
    for (std::size_t i = 0; i < n; ++i) {
        const PitchCandidate& c = (*ear.candidates)[i];
        if (c.frequency_hz > 0.0f) {
            reference = std::fmax(reference, std::fmax(c.salience, 0.0f));
        }
    }
    const float confidence = clampf(ear.confidence, 0.0f, 1.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const PitchCandidate& c = (*ear.candidates)[i];
        if (!(c.frequency_hz > 0.0f)) {
            continue;
        }
        const PitchRayCandidate candidate{helix_position_hz(c.frequency_hz), clampf(c.salience / reference, 0.0f, 1.0f),
                                          confidence};
        // A candidate within 6 helix bins (half a semitone) of one already listed, from either
        // ear, replaces it only if it is heavier. Example: 440 Hz and 445 Hz lie about 2.35 bins
        // apart, so they merge.
        auto* const end = list.items.begin() + list.count;
        auto* const near = std::find_if(list.items.begin(), end, [&](const PitchRayCandidate& e) {
            return std::fabs(e.position - candidate.position) < 6.0f;
        });
        if (near == end) {
            list.items[list.count++] = candidate;
        } else if (candidate.weight() > near->weight()) {
            *near = candidate;
        }
    }
}

// The three strongest candidates over both ears whose strength passes the minimum.
void add_salience_rays(const PitchSalienceRecord& item, bool two_ears, float min_strength, PitchRayOutput& out) {
    RayCandidates list;
    add_ear(item.left, list);
    if (two_ears) {
        add_ear(item.right, list);
    }
    // The stable sort keeps insertion order for equal weights, so the left ear wins ties.
    std::stable_sort(list.items.begin(), list.items.begin() + list.count,
                     [](const PitchRayCandidate& a, const PitchRayCandidate& b) { return a.weight() > b.weight(); });
    for (std::size_t i = 0; i < std::min<std::size_t>(list.count, 3); ++i) {
        const PitchRayCandidate& c = list.items[i];
        // The fill ratio dims rays from an item that is still filling, and a candidate must
        // strictly exceed the minimum.
        const float strength = c.salience_share * c.ear_confidence * item.stamp.fill_ratio;
        if (strength > min_strength) {
            out.rays[out.count++] = UniformVec4{c.position, strength, 2.0f, 0.0f};
        }
    }
}

}  // namespace

void update_pitch_rays(const Chroma2Params& params, const PerceptFrame& frame, PitchRayState& state,
                       PitchRayOutput& out) {
    // Rays are cleared every frame, so an empty salience ring leaves none over from earlier
    // frames.
    out.rays.fill(UniformVec4{});
    out.count = 0;
    const float min_strength = clampf(params.ray_min_strength, 0.0f, 0.5f);
    if (const auto& ring = frame.store->ring<AnalysisProduct::PitchSalienceStereo>(); !ring.empty()) {
        add_salience_rays(ring.back(), frame.two_ears, min_strength, out);
    }

    out.vibrato = VibratoReading{};
    const auto& ring = frame.store->ring<AnalysisProduct::VibratoStereo>();
    if (ring.empty()) {
        return;
    }
    const VibratoRecord& item = ring.back();
    // The right ear is used only when its confidence is strictly higher.
    const VibratoEstimate& ear =
        frame.two_ears && item.right.confidence > item.left.confidence ? item.right : item.left;
    // The reading is published even when the ray below is not drawn.
    out.vibrato = {ear.rate_hz, ear.depth_cents, ear.confidence};
    if (!(ear.rate_hz > 0.0f && ear.frequency_hz > 0.0f && ear.confidence > min_strength)) {
        return;
    }
    float& phase = state.vibrato_phase;
    // The phase advances by rate times dt and wraps at 2 pi; while frozen, dt is 0, so the phase
    // holds.
    phase = std::fmod(phase + kTwoPi * ear.rate_hz * frame.dt, kTwoPi);
    // No lower floor on the rate here.
    const float fade = rate_fade(rate_limit(frame.fps), ear.rate_hz, -INFINITY);
    // With 144 bins per 1200 cents, the factor 0.12 converts the depth in cents to helix bins: a
    // 50-cent depth sways up to 6 bins.
    const float sway = std::sin(phase) * ear.depth_cents * 0.12f * fade;
    out.rays[out.count++] =
        UniformVec4{helix_position_hz(ear.frequency_hz) + sway, std::fmin(ear.confidence, 1.0f), 1.2f, 0.0f};
}

}  // namespace corvanite
