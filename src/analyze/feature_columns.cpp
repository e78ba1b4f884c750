/*
 * Defines the feature CSV's columns as one constant table. Each entry pairs a header name, a
 * decimal count or the integer marker, and a reader that pulls one value out of a HopFeatures.
 * feature_header and append_feature_row both walk the same table in the same order, so header
 * cells and row cells line up by construction. Adding a column means adding one entry and raising
 * kFeatureColumnCount, which the static_assert checks. A reader returns an empty optional to leave
 * a cell blank; an absent optional record otherwise reads as 0.
 */
#include "analyze/feature_columns.hpp"

#include <charconv>

#include "analyze/csv_format.hpp"

namespace corvanite::analyze {

namespace {

using Value = std::optional<double>;

// A value the command measured.
template <auto Member>
Value measured(const HopFeatures& h) {
    // Integer counters such as hop pass through double here and are turned back into an unsigned
    // integer when written. This is exact for values up to 2^53.
    return static_cast<double>(h.measures.*Member);
}

// A value the frame always carries.
template <auto Member>
Value from_frame(const HopFeatures& h) {
    // These fields are read with no presence check, so every hop writes a number in these columns.
    return static_cast<double>(h.frame.*Member);
}

// A value of a record the frame may carry; 0 while it carries none.
template <auto Record, auto Read>
Value from_record(const HopFeatures& h) {
    const auto& record = h.frame.*Record;
    // An absent record writes 0.0, which is not told apart in the CSV from a measured zero. Read
    // is a captureless lambda or function passed as a template argument, and its result is cast to
    // double.
    return record ? static_cast<double>(Read(*record)) : 0.0;
}

// A broadcast-loudness value; empty while it or the record is absent.
template <auto Member>
Value lufs(const HopFeatures& h) {
    const auto& record = h.frame.broadcast_loudness;
    // Two absences are checked, the whole record and the single member, and either leaves the cell
    // empty. Each LUFS column tests its own member, so one can be blank while the other holds a
    // value.
    if (!record || !((*record).*Member)) {
        return std::nullopt;
    }
    return static_cast<double>(*((*record).*Member));
}

// A field of one ear's strongest pitch candidate (the first); 0 when that ear has none.
template <auto Ear, auto Field>
float strongest(const PitchSalienceRecord& record) {
    const PitchSalienceResult& result = record.*Ear;
    // A missing candidate list and an empty one both give 0. The result is a float, which
    // from_record then widens to double.
    return result.candidates && !result.candidates->empty() ? result.candidates->front().*Field : 0.0f;
}

using F = AnalysisFrame;
using M = HopMeasures;

// Array order is CSV column order. The second field is the number of decimals written, or
// kIntegerColumn for whole numbers. Only the two LUFS columns can produce an empty cell; every
// other reader always returns a value.
constexpr auto kColumns = std::to_array<FeatureColumn>({
    {"hop", kIntegerColumn, measured<&M::hop>},
    {"sample_index", kIntegerColumn, measured<&M::sample_index>},
    {"time_s", 6, measured<&M::time_s>},
    {"rms_left", 6, measured<&M::rms_left>},
    {"rms_right", 6, measured<&M::rms_right>},
    {"spl_left_db", 2, measured<&M::spl_left_db>},
    {"spl_right_db", 2, measured<&M::spl_right_db>},
    {"momentary_lufs", 3, lufs<&BroadcastLoudnessRecord::momentary_lufs>},
    {"short_term_lufs", 3, lufs<&BroadcastLoudnessRecord::short_term_lufs>},
    {"onset_left", 4, from_frame<&F::onset_left>},
    {"onset_right", 4, from_frame<&F::onset_right>},
    {"onset_mono", 4, from_frame<&F::onset_mono>},
    {"centroid_left_hz", 2, from_frame<&F::centroid_left_hz>},
    {"centroid_right_hz", 2, from_frame<&F::centroid_right_hz>},
    {"rolloff_left_hz", 2, from_frame<&F::rolloff_left_hz>},
    {"rolloff_right_hz", 2, from_frame<&F::rolloff_right_hz>},
    {"flatness_left", 4, from_frame<&F::flatness_left>},
    {"flatness_right", 4, from_frame<&F::flatness_right>},
    {"sone_left", 4, from_record<&F::loudness, [](const LoudnessRecord& r) { return r.left.loudness_sone; }>},
    {"sone_right", 4, from_record<&F::loudness, [](const LoudnessRecord& r) { return r.right.loudness_sone; }>},
    {"phon_left", 2, from_record<&F::loudness, [](const LoudnessRecord& r) { return r.left.loudness_level_phon; }>},
    {"phon_right", 2, from_record<&F::loudness, [](const LoudnessRecord& r) { return r.right.loudness_level_phon; }>},
    {"sharpness_left_acum", 4,
     from_record<&F::loudness, [](const LoudnessRecord& r) { return r.sharpness_din_acum[0]; }>},
    {"sharpness_right_acum", 4,
     from_record<&F::loudness, [](const LoudnessRecord& r) { return r.sharpness_din_acum[1]; }>},
    {"n5_left_sone", 4, from_record<&F::loudness, [](const LoudnessRecord& r) { return r.n5_sone[0]; }>},
    {"n5_right_sone", 4, from_record<&F::loudness, [](const LoudnessRecord& r) { return r.n5_sone[1]; }>},
    {"n95_left_sone", 4, from_record<&F::loudness, [](const LoudnessRecord& r) { return r.n95_sone[0]; }>},
    {"n95_right_sone", 4, from_record<&F::loudness, [](const LoudnessRecord& r) { return r.n95_sone[1]; }>},
    {"tuning_offset_left_cents", 2,
     from_record<&F::tuning, [](const TuningRecord& r) { return r.left.offset_cents; }>},
    {"tuning_offset_right_cents", 2,
     from_record<&F::tuning, [](const TuningRecord& r) { return r.right.offset_cents; }>},
    {"tuning_confidence_left", 4, from_record<&F::tuning, [](const TuningRecord& r) { return r.left.confidence; }>},
    {"tuning_confidence_right", 4, from_record<&F::tuning, [](const TuningRecord& r) { return r.right.confidence; }>},
    {"dissonance_norm_left", 4,
     from_record<&F::dissonance, [](const DissonanceRecord& r) { return r.left.dissonance; }>},
    {"dissonance_norm_right", 4,
     from_record<&F::dissonance, [](const DissonanceRecord& r) { return r.right.dissonance; }>},
    {"tuning_fit_left", 4, from_record<&F::dissonance, [](const DissonanceRecord& r) { return r.left.consonance; }>},
    {"tuning_fit_right", 4, from_record<&F::dissonance, [](const DissonanceRecord& r) { return r.right.consonance; }>},
    {"dissonance_confidence_left", 4,
     from_record<&F::dissonance, [](const DissonanceRecord& r) { return r.left.confidence; }>},
    {"dissonance_confidence_right", 4,
     from_record<&F::dissonance, [](const DissonanceRecord& r) { return r.right.confidence; }>},
    {"pitch_left_hz", 2,
     from_record<&F::pitch_salience, strongest<&PitchSalienceRecord::left, &PitchCandidate::frequency_hz>>},
    {"pitch_right_hz", 2,
     from_record<&F::pitch_salience, strongest<&PitchSalienceRecord::right, &PitchCandidate::frequency_hz>>},
    {"pitch_salience_left", 4,
     from_record<&F::pitch_salience, strongest<&PitchSalienceRecord::left, &PitchCandidate::salience>>},
    {"pitch_salience_right", 4,
     from_record<&F::pitch_salience, strongest<&PitchSalienceRecord::right, &PitchCandidate::salience>>},
    {"pitch_confidence_left", 4,
     from_record<&F::pitch_salience, [](const PitchSalienceRecord& r) { return r.left.confidence; }>},
    {"pitch_confidence_right", 4,
     from_record<&F::pitch_salience, [](const PitchSalienceRecord& r) { return r.right.confidence; }>},
    {"tonality_left_tuhms", 4,
     from_record<&F::tonality_hms, [](const TonalityHmsRecord& r) { return r.left.tonality; }>},
    {"tonality_right_tuhms", 4,
     from_record<&F::tonality_hms, [](const TonalityHmsRecord& r) { return r.right.tonality; }>},
    {"tonality_avg_left_tuhms", 4,
     from_record<&F::tonality_hms, [](const TonalityHmsRecord& r) { return r.left.mean_tonality; }>},
    {"tonality_avg_right_tuhms", 4,
     from_record<&F::tonality_hms, [](const TonalityHmsRecord& r) { return r.right.mean_tonality; }>},
    {"tonality_ewma_left_tuhms", 4,
     from_record<&F::tonality_hms, [](const TonalityHmsRecord& r) { return r.left.ewma_tonality; }>},
    {"tonality_ewma_right_tuhms", 4,
     from_record<&F::tonality_hms, [](const TonalityHmsRecord& r) { return r.right.ewma_tonality; }>},
    {"tonality_dominant_left_hz", 2,
     from_record<&F::tonality_hms, [](const TonalityHmsRecord& r) { return r.left.dominant_frequency_hz; }>},
    {"tonality_dominant_right_hz", 2,
     from_record<&F::tonality_hms, [](const TonalityHmsRecord& r) { return r.right.dominant_frequency_hz; }>},
    {"fluctuation_left_vacil", 4,
     from_record<&F::modulation, [](const ModulationRecord& r) { return r.left.fluctuation; }>},
    {"fluctuation_right_vacil", 4,
     from_record<&F::modulation, [](const ModulationRecord& r) { return r.right.fluctuation; }>},
    {"pulse_clarity_left", 4,
     from_record<&F::modulation, [](const ModulationRecord& r) { return r.left.pulse_clarity; }>},
    {"pulse_clarity_right", 4,
     from_record<&F::modulation, [](const ModulationRecord& r) { return r.right.pulse_clarity; }>},
    {"pulse_left_hz", 3, from_record<&F::modulation, [](const ModulationRecord& r) { return r.left.pulse_hz; }>},
    {"pulse_right_hz", 3, from_record<&F::modulation, [](const ModulationRecord& r) { return r.right.pulse_hz; }>},
    {"roughness_asper_left", 4, from_record<&F::roughness, [](const RoughnessRecord& r) { return r.left.total; }>},
    {"roughness_asper_right", 4, from_record<&F::roughness, [](const RoughnessRecord& r) { return r.right.total; }>},
    {"sharpness_aures_left_acum", 4,
     from_record<&F::loudness, [](const LoudnessRecord& r) { return r.sharpness_aures_acum[0]; }>},
    {"sharpness_aures_right_acum", 4,
     from_record<&F::loudness, [](const LoudnessRecord& r) { return r.sharpness_aures_acum[1]; }>},
    {"pa_left", 4, from_record<&F::annoyance, [](const AnnoyanceRecord& r) { return r.annoyance_left; }>},
    {"pa_right", 4, from_record<&F::annoyance, [](const AnnoyanceRecord& r) { return r.annoyance_right; }>},
    {"vibrato_rate_left_hz", 3, from_record<&F::vibrato, [](const VibratoRecord& r) { return r.left.rate_hz; }>},
    {"vibrato_rate_right_hz", 3, from_record<&F::vibrato, [](const VibratoRecord& r) { return r.right.rate_hz; }>},
    {"vibrato_depth_left_cents", 3,
     from_record<&F::vibrato, [](const VibratoRecord& r) { return r.left.depth_cents; }>},
    {"vibrato_depth_right_cents", 3,
     from_record<&F::vibrato, [](const VibratoRecord& r) { return r.right.depth_cents; }>},
    {"glide_left_cents_s", 2,
     from_record<&F::vibrato, [](const VibratoRecord& r) { return r.left.drift_cents_per_s; }>},
    {"glide_right_cents_s", 2,
     from_record<&F::vibrato, [](const VibratoRecord& r) { return r.right.drift_cents_per_s; }>},
});
// Fails the build if the table and kFeatureColumnCount disagree, for example after adding an entry
// without raising the count.
static_assert(kColumns.size() == kFeatureColumnCount, "one entry per feature column");

void append_integer(std::string& out, std::uint64_t value) {
    // Twenty-four characters exceed the 20 decimal digits of the largest 64-bit unsigned value.
    char text[24];
    const auto written = std::to_chars(text, text + sizeof(text), value);
    out.append(text, written.ptr);
}

}  // namespace

// Exported copy of the table for other code. The functions below read kColumns directly.
const std::array<FeatureColumn, kFeatureColumnCount> kFeatureColumns = kColumns;

const std::string& feature_header() {
    // Built once on the first call and reused afterwards; function-local static initialisation is
    // thread-safe in C++. Names are joined with commas and no line feed is added, giving
    // "hop,sample_index,time_s,…".
    static const std::string header = [] {
        std::string text;
        for (const FeatureColumn& column : kColumns) {
            if (!text.empty()) {
                text += ',';
            }
            text += column.name;
        }
        return text;
    }();
    return header;
}

// Appends one line in table order. A comma goes before every cell except the first, even an empty
// one, so a blank LUFS cell yields ",," and the field count still matches the header. Unlike the
// header, each row ends in a line feed.
void append_feature_row(std::string& out, const HopFeatures& hop) {
    bool first = true;
    for (const FeatureColumn& column : kColumns) {
        if (!first) {
            out += ',';
        }
        first = false;
        const std::optional<double> value = column.read(hop);
        if (!value) {
            continue;
        }
        if (column.decimals == kIntegerColumn) {
            // The cast drops any fraction, so a hop of 12.0 prints "12". Other columns use their
            // decimals; time_s 0.5 with 6 decimals prints "0.500000".
            append_integer(out, static_cast<std::uint64_t>(*value));
        } else {
            append_fixed(out, *value, column.decimals);
        }
    }
    out += '\n';
}

}  // namespace corvanite::analyze
