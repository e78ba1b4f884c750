#pragma once
// Reading the configuration directory's JSON files: strict parsing (a key repeated in
// one object is refused); their records are read field by field through the tables of
// settings/control_fields.hpp. Writing: keys of every object in ascending byte order and
// no non-finite number, since JSON has none (it would become null, which no reader takes).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "settings/json_types.hpp"

namespace corvanite::settings {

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
// reader's own message. No value is looked for among the others of its object, so a text
// of many keys or small values takes a time about in proportion to its length (keys are
// sorted once per object to find repeats).
Result<Json> parse_json_strict(std::string_view text);

// An object of the members in their order, whose keys are all different (not checked):
// unlike `object[key]`, which looks through every member of an ordered object, this
// takes a time in proportion to the count of members.
Json object_of_members(std::vector<std::pair<std::string, Json>> members);

// The value with the members of every object in ascending byte order of their keys and
// every non-finite number taken out: an object member holding one is left out (its
// reader then takes the field's default); an array ends before its first one (the
// readers default the missing tail).
Json canonical_json(const Json& value);

// Equality of JSON values that ignores the order of object members.
bool json_equal(const Json& a, const Json& b);
bool json_equal(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace corvanite::settings
