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
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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

// How a JSON value is named in scene error texts: `string "abc"`, `boolean true`, `null`,
// `map`, `sequence`, `floating point 1.5`, `integer 3`.
std::string describe_json(const json& value);

// Any JSON number rounded to the nearest f32; anything else fails naming the field.
Result<float> read_f32(const json& value, std::string_view field, Wording wording = Wording::Scene);
// True or false; anything else fails naming the field.
Result<bool> read_flag(const json& value, std::string_view field, Wording wording = Wording::Scene);

// Non-finite to `fallback`, then clamped to [lo, hi] (minimum first, then maximum).
inline float sanitize(float value, float fallback, float lo, float hi) {
    if (!std::isfinite(value)) {
        value = fallback;
    }
    value = std::max(value, lo);
    return std::min(value, hi);
}

// A finite f32 as a JSON number, in the wording's form.
json f32_number(float value, Wording wording);

// The f32 widened exactly; a non-finite value as `fallback`.
inline json write_f32(float value, float fallback) {
    return json(static_cast<double>(std::isfinite(value) ? value : fallback));
}

// Reads an enum from its variant name, or from an object whose one key is the name and whose
// value is null. `names` is indexed by the enum's value.
Result<std::size_t> read_variant(const json& value, std::span<const std::string_view> names);

// The errors of a record's shape: a value that is neither object nor array, and a longer array.
Error not_a_record(const json& value, std::string_view struct_name, Wording wording);
Error record_too_long(std::size_t length, std::string_view struct_name, std::size_t fields, Wording wording);

template <typename Record>
Result<void> read_field(const Field<Record>& field, const json& value, Record& record,
                        Wording wording = Wording::Scene) {
    if (field.number != nullptr) {
        auto number = read_f32(value, field.name, wording);
        if (!number) {
            return std::unexpected(std::move(number.error()));
        }
        record.*field.number = *number;
        return {};
    }
    if (field.flag != nullptr) {
        auto flag = read_flag(value, field.name, wording);
        if (!flag) {
            return std::unexpected(std::move(flag.error()));
        }
        record.*field.flag = *flag;
        return {};
    }
    return field.read_other(value, record);
}

template <typename Record>
Result<Record> read_record(const json& value, std::span<const Field<Record>> fields, std::string_view struct_name,
                           Wording wording = Wording::Scene) {
    Record record{};
    if (value.is_object()) {
        const auto read = [&](const Field<Record>& field, const json& member) -> Result<void> {
            return read_field(field, member, record, wording);
        };
        if (wording == Wording::SettingsFile) {
            for (const auto& field : fields) {
                const auto member = value.find(std::string(field.name));
                if (member == value.end()) {
                    continue;
                }
                if (auto done = read(field, *member); !done) {
                    return std::unexpected(std::move(done.error()));
                }
            }
            return record;
        }
        for (const auto& [key, member] : value.items()) {
            const auto it = std::ranges::find(fields, std::string_view(key), &Field<Record>::name);
            if (it == fields.end()) {
                continue;
            }
            if (auto done = read(*it, member); !done) {
                return std::unexpected(std::move(done.error()));
            }
        }
        return record;
    }
    if (value.is_array()) {
        if (value.size() > fields.size()) {
            return std::unexpected(record_too_long(value.size(), struct_name, fields.size(), wording));
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (auto done = read_field(fields[i], value[i], record, wording); !done) {
                return std::unexpected(std::move(done.error()));
            }
        }
        return record;
    }
    return std::unexpected(not_a_record(value, struct_name, wording));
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

// The record as a JSON object of type `Out` (nlohmann::json keeps its members in ascending
// key order, nlohmann::ordered_json in table order).
template <typename Record, typename Out = json>
Out write_record(const Record& record, std::span<const Field<Record>> fields, Wording wording = Wording::Scene) {
    const Record defaults{};
    Out object = Out::object();
    for (const Field<Record>& field : fields) {
        Out& member = object[std::string(field.name)];
        if (field.number != nullptr) {
            const float value = record.*field.number;
            member = f32_number(std::isfinite(value) ? value : defaults.*field.number, wording);
        } else if (field.flag != nullptr) {
            member = record.*field.flag;
        } else {
            member = field.write_other(record);
        }
    }
    return object;
}

}  // namespace corvanite::controls
