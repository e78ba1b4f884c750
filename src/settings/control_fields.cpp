/*
 * Reads and writes single control values as JSON under two wordings, `SettingsFile` and `Scene`.
 * Readers check the JSON type, convert numbers to f32, and map an enum variant given as a bare
 * string or a one-key map to its index. The error builders produce the messages for wrong types
 * and over-long records. The wording decides both the message text and, for integers and for
 * writing floats, how the numbers are converted.
 */
#include "settings/control_fields_json.hpp"

#include <charconv>
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace corvanite::controls {

namespace {

// The nearest f32 of a double; beyond the f32 range it rounds to nearest by hand (the
// conversion itself is undefined there), so magnitudes from the midpoint 2^128 - 2^103 on
// become infinite.
float nearest_f32(double number) {
    constexpr double kMidpointAboveMax = 3.4028235677973366e38;
    // Values inside the f32 range go straight to the cast. So does NaN, because it fails the
    // comparison.
    if (std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max())) {
        // Between the f32 maximum and the midpoint the nearest float is that maximum. For example,
        // 3.4028235e38 stays finite, while 1e39 becomes infinity.
        const float magnitude = std::fabs(number) < kMidpointAboveMax ? std::numeric_limits<float>::max()
                                                                       : std::numeric_limits<float>::infinity();
        // The sign comes from the input, so -1e39 becomes negative infinity.
        return std::signbit(number) ? -magnitude : magnitude;
    }
    return static_cast<float>(number);
}

Error invalid_field_type(const json& value, std::string_view expected, std::string_view field, Wording wording) {
    // For the value "abc" and field `f`, the settings file gets "invalid type: string, expected
    // f32 for field `f`". The other wording gets "invalid type: string "abc", expected f32 for
    // `f`".
    if (wording == Wording::SettingsFile) {
        return Error(fmt::format("invalid type: {}, expected {} for field `{}`", value.type_name(), expected, field));
    }
    return Error(fmt::format("invalid type: {}, expected {} for `{}`", describe_json(value), expected, field));
}

}  // namespace

std::string describe_json(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case json::value_t::string:
            // `dump` quotes and escapes the string, so the message shows it as JSON text.
            return fmt::format("string {}", value.dump());
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            // Signed and unsigned integers read alike; 7 gives integer `7`.
            return fmt::format("integer `{}`", value.dump());
        case json::value_t::number_float:
            return fmt::format("floating point `{}`", value.dump());
        case json::value_t::object:
            return "map";
        case json::value_t::array:
            return "sequence";
        // Covers the remaining nlohmann kinds, such as binary and discarded values.
        default:
            return "value";
    }
}

Result<float> read_f32(const json& value, std::string_view field, Wording wording) {
    if (!value.is_number()) {
        return std::unexpected(invalid_field_type(value, "f32", field, wording));
    }
    // The settings-file path converts every number through double, integers included.
    if (wording == Wording::SettingsFile) {
        return nearest_f32(value.get<double>());
    }
    switch (value.type()) {
        case json::value_t::number_integer:
            // Integers convert straight to float: one rounding instead of two through double.
            return static_cast<float>(value.get<std::int64_t>());
        case json::value_t::number_unsigned:
            return static_cast<float>(value.get<std::uint64_t>());
        default:
            return nearest_f32(value.get<double>());
    }
}

Result<bool> read_flag(const json& value, std::string_view field, Wording wording) {
    if (!value.is_boolean()) {
        return std::unexpected(invalid_field_type(value, "a boolean", field, wording));
    }
    return value.get<bool>();
}

json f32_number(float value, Wording wording) {
    // The exact widened value is kept, so 0.3f is stored as 0.30000001192092896.
    if (wording == Wording::Scene) {
        return json(static_cast<double>(value));
    }
    // The writer prints a double in its shortest form, which for the double nearest to a
    // short decimal is that decimal: 0.3f is written 0.3 (not 0.30000001192092896), and
    // whole numbers keep a ".0".
    char text[32];
    // `to_chars` gives the shortest decimal that reads back as the same float, and `from_chars`
    // turns that decimal into the double nearest to it.
    const auto written = std::to_chars(text, text + sizeof(text), value);
    double widened = 0.0;
    std::from_chars(text, written.ptr, widened);
    return json(widened);
}

Result<std::size_t> read_variant(const json& value, std::span<const std::string_view> names) {
    const auto index_of = [&](std::string_view name) -> Result<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                return i;
            }
        }
        // With names A and B, the unknown name C gives "unknown variant `C`, expected one of `A`,
        // `B`".
        return fail(fmt::format("unknown variant `{}`, expected one of `{}`", name, fmt::join(names, "`, `")));
    };
    if (value.is_string()) {
        return index_of(value.get_ref<const std::string&>());
    }
    if (value.is_object()) {
        // Empty and multi-key maps are both rejected; {} reports length 0.
        if (value.size() != 1) {
            return fail(fmt::format("invalid length {}, expected map with a single key", value.size()));
        }
        const auto member = value.items().begin();
        const json& unit = member.value();
        auto index = index_of(member.key());
        // An unknown name is reported before a non-null value, because a failed index is returned
        // unchanged.
        if (index && !unit.is_null()) {
            return fail(fmt::format("invalid type: {}, expected unit", describe_json(unit)));
        }
        return index;
    }
    // Numbers, booleans, arrays and null all end here.
    return fail(fmt::format("invalid type: {}, expected string or map", describe_json(value)));
}

Error not_a_record(const json& value, std::string_view struct_name, Wording wording) {
    // Same split as `invalid_field_type`: a bare type name for the settings file, a described
    // value otherwise.
    const std::string found = wording == Wording::SettingsFile ? std::string(value.type_name()) : describe_json(value);
    return Error(fmt::format("invalid type: {}, expected struct {}", found, struct_name));
}

Error record_too_long(std::size_t length, std::string_view struct_name, std::size_t fields, Wording wording) {
    // Only the settings-file wording names the struct and its field count. For example, length 5
    // for a three-field struct S gives "invalid length 5, expected struct S with at most 3
    // elements".
    if (wording == Wording::SettingsFile) {
        return Error(
            fmt::format("invalid length {}, expected struct {} with at most {} elements", length, struct_name, fields));
    }
    return Error(fmt::format("invalid length {}, expected fewer elements in array", length));
}

}  // namespace corvanite::controls
