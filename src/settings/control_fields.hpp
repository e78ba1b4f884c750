#pragma once
// Controls as JSON: one table of fields per control record, read, written and sanitised by
// the same few functions. The global controls of the settings file and every scene's
// controls use it, and the panels take their slider ranges from the same tables.
//
// Reading a record (`read_record`), starting from the record's defaults:
// - an object sets each field whose key names it; other keys are skipped with their values;
// - an array sets the fields in table order; a shorter array leaves the rest at their
//   defaults, a longer one fails;
// - any other value fails ("invalid type: ..., expected struct <name>").
// A number field accepts any JSON number (rounded to the nearest f32; one too large becomes
// infinite) and fails on anything else; a flag field takes true or false. Reading never
// sanitises: callers do that afterwards with `sanitize_numbers` (non-finite to the default,
// then the range, minimum first).
//
// Reading and writing are in settings/control_fields_json.hpp, included by the files that
// read or write.
//
// Writing (`write_record`) makes an object with every field under its name; a non-finite
// number is written as its default, never as null. The defaults are those of a
// default-built record.
//
// Two wordings: the scenes' controls and the settings file's own records have always told
// their reading errors and written their numbers in their own ways, and both are kept as
// users and stored files know them (`Wording`).

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"

namespace corvanite::controls {

using nlohmann::json;

enum class Wording : unsigned char {
    // Scene controls. Errors: "invalid type: floating point `1.5`, expected f32 for `x`",
    // "invalid length N, expected fewer elements in array"; an object's members are read in
    // key order. Numbers written as the f32 widened exactly (0.800000011920929); members in
    // ascending key order.
    Scene,
    // The settings file. Errors: "invalid type: string, expected f32 for field `x`",
    // "invalid length N, expected struct <name> with at most M elements"; an object's fields
    // are read in table order. Numbers written as the shortest decimal that reads back to the
    // same f32 (0.3, 80.0); members in table order when written into an ordered JSON value.
    SettingsFile,
};

// One field of a control record: a number with its range, a flag, or another value with its
// own reader and writer (an enum, a nested record).
template <typename Record>
struct Field {
    std::string_view name;
    float Record::*number = nullptr;
    float min = 0.0f;
    float max = 0.0f;
    bool Record::*flag = nullptr;
    Result<void> (*read_other)(const json& value, Record& record) = nullptr;
    json (*write_other)(const Record& record) = nullptr;
};

template <typename Record>
constexpr Field<Record> number_field(std::string_view name, float Record::*member, float min, float max) {
    return Field<Record>{name, member, min, max, nullptr, nullptr, nullptr};
}

template <typename Record>
constexpr Field<Record> flag_field(std::string_view name, bool Record::*member) {
    return Field<Record>{name, nullptr, 0.0f, 0.0f, member, nullptr, nullptr};
}

template <typename Record>
constexpr Field<Record> other_field(std::string_view name, Result<void> (*read)(const json&, Record&),
                                    json (*write)(const Record&)) {
    return Field<Record>{name, nullptr, 0.0f, 0.0f, nullptr, read, write};
}

// The number field of `fields` whose member is `member`; null when there is none.
template <typename Record>
constexpr const Field<Record>* find_number_field(std::span<const Field<Record>> fields, float Record::*member) {
    for (const auto& field : fields) {
        if (field.number == member) {
            return &field;
        }
    }
    return nullptr;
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

}  // namespace corvanite::controls
