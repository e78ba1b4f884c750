#pragma once
// Scene controls as JSON: one table of fields per control record, read and written by the
// same few functions (scene/control_fields_json.hpp), so every scene's controls follow one
// set of rules.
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
#include <string_view>

#include <nlohmann/json_fwd.hpp>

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

// Non-finite to `fallback`, then clamped to [lo, hi] (minimum first, then maximum).
inline float sanitize(float value, float fallback, float lo, float hi) {
    if (!std::isfinite(value)) {
        value = fallback;
    }
    value = std::max(value, lo);
    return std::min(value, hi);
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

}  // namespace corvanite::scene_controls
