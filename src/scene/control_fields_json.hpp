#pragma once
// Reading and writing control records through their field tables, with the rules told in
// scene/control_fields.hpp.

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "scene/control_fields.hpp"

namespace corvanite::scene_controls {

// How a JSON value is named in error texts: `string "abc"`, `boolean true`, `null`, `map`,
// `sequence`, `floating point 1.5`, `integer 3`.
std::string describe_json(const json& value);

// Any JSON number rounded to the nearest f32; anything else fails naming the field.
Result<float> read_f32(const json& value, std::string_view field);

// The f32 widened exactly; a non-finite value as `fallback`.
inline json write_f32(float value, float fallback) {
    return json(static_cast<double>(std::isfinite(value) ? value : fallback));
}

// Reads an enum from its variant name, or from an object whose one key is the name and whose
// value is null. `names` is indexed by the enum's value.
Result<std::size_t> read_variant(const json& value, std::span<const std::string_view> names);

template <typename Record>
Result<void> read_field(const Field<Record>& field, const json& value, Record& record) {
    if (field.number != nullptr) {
        auto number = read_f32(value, field.name);
        if (!number) {
            return std::unexpected(std::move(number.error()));
        }
        record.*field.number = *number;
        return {};
    }
    return field.read_other(value, record);
}

template <typename Record>
Result<Record> read_record(const json& value, std::span<const Field<Record>> fields, std::string_view struct_name) {
    Record record{};
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            const auto it = std::ranges::find(fields, std::string_view(key), &Field<Record>::name);
            if (it == fields.end()) {
                continue;
            }
            if (auto read = read_field(*it, member, record); !read) {
                return std::unexpected(std::move(read.error()));
            }
        }
        return record;
    }
    if (value.is_array()) {
        if (value.size() > fields.size()) {
            return fail("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (auto read = read_field(fields[i], value[i], record); !read) {
                return std::unexpected(std::move(read.error()));
            }
        }
        return record;
    }
    return fail("invalid type: " + describe_json(value) + ", expected struct " + std::string(struct_name));
}

template <typename Record>
json write_record(const Record& record, std::span<const Field<Record>> fields) {
    const Record defaults{};
    json object = json::object();
    for (const Field<Record>& field : fields) {
        object[std::string(field.name)] = field.number != nullptr
                                              ? write_f32(record.*field.number, defaults.*field.number)
                                              : field.write_other(record);
    }
    return object;
}

}  // namespace corvanite::scene_controls
