#pragma once
// Scene controls as JSON: one table of fields per control record, read and written by the
// same few functions, so every scene's controls follow one set of rules.
//
// Reading a record (`read_record`), starting from the record's defaults:
// - an object sets each field whose key names it; other keys are skipped with their values;
// - an array sets the fields in table order; a shorter array leaves the rest at their
//   defaults, a longer one fails ("invalid length N, expected fewer elements in array");
// - any other value fails ("invalid type: ..., expected struct <name>").
// A number field accepts any JSON number (rounded to the nearest f32; one too large becomes
// infinite) and fails on anything else. Reading never sanitises: callers do that afterwards
// with `sanitize_numbers` (non-finite to the default, then the range, minimum first).
//
// Writing (`write_record`) makes an object with every field under its name (nlohmann::json
// keeps members in ascending key order); numbers are the f32 widened exactly to double, and a
// non-finite number is written as its default, never as null.

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace corvanite::scene_controls {

using nlohmann::json;

// One field of a control record: a number with its range, or another value with its own
// reader and writer (an enum, a nested record).
template <typename Record>
struct Field {
    std::string_view name;
    float Record::*number = nullptr;
    float min = 0.0f;
    float max = 0.0f;
    Result<void> (*read_other)(const json& value, Record& record) = nullptr;
    json (*write_other)(const Record& record) = nullptr;
};

template <typename Record>
constexpr Field<Record> number_field(std::string_view name, float Record::*member, float min, float max) {
    return Field<Record>{name, member, min, max, nullptr, nullptr};
}

template <typename Record>
constexpr Field<Record> other_field(std::string_view name, Result<void> (*read)(const json&, Record&),
                                    json (*write)(const Record&)) {
    return Field<Record>{name, nullptr, 0.0f, 0.0f, read, write};
}

// How a JSON value is named in error texts: `string "abc"`, `boolean true`, `null`, `map`,
// `sequence`, `floating point 1.5`, `integer 3`.
std::string describe_json(const json& value);

// Any JSON number rounded to the nearest f32; anything else fails naming the field.
Result<float> read_f32(const json& value, std::string_view field);

// Non-finite to `fallback`, then clamped to [lo, hi] (minimum first, then maximum).
inline float sanitize(float value, float fallback, float lo, float hi) {
    if (!std::isfinite(value)) {
        value = fallback;
    }
    value = std::max(value, lo);
    return std::min(value, hi);
}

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

// Every number field: non-finite to its default (a default-built record), then its range.
template <typename Record>
void sanitize_numbers(Record& record, std::span<const Field<Record>> fields) {
    const Record defaults{};
    for (const Field<Record>& field : fields) {
        if (field.number != nullptr) {
            record.*field.number = sanitize(record.*field.number, defaults.*field.number, field.min, field.max);
        }
    }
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
