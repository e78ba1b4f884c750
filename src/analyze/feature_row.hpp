#pragma once
// One row of the feature CSV: the values of one analysed hop, in column order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite::analyze {

struct EarPair {
    double left = 0.0;
    double right = 0.0;
};

// Values are kept in double; f32 sources convert exactly, so formatting is unchanged.
struct FeatureRow {
    std::uint64_t hop = 0;
    std::uint64_t sample_index = 0;
    double time_s = 0.0;
    EarPair rms;
    EarPair spl_db;
    std::optional<double> momentary_lufs;   // empty field when absent
    std::optional<double> short_term_lufs;  // empty field when absent
    double onset_left = 0.0;
    double onset_right = 0.0;
    double onset_mono = 0.0;
    EarPair centroid_hz;
    EarPair rolloff_hz;
    EarPair flatness;
    EarPair sone;
    EarPair phon;
    EarPair sharpness_acum;
    EarPair n5_sone;
    EarPair n95_sone;
    EarPair tuning_offset_cents;
    EarPair tuning_confidence;
    EarPair dissonance_norm;
    EarPair tuning_fit;
    EarPair dissonance_confidence;
    EarPair pitch_hz;
    EarPair pitch_salience;
    EarPair pitch_confidence;
    EarPair tonality_tuhms;
    EarPair tonality_avg_tuhms;
    EarPair tonality_ewma_tuhms;
    EarPair tonality_dominant_hz;
    EarPair fluctuation_vacil;
    EarPair pulse_clarity;
    EarPair pulse_hz;
    EarPair roughness_asper;
    EarPair sharpness_aures_acum;
    EarPair annoyance;
    EarPair vibrato_rate_hz;
    EarPair vibrato_depth_cents;
    EarPair glide_cents_s;
};

// The header line (70 names, no line feed).
extern const std::string_view kFeatureHeader;
inline constexpr std::size_t kFeatureColumnCount = 70;

// Appends the row's 70 fields and a line feed.
void append_feature_row(std::string& out, const FeatureRow& row);

}  // namespace corvanite::analyze
