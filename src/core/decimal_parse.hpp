#pragma once
// Parsing of decimal floating-point text as typed on a command line: an optional sign,
// digits with an optional fraction and exponent, or the words inf, infinity and nan in
// any letter case; no blanks, no hexadecimal. Correctly rounded to the target type.

#include <string_view>

#include "core/error.hpp"

namespace corvanite {

// Error: "invalid float literal" (or "cannot parse float from empty string").
Result<double> parse_decimal_f64(std::string_view text);
Result<float> parse_decimal_f32(std::string_view text);

}  // namespace corvanite
