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
        // For the terminal, line feeds stay; everything else matches the line-safe form.
        std::string terminal = c.line_safe;
        // Turns each two-character "\n" escape back into a real line feed. The search restarts one
        // past the replacement, so the inserted character is skipped.
        for (std::size_t at = terminal.find("\\n"); at != std::string::npos; at = terminal.find("\\n", at + 1)) {
            terminal.replace(at, 2, "\n");
        }
        EXPECT_EQ(escape_for_terminal(c.in), terminal) << c.in;
        EXPECT_EQ(quoted_literal(c.in), c.quoted) << c.in;
        EXPECT_EQ(escape_control_chars(c.in), c.line_safe) << c.in;
        // The line-safe form must never hold a raw line feed, whatever the input.
        EXPECT_EQ(escape_control_chars(c.in).find('\n'), std::string::npos);
    }
}

TEST(TextEscape, TheTerminalFormAlsoEscapesC1Controls) {
    EXPECT_EQ(escape_for_terminal("a\xC2\x9B" "31mb\xC2\x85\xC2\xA0"), "a\\u{9b}31mb\\u{85}\xC2\xA0");
    EXPECT_EQ(escape_control_chars("a\xC2\x9B"), "a\xC2\x9B");  // CSV comments keep their bytes
}

}  // namespace
}  // namespace corvanite
