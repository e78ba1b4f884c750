#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "app/panel/headless_gui.hpp"
#include "app/panel/panel_text.hpp"

namespace corvanite::app {
namespace {

// Vertices a widget adds to its window's draw list in one frame (the mouse far away, so
// nothing is hovered).
int vertices_of(HeadlessGui& gui, const std::function<void()>& widget) {
    int added = 0;
    ImGui::GetIO().MousePos = ImVec2(-1000.0f, -1000.0f);
    gui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(420, 200), ImGuiCond_Always);
        ImGui::Begin("names", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const int before = draw->VtxBuffer.Size;
        widget();
        added = draw->VtxBuffer.Size - before;
        ImGui::End();
    });
    return added;
}

// Every name is drawn whole: each visible character is one glyph quad of four vertices,
// however many "#" it holds. The toolkit's own labels would stop at the first "##".
TEST(NameText, EveryCharacterOfANameIsDrawn) {
    HeadlessGui gui(420.0f, 720.0f, 1.0f, true);
    struct Case {
        std::string_view name;
        int visible;  // characters that are not blanks
    };
    const Case cases[] = {{"Mix ## B", 6}, {"##", 2}, {"A###B", 5}, {"Late Night", 9}, {"Noc \xC5\x82" "agodny", 10}};
    struct Widget {
        const char* what;
        std::function<void(std::string_view)> draw;
    };
    const Widget widgets[] = {
        {"selectable row", [](std::string_view name) { name_selectable(name, false); }},
        {"combo face",
         [](std::string_view name) {
             if (begin_name_combo("##names", name)) {
                 ImGui::EndCombo();
             }
         }},
    };
    for (const Widget& w : widgets) {
        const int empty = vertices_of(gui, [&] { w.draw(""); });
        for (const Case& c : cases) {
            EXPECT_EQ(vertices_of(gui, [&] { w.draw(c.name); }) - empty, 4 * c.visible) << w.what << ": " << c.name;
        }
    }
}

}  // namespace
}  // namespace corvanite::app
