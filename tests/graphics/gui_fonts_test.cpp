#include "graphics/gui/gui_fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/headless_gui.hpp"

namespace corvanite {
namespace {

using testing::code_points;

// Whether an installed font has `c`, as fontconfig lists them.
bool installed_font_has(unsigned c) {
    if (FcInit() == FcFalse) {
        return false;
    }
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* chars = FcCharSetCreate();
    FcCharSetAddChar(chars, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, chars);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const bool any = fonts != nullptr && fonts->nfont > 0;
    FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcCharSetDestroy(chars);
    FcPatternDestroy(pattern);
    return any;
}

// A toolkit context whose atlas is the renderer's growing one.
struct Atlas {
    ImGuiContext* context = ImGui::CreateContext();
    GuiFontAtlas atlas;
    GuiFonts fonts;
    Atlas() {
        fonts = atlas.load(*ImGui::GetIO().Fonts);
        ImGui::GetIO().Fonts->Build();
    }
    ~Atlas() { ImGui::DestroyContext(context); }
    std::vector<ImFont*> all() const { return {fonts.regular, fonts.small, fonts.bold, fonts.mono}; }
};

TEST(GuiGlyphs, OnlyNewCharactersAskForARebuild) {
    GuiGlyphs glyphs;
    struct Case {
        std::string_view text;
        bool new_characters;
    };
    const Case cases[] = {
        {"Speakers (Monitor) 0x1f", false},    // ASCII is always there
        {"\xC3\xA9t\xC3\xA9 \xCF\x83 \xE2\x80\xA2", false},  // Latin-1, Greek, punctuation
        {"G\xC5\x82o\xC5\x9bniki", true},     // Głośniki: ł, ś
        {"G\xC5\x82o\xC5\x9bniki", false},    // the same name again
        {"\xC5\x9b\xC5\x82", false},          // its characters in another name
        {"\xD0\x94\xD0\xB8", true},           // Ди
        {"\xF0\x9F\x98\x80", false},          // beyond U+FFFF: drawn as the replacement mark
        {"tab\tand\nnewline", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glyphs.note(c.text), c.new_characters) << c.text;
    }
    EXPECT_EQ(glyphs.noted(), (std::vector<ImWchar>{0x0142, 0x015B, 0x0414, 0x0438}));
    ASSERT_TRUE(glyphs.changed());
    const std::vector<ImWchar>& ranges = glyphs.take_ranges();
    EXPECT_FALSE(glyphs.changed());
    // The fixed ranges, then the noted characters as runs, sorted.
    const std::vector<ImWchar> tail(ranges.end() - 9, ranges.end());
    EXPECT_EQ(tail, (std::vector<ImWchar>{0x0142, 0x0142, 0x015B, 0x015B, 0x0414, 0x0414, 0x0438, 0x0438, 0}));
}

// The atlas grows with the names shown: after a refresh every font holds their glyphs,
// drawn by DejaVu or, for what DejaVu lacks, by an installed font.
TEST(GuiFontAtlas, NamesInUseJoinEveryFont) {
    Atlas a;
    const std::string latin_cyrillic = "G\xC5\x82o\xC5\x9bniki \xD0\x94\xD0\xB8\xD0\xBD\xD0\xB0\xD0\xBC\xD0\xB8\xD0\xBA"
                                       "\xD0\xB8 \xD5\x80\xD5\xA1\xD5\xB5 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    const std::string japanese = "\xE3\x82\xB9\xE3\x83\x94\xE3\x83\xBC\xE3\x82\xAB\xE3\x83\xBC";  // スピーカー
    for (ImFont* font : a.all()) {
        EXPECT_EQ(font->FindGlyphNoFallback(0x0142), nullptr) << "ł is not there before it is shown";
    }
    EXPECT_FALSE(a.atlas.refresh(*ImGui::GetIO().Fonts, a.fonts)) << "nothing new, nothing rebuilt";
    EXPECT_TRUE(a.atlas.note(latin_cyrillic + " " + japanese));
    ASSERT_TRUE(a.atlas.refresh(*ImGui::GetIO().Fonts, a.fonts));
    ASSERT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], a.fonts.regular) << "the regular font stays the default";
    for (ImFont* font : a.all()) {
        for (std::uint32_t c : code_points(latin_cyrillic)) {
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << font->GetDebugName() << " U+" << std::hex << c;
        }
    }
    if (!installed_font_has(0x30B9)) {
        GTEST_SKIP() << "no installed font has Japanese kana (scripts/install-deps installs fonts-droid-fallback)";
    }
    ASSERT_FALSE(a.atlas.fallbacks().empty());
    for (ImFont* font : a.all()) {
        for (std::uint32_t c : code_points(japanese)) {
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << font->GetDebugName() << " U+" << std::hex << c;
        }
    }
}

// A character that no installed font has, and one beyond U+FFFF, show the replacement mark
// (not "?", which would look like a real character of the name).
TEST(GuiFontAtlas, ACharacterNoFontHasShowsTheReplacementMark) {
    Atlas a;
    ASSERT_FALSE(installed_font_has(0x0378));  // unassigned in Unicode
    a.atlas.note("\xCD\xB8");                  // U+0378
    a.atlas.refresh(*ImGui::GetIO().Fonts, a.fonts);
    for (ImFont* font : a.all()) {
        ASSERT_NE(font->FallbackGlyph, nullptr);
        EXPECT_EQ(font->FallbackGlyph->Codepoint, 0xFFFDu) << font->GetDebugName();
        EXPECT_EQ(font->FindGlyph(0x0378), font->FallbackGlyph) << font->GetDebugName();
        EXPECT_EQ(font->FindGlyph(0x0378)->Visible, 1u) << font->GetDebugName();
    }
}

}  // namespace
}  // namespace corvanite
