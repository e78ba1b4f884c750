// The renderer's fonts grow with the names it is about to show: the atlas is built again
// before the next GUI frame and its texture made again on the GPU.

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/graphics_harness.hpp"
#include "support/headless_gui.hpp"

namespace corvanite {
namespace {

using testing::GraphicsHarness;

// Whether the GUI's font texture on the GPU holds exactly the atlas's pixels.
bool font_texture_matches_atlas() {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    const auto id = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(atlas.TexID));
    if (id == 0 || glIsTexture(id) == GL_FALSE) {
        return false;
    }
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    GLint previous = 0, pack = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    glBindTexture(GL_TEXTURE_2D, id);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<unsigned char> gpu(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, gpu.data());
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return w == width && h == height && std::equal(gpu.begin(), gpu.end(), pixels);
}

TEST(GuiFontAtlas, ANameWithNewCharactersJoinsTheFontsBeforeTheNextFrame) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display";
    }
    GraphicsHarness h(64, 40);
    ASSERT_TRUE(h.graphics);
    ASSERT_TRUE(h.render().has_value());
    const std::string name = "G\xC5\x82o\xC5\x9bniki \xD0\x94\xD0\xB8\xD0\xBD\xD0\xB0\xD0\xBC\xD0\xB8\xD0\xBA\xD0\xB8";
    ImFont* before = h.graphics->fonts().regular;
    ASSERT_EQ(before->FindGlyphNoFallback(0x0142), nullptr);
    EXPECT_TRUE(font_texture_matches_atlas());

    h.graphics->note_gui_text(name);
    ASSERT_TRUE(h.render().has_value());
    const GuiFonts fonts = h.graphics->fonts();
    for (ImFont* font : {fonts.regular, fonts.small, fonts.bold, fonts.mono}) {
        for (std::uint32_t c : testing::code_points(name)) {
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << std::hex << c;
        }
    }
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], fonts.regular);
    EXPECT_TRUE(font_texture_matches_atlas()) << "the GPU copy follows the atlas";

    // The same name again changes nothing.
    h.graphics->note_gui_text(name);
    ASSERT_TRUE(h.render().has_value());
    EXPECT_EQ(h.graphics->fonts().regular, fonts.regular);
}

}  // namespace
}  // namespace corvanite
