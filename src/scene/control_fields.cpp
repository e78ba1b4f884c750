/*
 * Turns JSON values into the control fields' f32 numbers and enum indices, and fails with texts
 * that name the offending value. describe_json gives the value's name that both readers put in
 * their error texts. read_f32 takes any of the three JSON number kinds, and read_variant matches a
 * name against the enum's name table.
 */
#include "scene/control_fields_json.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace corvanite::scene_controls {

std::string describe_json(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case json::value_t::string:
            // dump() quotes and escapes the string, so it appears as string "abc".
            return fmt::format("string {}", value.dump());
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.dump());
        case json::value_t::number_float:
            return fmt::format("floating point `{}`", value.dump());
        case json::value_t::object:
            return "map";
        case json::value_t::array:
            return "sequence";
        default:
            return "value";
    }
}

Result<float> read_f32(const json& value, std::string_view field) {
    switch (value.type()) {
        case json::value_t::number_float:
            // Rounds to nearest; beyond the f32 range the result is infinite (IEEE conversion).
            return static_cast<float>(value.get<double>());
        case json::value_t::number_integer:
            // Integers beyond 2^24 round to the nearest float: 16777217 reads as 16777216.
            return static_cast<float>(value.get<std::int64_t>());
        case json::value_t::number_unsigned:
            return static_cast<float>(value.get<std::uint64_t>());
        default:
            return fail(fmt::format("invalid type: {}, expected f32 for `{}`", describe_json(value), field));
    }
}

Result<std::size_t> read_variant(const json& value, std::span<const std::string_view> names) {
    const auto index_of = [&](std::string_view name) -> Result<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                return i;
            }
        }
        // The error lists every accepted name, each between backticks.
        return fail(fmt::format("unknown variant `{}`, expected one of `{}`", name, fmt::join(names, "`, `")));
    };
    if (value.is_string()) {
        return index_of(value.get_ref<const std::string&>());
    }
    if (value.is_object()) {
        // An empty object and one with two or more keys both fail here, before any name is looked
        // up.
        if (value.size() != 1) {
            return fail(fmt::format("invalid length {}, expected map with a single key", value.size()));
        }
        const auto member = value.items().begin();
        const json& unit = member.value();
        auto index = index_of(member.key());
        // An unknown key reports the unknown variant, not its value. A known key needs null as its
        // value, so {"name": null} reads like "name" and {"name": 1} fails.
        if (index && !unit.is_null()) {
            return fail(fmt::format("invalid type: {}, expected unit", describe_json(unit)));
        }
        return index;
    }
    return fail(fmt::format("invalid type: {}, expected string or map", describe_json(value)));
}

}  // namespace corvanite::scene_controls
