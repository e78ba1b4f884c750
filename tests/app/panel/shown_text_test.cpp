#include "app/panel/shown_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvanite::app {
namespace {

// A text of `chars` characters of one, two, three and four bytes in turn.
std::string mixed_text(std::size_t chars) {
    const std::string_view cycle[] = {"a", "\xC3\xA9", "\xE5\xA4\x9C", "\xF0\x9F\x8E\xB5"};  // a é 夜 🎵
    std::string text;
    for (std::size_t i = 0; i < chars; ++i) {
        text += cycle[i % 4];
    }
    return text;
}

TEST(ShownText, CountsCharactersAndNeverCutsInsideASequence) {
    struct Case {
        std::string text;
        std::size_t max_chars;
        std::string shown;
    };
    const Case cases[] = {
        {"", 3, ""},
        {"abc", 3, "abc"},  // at the bound: whole, no ellipsis
        {"abcd", 3, "abc\u2026"},
        {mixed_text(4), 4, mixed_text(4)},
        {mixed_text(5), 4, mixed_text(4) + "\u2026"},
        {mixed_text(7), 3, mixed_text(3) + "\u2026"},
        {"Mix ## B", kShownNameChars, "Mix ## B"},
        // A byte that begins no sequence counts as one character (the toolkit draws one
        // replacement mark for it); a sequence the text cuts short counts as one.
        {"a\x80\x80" "bc", 2, "a\x80\u2026"},
        {"\xE5\xA4" "bc", 1, "\xE5\xA4\u2026"},
        {"\xE5\xA4", 1, "\xE5\xA4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShownText(c.text, c.max_chars).view(), c.shown) << c.text;
        EXPECT_EQ(fmt::format("<{}>", Shown{c.text, c.max_chars}), "<" + c.shown + ">") << c.text;
    }
}

TEST(ShownText, AHundredThousandCharacterNameShowsItsFirstCharactersAndTheStoredOneStaysWhole) {
    const std::string name = mixed_text(100000);
    const std::string copy = name;
    EXPECT_EQ(ShownText(name, kShownNameChars).view(), mixed_text(kShownNameChars) + "\u2026");
    EXPECT_EQ(fmt::format("Delete preset `{}`?", Shown{name}),
              "Delete preset `" + mixed_text(kShownNameChars) + "\u2026`?");
    EXPECT_EQ(shown_part(name, kShownMessageChars), mixed_text(kShownMessageChars));
    EXPECT_EQ(name, copy);
}

TEST(ShownText, ATextWithinTheBoundIsShownWithoutACopy) {
    const std::string label = "Speakers " + mixed_text(200);
    const ShownText shown(label, kShownNameChars);
    EXPECT_EQ(shown.view().data(), label.data());
    EXPECT_EQ(shown.view().size(), label.size());
}

}  // namespace
}  // namespace corvanite::app
