#include "analyze/frame_features.hpp"

namespace corvanite::analyze {

namespace {

// The strongest candidate of one ear, when there is one.
const PitchCandidate* strongest(const PitchSalienceResult& result) {
    return result.candidates && !result.candidates->empty() ? &result.candidates->front() : nullptr;
}

}  // namespace

void fill_frame_features(FeatureRow& row, const AnalysisFrame& frame) {
    if (const auto& b = frame.broadcast_loudness) {
        if (b->momentary_lufs) {
            row.momentary_lufs = *b->momentary_lufs;
        }
        if (b->short_term_lufs) {
            row.short_term_lufs = *b->short_term_lufs;
        }
    }
    row.onset_left = frame.onset_left;
    row.onset_right = frame.onset_right;
    row.onset_mono = frame.onset_mono;
    row.centroid_hz = {frame.centroid_left_hz, frame.centroid_right_hz};
    row.rolloff_hz = {frame.rolloff_left_hz, frame.rolloff_right_hz};
    row.flatness = {frame.flatness_left, frame.flatness_right};
    if (const auto& l = frame.loudness) {
        row.sone = {l->left.loudness_sone, l->right.loudness_sone};
        row.phon = {l->left.loudness_level_phon, l->right.loudness_level_phon};
        row.sharpness_acum = {l->sharpness_din_acum[0], l->sharpness_din_acum[1]};
        row.n5_sone = {l->n5_sone[0], l->n5_sone[1]};
        row.n95_sone = {l->n95_sone[0], l->n95_sone[1]};
        row.sharpness_aures_acum = {l->sharpness_aures_acum[0], l->sharpness_aures_acum[1]};
    }
    if (const auto& t = frame.tuning) {
        row.tuning_offset_cents = {t->left.offset_cents, t->right.offset_cents};
        row.tuning_confidence = {t->left.confidence, t->right.confidence};
    }
    if (const auto& p = frame.pitch_salience) {
        const PitchCandidate* left = strongest(p->left);
        const PitchCandidate* right = strongest(p->right);
        row.pitch_hz = {left ? left->frequency_hz : 0.0f, right ? right->frequency_hz : 0.0f};
        row.pitch_salience = {left ? left->salience : 0.0f, right ? right->salience : 0.0f};
        row.pitch_confidence = {p->left.confidence, p->right.confidence};
    }
    if (const auto& t = frame.tonality_hms) {
        row.tonality_tuhms = {t->left.tonality, t->right.tonality};
        row.tonality_avg_tuhms = {t->left.mean_tonality, t->right.mean_tonality};
        row.tonality_ewma_tuhms = {t->left.ewma_tonality, t->right.ewma_tonality};
        row.tonality_dominant_hz = {t->left.dominant_frequency_hz, t->right.dominant_frequency_hz};
    }
    if (const auto& d = frame.dissonance) {
        row.dissonance_norm = {d->left.dissonance, d->right.dissonance};
        row.tuning_fit = {d->left.consonance, d->right.consonance};
        row.dissonance_confidence = {d->left.confidence, d->right.confidence};
    }
    if (const auto& m = frame.modulation) {
        row.fluctuation_vacil = {m->left.fluctuation, m->right.fluctuation};
        row.pulse_clarity = {m->left.pulse_clarity, m->right.pulse_clarity};
        row.pulse_hz = {m->left.pulse_hz, m->right.pulse_hz};
    }
    if (const auto& r = frame.roughness) {
        row.roughness_asper = {r->left.total, r->right.total};
    }
    if (const auto& a = frame.annoyance) {
        row.annoyance = {a->annoyance_left, a->annoyance_right};
    }
    if (const auto& v = frame.vibrato) {
        row.vibrato_rate_hz = {v->left.rate_hz, v->right.rate_hz};
        row.vibrato_depth_cents = {v->left.depth_cents, v->right.depth_cents};
        row.glide_cents_s = {v->left.drift_cents_per_s, v->right.drift_cents_per_s};
    }
}

std::optional<SpecificLoudnessView> specific_loudness_of(const AnalysisFrame& frame) {
    if (!frame.loudness) {
        return std::nullopt;
    }
    const LoudnessRecord& l = *frame.loudness;
    SpecificLoudnessView view;
    if (l.left.specific_loudness) {
        view.left = *l.left.specific_loudness;
    }
    if (l.right.specific_loudness) {
        view.right = *l.right.specific_loudness;
    }
    // Only hops whose loudness window holds real samples throughout count (NaN does not).
    view.warm = l.stamp.fill_ratio >= 1.0f;
    return view;
}

}  // namespace corvanite::analyze
