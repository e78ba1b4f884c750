/*
 * Writes the feature CSV as text. kFeatureHeader holds the 70 column names, and append_feature_row
 * appends one FeatureRow's fields in the same order, each with a fixed number of decimals. Each
 * helper writes its field behind a comma, so hop, the first field, is written bare. The header and
 * the calls are matched only by hand: a column moved in one must be moved in the other.
 */
#include "analyze/feature_row.hpp"

#include <charconv>

#include "analyze/csv_format.hpp"

namespace corvanite::analyze {

// Each EarPair member of FeatureRow becomes a _left and a _right column here; annoyance is named
// pa_left and pa_right.
const std::string_view kFeatureHeader =
    "hop,sample_index,time_s,rms_left,rms_right,spl_left_db,spl_right_db,momentary_lufs,short_term_lufs,onset_left,"
    "onset_right,onset_mono,centroid_left_hz,centroid_right_hz,rolloff_left_hz,rolloff_right_hz,flatness_left,"
    "flatness_right,sone_left,sone_right,phon_left,phon_right,sharpness_left_acum,sharpness_right_acum,n5_left_sone,"
    "n5_right_sone,n95_left_sone,n95_right_sone,tuning_offset_left_cents,tuning_offset_right_cents,"
    "tuning_confidence_left,tuning_confidence_right,dissonance_norm_left,dissonance_norm_right,tuning_fit_left,"
    "tuning_fit_right,dissonance_confidence_left,dissonance_confidence_right,pitch_left_hz,pitch_right_hz,"
    "pitch_salience_left,pitch_salience_right,pitch_confidence_left,pitch_confidence_right,tonality_left_tuhms,"
    "tonality_right_tuhms,tonality_avg_left_tuhms,tonality_avg_right_tuhms,tonality_ewma_left_tuhms,"
    "tonality_ewma_right_tuhms,tonality_dominant_left_hz,tonality_dominant_right_hz,fluctuation_left_vacil,"
    "fluctuation_right_vacil,pulse_clarity_left,pulse_clarity_right,pulse_left_hz,pulse_right_hz,"
    "roughness_asper_left,roughness_asper_right,sharpness_aures_left_acum,sharpness_aures_right_acum,pa_left,pa_right,"
    "vibrato_rate_left_hz,vibrato_rate_right_hz,vibrato_depth_left_cents,vibrato_depth_right_cents,"
    "glide_left_cents_s,glide_right_cents_s";

namespace {

// 24 chars hold the 20 digits of the largest uint64_t, so to_chars cannot run out of room and
// written.ptr marks the end; 1536 appends "1536".
void append_integer(std::string& out, std::uint64_t value) {
    char text[24];
    const auto written = std::to_chars(text, text + sizeof(text), value);
    out.append(text, written.ptr);
}

// The comma comes first, so a row never ends in a separator.
void append_field(std::string& out, double value, int decimals) {
    out += ',';
    append_fixed(out, value, decimals);
}

// Left before right, matching the header's _left, _right order.
void append_pair(std::string& out, const EarPair& pair, int decimals) {
    append_field(out, pair.left, decimals);
    append_field(out, pair.right, decimals);
}

// An absent value still writes its comma and leaves the field empty, so the later columns keep
// their places.
void append_optional(std::string& out, const std::optional<double>& value, int decimals) {
    out += ',';
    if (value) {
        append_fixed(out, *value, decimals);
    }
}

}  // namespace

// 2 integers, time_s, 2 pairs, 2 optionals, 3 onsets and 29 pairs give the 70 fields.
void append_feature_row(std::string& out, const FeatureRow& r) {
    append_integer(out, r.hop);
    // hop was written without a comma, so the separator before sample_index comes here.
    out += ',';
    append_integer(out, r.sample_index);
    append_field(out, r.time_s, 6);
    append_pair(out, r.rms, 6);
    append_pair(out, r.spl_db, 2);
    append_optional(out, r.momentary_lufs, 3);
    append_optional(out, r.short_term_lufs, 3);
    append_field(out, r.onset_left, 4);
    append_field(out, r.onset_right, 4);
    append_field(out, r.onset_mono, 4);
    append_pair(out, r.centroid_hz, 2);
    append_pair(out, r.rolloff_hz, 2);
    append_pair(out, r.flatness, 4);
    append_pair(out, r.sone, 4);
    append_pair(out, r.phon, 2);
    append_pair(out, r.sharpness_acum, 4);
    append_pair(out, r.n5_sone, 4);
    append_pair(out, r.n95_sone, 4);
    append_pair(out, r.tuning_offset_cents, 2);
    append_pair(out, r.tuning_confidence, 4);
    append_pair(out, r.dissonance_norm, 4);
    append_pair(out, r.tuning_fit, 4);
    append_pair(out, r.dissonance_confidence, 4);
    append_pair(out, r.pitch_hz, 2);
    append_pair(out, r.pitch_salience, 4);
    append_pair(out, r.pitch_confidence, 4);
    append_pair(out, r.tonality_tuhms, 4);
    append_pair(out, r.tonality_avg_tuhms, 4);
    append_pair(out, r.tonality_ewma_tuhms, 4);
    append_pair(out, r.tonality_dominant_hz, 2);
    append_pair(out, r.fluctuation_vacil, 4);
    append_pair(out, r.pulse_clarity, 4);
    append_pair(out, r.pulse_hz, 3);
    append_pair(out, r.roughness_asper, 4);
    append_pair(out, r.sharpness_aures_acum, 4);
    append_pair(out, r.annoyance, 4);
    append_pair(out, r.vibrato_rate_hz, 3);
    append_pair(out, r.vibrato_depth_cents, 3);
    append_pair(out, r.glide_cents_s, 2);
    out += '\n';
}

}  // namespace corvanite::analyze
