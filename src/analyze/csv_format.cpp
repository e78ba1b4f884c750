/*
 * Text formatting for the analyze outputs. append_fixed is the per-value workhorse: it appends
 * into the caller's buffer so a whole row is built in one string. format_fixed and
 * format_f32_shortest wrap formatting into fresh strings. comment_block assembles the header
 * comment lines from the run's sound field, presentation and calibration.
 */
#include "analyze/csv_format.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace corvanite::analyze {

// NaN and infinities are written as words here because the branch returns before to_chars is
// reached.
void append_fixed(std::string& out, double value, int decimals) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    // Doubles need at most 309 integer digits.
    std::array<char, 400> text;  // filled by to_chars; no need to clear it per value
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
    out.append(text.data(), written.ptr);
}

std::string format_fixed(double value, int decimals) {
    std::string out;
    append_fixed(out, value, decimals);
    return out;
}

std::string format_f32_shortest(float value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    std::array<char, 80> text{};
    // Without a precision argument, to_chars in fixed form gives the shortest round-trip digits.
    // Eighty characters cover every float: the largest finite float has 39 integer digits, and the
    // smallest subnormal needs about 45 decimals plus "0." and a sign.
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return std::string(text.data(), written.ptr);
}

std::string comment_block(std::string_view sound_field, std::string_view presentation_text,
                          float full_scale_sine_db) {
    std::string out;
    out += "# model: ISO 532-1 Zwicker-style time-varying approximation (realtime path, not ISO-exact; src/zwicker, "
           "docs/deviation-register.md)\n";
    out += "# mode: per-hop short-STFT chain; nonlinear post-masking decay and duration weighting on total loudness "
           "(register row 2)\n";
    out += fmt::format("# sound_field: {}\n", sound_field);
    out += fmt::format("# presentation: {}\n", presentation_text);
    // The shortest form keeps the calibration line free of padding zeros: 96.0f prints "96" and
    // 94.5f prints "94.5".
    out += fmt::format("# calibration: full-scale sine = {} dB SPL (virtual anchor)\n",
                       format_f32_shortest(full_scale_sine_db));
    out += "# loudness and tonality columns are per channel; no combined/binaural value is computed "
           "(docs/binaural-loudness-design-note.md; deviation row 10)\n";
    return out;
}

}  // namespace corvanite::analyze
