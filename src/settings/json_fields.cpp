#include "settings/json_fields.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "settings/text_excerpt.hpp"

namespace corvanite::settings {

std::string json_error_text(const nlohmann::json::exception& e) {
    std::string_view text = e.what();
    if (!text.empty() && text.front() == '[') {
        const auto end = text.find("] ");
        if (end != std::string_view::npos) {
            text.remove_prefix(end + 2);
        }
    }
    return text_excerpt(text);
}

namespace {

std::unexpected<Error> invalid_type(const Json& value, std::string_view expected, std::string_view field) {
    return fail(fmt::format("invalid type: {}, expected {} for field `{}`", value.type_name(), expected, field));
}

std::unexpected<Error> invalid_value(const Json& value, std::string_view expected, std::string_view field) {
    return fail(fmt::format("invalid value: {}, expected {} for field `{}`", value.dump(), expected, field));
}

bool is_finite_number(const Json& value) {
    return !value.is_number_float() || std::isfinite(value.get<double>());
}

// Thrown by the parser's callback to stop at the first value nested too deep.
struct NestedTooDeep {};

}  // namespace

Result<Json> parse_json_strict(std::string_view text) {
    std::vector<std::set<std::string>> open_objects;
    std::optional<std::string> duplicate;
    // `depth` counts the arrays and objects around the one that starts.
    const Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::array_start:
                if (depth >= kMaxJsonNesting) {
                    throw NestedTooDeep{};
                }
                break;
            case Json::parse_event_t::object_start:
                if (depth >= kMaxJsonNesting) {
                    throw NestedTooDeep{};
                }
                open_objects.emplace_back();
                break;
            case Json::parse_event_t::object_end:
                open_objects.pop_back();
                break;
            case Json::parse_event_t::key:
                if (!open_objects.back().insert(parsed.get<std::string>()).second && !duplicate) {
                    duplicate = parsed.get<std::string>();
                }
                break;
            default:
                break;
        }
        return true;
    };
    Json parsed;
    try {
        parsed = Json::parse(text.begin(), text.end(), watch);
    } catch (const nlohmann::json::exception& e) {
        return fail(json_error_text(e));
    } catch (const NestedTooDeep&) {
        return fail(fmt::format("arrays and objects nested deeper than {} levels", kMaxJsonNesting));
    }
    if (duplicate) {
        return fail(fmt::format("duplicate field `{}`", text_excerpt(*duplicate)));
    }
    return parsed;
}

Result<std::vector<const Json*>> record_fields(const Json& value, std::string_view record,
                                               std::span<const std::string_view> names) {
    std::vector<const Json*> fields(names.size(), nullptr);
    if (value.is_object()) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto found = value.find(std::string(names[i]));
            if (found != value.end()) {
                fields[i] = &*found;
            }
        }
        return fields;
    }
    if (value.is_array()) {
        if (value.size() > names.size()) {
            return fail(fmt::format("invalid length {}, expected struct {} with at most {} elements", value.size(),
                                    record, names.size()));
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            fields[i] = &value[i];
        }
        return fields;
    }
    return fail(fmt::format("invalid type: {}, expected struct {}", value.type_name(), record));
}

Result<bool> read_bool(const Json& value, std::string_view field) {
    if (!value.is_boolean()) {
        return invalid_type(value, "a boolean", field);
    }
    return value.get<bool>();
}

Result<std::uint32_t> read_u32(const Json& value, std::string_view field) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::numeric_limits<std::uint32_t>::max()) {
            return invalid_value(value, "u32", field);
        }
        return static_cast<std::uint32_t>(number);
    }
    if (value.is_number_integer()) {  // negative
        return invalid_value(value, "u32", field);
    }
    return invalid_type(value, "u32", field);
}

Result<std::optional<std::int32_t>> read_optional_i32(const Json& value, std::string_view field) {
    if (value.is_null()) {
        return std::optional<std::int32_t>();
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            return invalid_value(value, "i32", field);
        }
        return static_cast<std::int32_t>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < std::numeric_limits<std::int32_t>::min()) {
            return invalid_value(value, "i32", field);
        }
        return static_cast<std::int32_t>(number);
    }
    return invalid_type(value, "i32", field);
}

Result<std::optional<std::string>> read_optional_string(const Json& value, std::string_view field) {
    if (value.is_null()) {
        return std::optional<std::string>();
    }
    if (!value.is_string()) {
        return invalid_type(value, "a string", field);
    }
    return value.get<std::string>();
}

Json canonical_json(const Json& value) {
    if (value.is_object()) {
        std::vector<std::pair<std::string, const Json*>> sorted;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (is_finite_number(it.value())) {
                sorted.emplace_back(it.key(), &it.value());
            }
        }
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        Json out = Json::object();
        for (const auto& [key, member] : sorted) {
            out[key] = canonical_json(*member);
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value) {
            if (!is_finite_number(element)) {
                break;
            }
            out.push_back(canonical_json(element));
        }
        return out;
    }
    return value;
}

namespace {

template <typename J>
bool members_equal(const J& a, const J& b) {
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !members_equal(it.value(), *other)) {
                return false;
            }
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const J& x, const J& y) { return members_equal(x, y); });
    }
    return a == b;
}

}  // namespace

bool json_equal(const Json& a, const Json& b) { return members_equal(a, b); }
bool json_equal(const nlohmann::json& a, const nlohmann::json& b) { return members_equal(a, b); }

}  // namespace corvanite::settings
