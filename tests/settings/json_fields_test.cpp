/*
 * Checks parse_json_strict against the JSON library's own reader. For ordinary texts the two must
 * agree on the value, the member order and the error message, word for word. The strict reader
 * also refuses repeated keys and nesting past 256 levels. The repeated key it reports is the one
 * whose repeat comes first in the text, and it is reported only when the rest of the text reads
 * without a syntax or depth error. Generated documents of up to a quarter of kMaxReadFileBytes
 * check that every value is kept in order, and that a repeat at the very end is still found.
 */
#include "settings/json_fields.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "settings/file_ops.hpp"

namespace corvanite::settings {
namespace {

// The JSON library's own reader, with no check of keys or depth: what a text holds, or
// the library's error.
Result<Json> library_parse(const std::string& text) {
    // Json::parse throws on any text it refuses, and json_error_text turns the exception into an
    // error chain, so the test can require the library's chain and parse_json_strict's to be equal
    // strings.
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return fail(json_error_text(e));
    }
}

TEST(ParseJsonStrict, ReadsValuesMemberOrderAndErrorsAsTheJsonLibraryDoes) {
    // The first thirteen texts are read by both readers. The rest are refused by both, among them
    // a number too large for a double, a lone surrogate escape, a raw control character inside a
    // string, a comment, and a byte that is not valid UTF-8.
    const std::string texts[] = {
        "{}",
        "[]",
        "0",
        "-0",
        "1.5e3",
        "18446744073709551615",
        "-9223372036854775808",
        R"("a\u00e9\n")",
        "true",
        "null",
        R"({"b": [1, {"z": null, "a": [true, false, "x"]}], "a": {}, "c": -2.5, "": ""})",
        " \n {\"a\" : 1 } \t",
        R"({"a\u0000b": 1, "a\u0000c": 2})",
        // Refused by the reader.
        "",
        "{",
        "[1,]",
        R"({"a" 1})",
        R"({"a": 1,})",
        R"({"a": 1} x)",
        "[1] [2]",
        "01",
        "1e400",
        R"("\ud800")",
        "nul",
        "\"\x01\"",
        "/* note */ 1",
        "\"\xff\"",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto strict = parse_json_strict(text);
        const auto expected = library_parse(text);
        // Both readers succeed or both fail; after that the values must dump the same, or the two
        // messages must match exactly.
        ASSERT_EQ(strict.has_value(), expected.has_value());
        if (expected) {
            EXPECT_EQ(strict->dump(), expected->dump());  // member order included
        } else {
            EXPECT_EQ(strict.error().chain(), expected.error().chain());
        }
    }
}

TEST(ParseJsonStrict, TheFirstRepeatedKeyOfTheTextIsTold) {
    // 300 levels, so the last case fails for its depth even though its repeated `a` comes earlier
    // in the text.
    const std::string nested_300 = std::string(300, '[') + std::string(300, ']');
    // The reported key is the one whose second occurrence comes first: in {"x": {"c": 1, "b": 2,
    // "c": 3, "b": 4}} the repeat of c precedes that of b, and in {"a": 1, "x": {"b": 1, "b": 2},
    // "a": 2} the inner b repeats before the outer a does.
    const struct {
        std::string text;
        std::string error;  // empty: parses
    } cases[] = {
        {R"({"a": 1, "b": 2, "a": 3})", "duplicate field `a`"},
        {R"({"a": {"b": 1, "b": 2}, "a": 1})", "duplicate field `b`"},
        {R"({"a": 1, "x": {"b": 1, "b": 2}, "a": 2})", "duplicate field `b`"},
        {R"({"a": 1, "a": 2, "x": {"b": 1, "b": 2}})", "duplicate field `a`"},
        {R"({"x": {"c": 1, "b": 2, "c": 3, "b": 4}})", "duplicate field `c`"},
        {R"({"x": {"b": 1, "c": 2, "b": 3, "c": 4}})", "duplicate field `b`"},
        {R"({"a": 1, "a": 2, "a": 3})", "duplicate field `a`"},
        {R"({"": 1, "": 2})", "duplicate field ``"},
        {R"({"\u00e9": 1, "é": 2})", "duplicate field `é`"},
        // The same key in different objects is no repeat.
        {R"([{"a": 1}, {"a": 1}])", ""},
        {R"({"a": {"a": {"a": 1}}})", ""},
        // An error later in the text is told instead.
        {R"({"a": 1, "a": 2)", library_parse(R"({"a": 1, "a": 2)").error().chain()},
        {R"({"a": 1, "a": )" + nested_300 + "}", "arrays and objects nested deeper than 256 levels"},
    };
    // An escaped key and its literal form count as the same key, and the message shows the decoded
    // text, as the `é` case expects.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const auto parsed = parse_json_strict(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(parsed.has_value()) << parsed.error().chain();
        } else {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error().chain(), c.error);
        }
    }
}

// `open`, then `item(0)`, `item(1)`, ... separated by commas while the text stays within
// `bytes`, then `close`; the text and the count of items.
template <typename Item>
std::pair<std::string, std::size_t> filled_to(std::string_view open, Item item, std::string_view close,
                                              std::size_t bytes) {
    // Items are added only while the whole text, close included, fits in `bytes`; for "[", item
    // "0", "]" and 8 bytes the result is "[0,0,0]" of 7 bytes with count 3, since one more ",0"
    // would make 9.
    std::string text(open);
    std::size_t count = 0;
    for (;; ++count) {
        std::string next = (count == 0 ? "" : ",") + item(count);
        // If open, the first item and close already exceed `bytes`, count stays 0 and the text is
        // just open followed by close.
        if (text.size() + next.size() + close.size() > bytes) {
            break;
        }
        text += next;
    }
    text += close;
    return {text, count};
}

// Files of a quarter of the largest size read, in the shapes that hold the most values per
// byte (a hundred thousand to half a million), are read whole, in order; a key repeated at
// the very end is still found.
TEST(ParseJsonStrict, FilesOfTheLargestSizeInEveryShapeAreReadWhole) {
    // Keys "0", "1", "2", ... written in decimal and quoted.
    const auto key = [](std::size_t i) { return "\"" + std::to_string(i) + "\""; };
    const struct Shape {
        std::string name;
        std::string open;
        std::function<std::string(std::size_t)> item;
        std::string close;
        // Whether the document holds `count` values, the i-th as its item says.
        std::function<bool(const Json&, std::size_t count)> holds;
    } shapes[] = {
        {"keys of one object", "{", [&](std::size_t i) { return key(i) + ":0"; }, "}",
         [&](const Json& doc, std::size_t count) {
             // Passes only if the members come back in the order written: sorted byte order would
             // put "10" before "2" and fail at i = 2.
             std::size_t i = 0;
             for (auto it = doc.begin(); it != doc.end(); ++it, ++i) {
                 if (it.key() != std::to_string(i) || it.value() != 0) {
                     return false;
                 }
             }
             return doc.is_object() && i == count;
         }},
        {"empty objects", "[", [](std::size_t) { return std::string("{}"); }, "]",
         [](const Json& doc, std::size_t count) {
             return doc.size() == count &&
                    std::all_of(doc.begin(), doc.end(), [](const Json& v) { return v == Json::object(); });
         }},
        {"small numbers", "[", [](std::size_t i) { return std::to_string(i % 10); }, "]",
         [](const Json& doc, std::size_t count) {
             for (std::size_t i = 0; i < doc.size(); ++i) {
                 if (doc[i] != i % 10) {
                     return false;
                 }
             }
             return doc.size() == count;
         }},
        {"empty arrays", "[", [](std::size_t) { return std::string("[]"); }, "]",
         [](const Json& doc, std::size_t count) {
             return doc.size() == count &&
                    std::all_of(doc.begin(), doc.end(), [](const Json& v) { return v == Json::array(); });
         }},
        {"keys holding empty objects", "{", [&](std::size_t i) { return key(i) + ":{}"; }, "}",
         [&](const Json& doc, std::size_t count) {
             std::size_t i = 0;
             for (auto it = doc.begin(); it != doc.end(); ++it, ++i) {
                 if (it.key() != std::to_string(i) || it.value() != Json::object()) {
                     return false;
                 }
             }
             return i == count;
         }},
        {"objects of one key", "[", [](std::size_t) { return std::string(R"({"a":0})"); }, "]",
         [](const Json& doc, std::size_t count) {
             return doc.size() == count &&
                    std::all_of(doc.begin(), doc.end(), [](const Json& v) { return v == Json{{"a", 0}}; });
         }},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        // Each shape is filled to a quarter of kMaxReadFileBytes; the count check below makes sure
        // the shape really holds that many values.
        const auto [text, count] = filled_to(shape.open, shape.item, shape.close, kMaxReadFileBytes / 4);
        ASSERT_GT(count, 90000u);
        const auto parsed = parse_json_strict(text);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().chain();
        EXPECT_TRUE(shape.holds(*parsed, count));
    }
    // The first key once more at the end.
    auto [repeated, count] = filled_to("{", [&](std::size_t i) { return key(i) + ":0"; }, "}", kMaxReadFileBytes / 4);
    // The extra member goes just before the closing brace, so the repeat of "0" is the last member
    // and the text ends 6 bytes past the quarter.
    repeated.insert(repeated.size() - 1, R"(,"0":1)");
    const auto parsed = parse_json_strict(repeated);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().chain(), "duplicate field `0`");
}

}  // namespace
}  // namespace corvanite::settings
