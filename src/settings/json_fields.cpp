#include "settings/json_fields.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <numeric>
#include <utility>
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

// Builds the document from the JSON reader's events in one pass: each value is placed once
// and an object's members wait in a vector of their own until it closes (so that none is
// copied while they grow, nor looked for among the others). A closing object's keys are
// sorted to find its repeated ones. Reading stops at the first array or object nested too
// deep and at the reader's first error; a repeated key does not stop it, so that an error
// later in the text is still the one told.
class StrictDocumentBuilder {
  public:
    struct RepeatedKey {
        std::size_t number = 0;  // of keys before it in the text
        std::string key;
    };

    Json document;
    std::optional<std::string> reader_error;
    bool nested_too_deep = false;
    std::optional<RepeatedKey> first_repeated_key;  // in the order of the text

    bool null() { return place(Json(nullptr)); }
    bool boolean(bool value) { return place(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return place(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return place(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return place(Json(value)); }
    // The reader empties its buffer before the next token: the text may be taken from it.
    bool string(Json::string_t& value) { return place(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return place(Json(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::object(), true); }
    bool start_array(std::size_t) { return open(Json::array(), false); }

    bool key(Json::string_t& name) {
        OpenContainer& object = open_containers.back();
        object.members.emplace_back(std::move(name), nullptr);
        object.key_numbers.push_back(keys_read++);
        return true;
    }

    bool end_object() {
        OpenContainer& object = open_containers.back();
        note_repeated_keys(object);
        *object.value = object_of_members(std::move(object.members));
        open_containers.pop_back();
        return true;
    }

    bool end_array() {
        open_containers.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
        reader_error = json_error_text(e);
        return false;
    }

  private:
    struct OpenContainer {
        Json* value = nullptr;
        bool is_object = false;
        std::vector<std::pair<std::string, Json>> members;
        std::vector<std::size_t> key_numbers;  // of each member's key, as in `RepeatedKey`
    };
    // Outermost first; `value` points into the container around it (or at `document`),
    // which does not grow while the one inside is open.
    std::vector<OpenContainer> open_containers;
    std::size_t keys_read = 0;
    std::vector<std::size_t> sorted_members;  // reused by every object

    Json* put(Json value) {
        if (open_containers.empty()) {
            document = std::move(value);
            return &document;
        }
        OpenContainer& around = open_containers.back();
        if (around.is_object) {
            Json& member = around.members.back().second;
            member = std::move(value);
            return &member;
        }
        auto& elements = around.value->get_ref<Json::array_t&>();
        elements.push_back(std::move(value));
        return &elements.back();
    }

    bool place(Json value) {
        put(std::move(value));
        return true;
    }

    bool open(Json empty, bool is_object) {
        // The count of arrays and objects around the one that starts.
        if (open_containers.size() >= static_cast<std::size_t>(kMaxJsonNesting)) {
            nested_too_deep = true;
            return false;
        }
        Json* value = put(std::move(empty));
        open_containers.push_back(OpenContainer{value, is_object, {}, {}});
        return true;
    }

    // Keeps the object's first key that repeats one before it in the same object, when
    // it comes before the one kept so far. Members sorted by key and then by place put each
    // repeat right after a member with the same key.
    void note_repeated_keys(const OpenContainer& object) {
        const auto& members = object.members;
        sorted_members.resize(members.size());
        std::iota(sorted_members.begin(), sorted_members.end(), std::size_t{0});
        std::ranges::sort(sorted_members, [&](std::size_t a, std::size_t b) {
            const int order = members[a].first.compare(members[b].first);
            return order < 0 || (order == 0 && a < b);
        });
        for (std::size_t i = 1; i < sorted_members.size(); ++i) {
            const std::size_t repeat = sorted_members[i];
            if (members[repeat].first != members[sorted_members[i - 1]].first) {
                continue;
            }
            const std::size_t number = object.key_numbers[repeat];
            if (!first_repeated_key || number < first_repeated_key->number) {
                first_repeated_key = RepeatedKey{number, members[repeat].first};
            }
        }
    }
};

}  // namespace

Result<Json> parse_json_strict(std::string_view text) {
    StrictDocumentBuilder builder;
    Json::sax_parse(text.begin(), text.end(), &builder);
    if (builder.reader_error) {
        return fail(std::move(*builder.reader_error));
    }
    if (builder.nested_too_deep) {
        return fail(fmt::format("arrays and objects nested deeper than {} levels", kMaxJsonNesting));
    }
    if (builder.first_repeated_key) {
        return fail(fmt::format("duplicate field `{}`", text_excerpt(builder.first_repeated_key->key)));
    }
    return std::move(builder.document);
}

Json object_of_members(std::vector<std::pair<std::string, Json>> members) {
    Json object = Json::object();
    auto& stored = object.get_ref<Json::object_t&>();
    stored.reserve(members.size());
    for (auto& [key, value] : members) {
        stored.emplace_back(std::move(key), std::move(value));
    }
    return object;
}

Json canonical_json(const Json& value) {
    if (value.is_object()) {
        std::vector<std::pair<std::string, Json>> members;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (is_finite_number(it.value())) {
                members.emplace_back(it.key(), canonical_json(it.value()));
            }
        }
        std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return object_of_members(std::move(members));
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
