#include "settings/json_fields.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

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
