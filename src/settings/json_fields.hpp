#pragma once
// Reading the configuration directory's JSON files: strict parsing (a key repeated in
// one object is refused) and the fields of a record, given as an object (by key, other
// keys ignored, every key optional) or as an array (by position, missing values at its
// end absent). Writing: keys of every object in ascending byte order and no non-finite
// number, since JSON has none (it would become null, which no reader takes).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace corvanite::settings {

using Json = nlohmann::ordered_json;

// The JSON library's message without its "[json.exception...] " prefix, cut to a bounded
// length (it may quote a long piece of the text read).
std::string json_error_text(const nlohmann::json::exception& e);

// The deepest nesting of arrays and objects a document may have. The program's own files
// nest a few levels; the limit keeps every recursive walk over a parsed document (copies,
// comparisons, the scenes' readers) far from the end of the stack.
inline constexpr int kMaxJsonNesting = 256;

// Parses a whole text. Errors: "duplicate field `{}`" naming the first key repeated in
// one object, "arrays and objects nested deeper than 256 levels" (found while parsing,
// which does not recurse, so a document of any depth is refused safely), or the JSON
// reader's own message.
Result<Json> parse_json_strict(std::string_view text);

// The values of a record's fields in declaration order; null where a field is missing.
// Errors: "invalid type: {}, expected struct {}" for neither an object nor an array;
// "invalid length {}, expected struct {} with at most {} elements" for a longer array.
Result<std::vector<const Json*>> record_fields(const Json& value, std::string_view record,
                                               std::span<const std::string_view> names);

// Typed field readers; `field` names the field in errors ("invalid type: {}, expected
// {} for field `{}`", or "invalid value: {}, expected {} for field `{}`").
Result<bool> read_bool(const Json& value, std::string_view field);
Result<std::uint32_t> read_u32(const Json& value, std::string_view field);
// Null is absent.
Result<std::optional<std::int32_t>> read_optional_i32(const Json& value, std::string_view field);
Result<std::optional<std::string>> read_optional_string(const Json& value, std::string_view field);

// Reads a present field into `out` with one of the readers above; an absent one (null
// pointer) leaves `out` as it is.
template <typename T, typename Reader>
Result<void> read_field(const Json* value, std::string_view field, T& out, Reader reader) {
    if (value == nullptr) {
        return {};
    }
    auto read = reader(*value, field);
    if (!read) {
        return fail(std::move(read.error()));
    }
    out = std::move(*read);
    return {};
}

// The first failure among reads done in declaration order, or success.
inline Result<void> first_failure(std::initializer_list<Result<void>> reads) {
    for (const auto& read : reads) {
        if (!read) {
            return read;
        }
    }
    return {};
}

// Reads a record from an object or array: `read_fields(fields, record)` fills a
// default record from the values of `record_fields` (returning the first failure).
template <typename Record, typename ReadFields>
Result<Record> read_record(const Json& value, std::string_view name, std::span<const std::string_view> names,
                           ReadFields read_fields) {
    auto fields = record_fields(value, name, names);
    if (!fields) {
        return fail(std::move(fields.error()));
    }
    Record record{};
    if (auto read = read_fields(*fields, record); !read) {
        return fail(std::move(read.error()));
    }
    return record;
}

// The value with the members of every object in ascending byte order of their keys and
// every non-finite number taken out: an object member holding one is left out (its
// reader then takes the field's default); an array ends before its first one (the
// readers default the missing tail).
Json canonical_json(const Json& value);

// Equality of JSON values that ignores the order of object members.
bool json_equal(const Json& a, const Json& b);
bool json_equal(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace corvanite::settings
