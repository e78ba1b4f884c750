#pragma once
// Reading and writing control records through their field tables, with the rules told in
// settings/control_fields.hpp.

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "settings/control_fields.hpp"

namespace corvanite::controls {

// How a JSON value is named in scene error texts: `string "abc"`, `boolean true`, `null`,
// `map`, `sequence`, `floating point 1.5`, `integer 3`.
std::string describe_json(const json& value);

// Any JSON number rounded to the nearest f32; anything else fails naming the field.
Result<float> read_f32(const json& value, std::string_view field, Wording wording = Wording::Scene);
// True or false; anything else fails naming the field.
Result<bool> read_flag(const json& value, std::string_view field, Wording wording = Wording::Scene);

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
