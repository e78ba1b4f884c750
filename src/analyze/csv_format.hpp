#pragma once
// Number formats and fixed lines of the analyze output files.

#include <string>
#include <string_view>

namespace corvanite::analyze {

// Fixed point with exactly `decimals` digits, correctly rounded from the exact binary
// value (ties to even), never an exponent; NaN as "NaN", infinities as "inf"/"-inf".
void append_fixed(std::string& out, double value, int decimals);
std::string format_fixed(double value, int decimals);

// The shortest decimal that reads back as the same f32, positional, no trailing zeros,
// whole numbers without a decimal point (96 -> "96").
std::string format_f32_shortest(float value);

// The six comment lines shared by every output file, each ending in a line feed.
// `presentation_text` is the presentation's own text.
std::string comment_block(std::string_view sound_field, std::string_view presentation_text,
                          float full_scale_sine_db);

}  // namespace corvanite::analyze
