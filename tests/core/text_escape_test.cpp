#include "core/text_escape.hpp"

#include <gtest/gtest.h>

namespace corvanite {
namespace {

TEST(TextEscape, QuotedLiteralMakesEveryOddValueVisible) {
    struct Case {
        std::string in;
        std::string quoted;
        std::string line_safe;
    };
    const Case cases[] = {
        {"", "\"\"", ""},
        {" ", "\" \"", " "},
        {"a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\c"},
        {"x\ny\rz\t", "\"x\\ny\\rz\\t\"", "x\\ny\\rz\\t"},
        {std::string("n\0l", 3), "\"n\\0l\"", "n\\0l"},
        {"\x1b[0m\x7f", "\"\\u{1b}[0m\\u{7f}\"", "\\u{1b}[0m\\u{7f}"},
        {"caf\xC3\xA9 \xE2\x80\xA2", "\"caf\xC3\xA9 \xE2\x80\xA2\"", "caf\xC3\xA9 \xE2\x80\xA2"},
        {"bad\xFFutf8\xC3", "\"bad\xEF\xBF\xBDutf8\xEF\xBF\xBD\"", "bad\xEF\xBF\xBDutf8\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoted_literal(c.in), c.quoted) << c.in;
        EXPECT_EQ(escape_control_chars(c.in), c.line_safe) << c.in;
        EXPECT_EQ(escape_control_chars(c.in).find('\n'), std::string::npos);
    }
}

}  // namespace
}  // namespace corvanite
