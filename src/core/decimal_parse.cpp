/*
 * Parses decimal float text in two passes: a hand-written check accepts only one optional sign,
 * then either the words inf, infinity and nan or a mantissa with at least one digit, an optional
 * fraction and an optional exponent; the checked text then goes to strtod or strtof for rounding.
 * Both public entry points share one template, so the float and double paths keep the same rules.
 */
#include "core/decimal_parse.hpp"

#include <cctype>
#include <cstdlib>
#include <type_traits>
#include <limits>
#include <string>

namespace corvanite {

namespace {

// Only the first argument is folded to lower case, so the second must already be lower case; every
// call passes a lower-case literal.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) {
            return false;
        }
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with an optional fraction and exponent; at least one digit in the mantissa.
bool valid_decimal_body(std::string_view s) {
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    while (i < s.size() && is_digit(s[i])) {
        ++i;
        ++mantissa_digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) {
            ++i;
            ++mantissa_digits;
        }
    }
    // Rejects "." and "e5", where no mantissa digit exists; "5." and ".5" both pass.
    if (mantissa_digits == 0) {
        return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        std::size_t exponent_digits = 0;
        while (i < s.size() && is_digit(s[i])) {
            ++i;
            ++exponent_digits;
        }
        // "1e" and "1e+" fail here instead of parsing as 1.
        if (exponent_digits == 0) {
            return false;
        }
    }
    return i == s.size();
}

template <typename Float>
Result<Float> parse_decimal(std::string_view text) {
    if (text.empty()) {
        return fail("cannot parse float from empty string");
    }
    bool negative = false;
    std::string_view body = text;
    // Only one sign is stripped, so "+-5" leaves "-5", which the body check rejects.
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (iequals(body, "inf") || iequals(body, "infinity")) {
        const Float inf = std::numeric_limits<Float>::infinity();
        return negative ? -inf : inf;
    }
    if (iequals(body, "nan")) {
        const Float nan = std::numeric_limits<Float>::quiet_NaN();
        return negative ? -nan : nan;
    }
    if (!valid_decimal_body(body)) {
        return fail("invalid float literal");
    }
    // Validated above, so strtod/strtof see only plain decimal text (the program never
    // changes the C locale); they round correctly, overflow to infinity and underflow to
    // zero or a subnormal value.
    const std::string copy(body);
    Float value{};
    if constexpr (std::is_same_v<Float, float>) {
        value = std::strtof(copy.c_str(), nullptr);
    } else {
        value = std::strtod(copy.c_str(), nullptr);
    }
    // Applying the sign after parsing makes "-0" give negative zero.
    return negative ? -value : value;
}

}  // namespace

Result<double> parse_decimal_f64(std::string_view text) { return parse_decimal<double>(text); }
Result<float> parse_decimal_f32(std::string_view text) { return parse_decimal<float>(text); }

}  // namespace corvanite
