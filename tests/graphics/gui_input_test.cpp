#include "graphics/gui/gui_input.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "support/headless_gui.hpp"

namespace corvanite {
namespace {

SDL_Event key(Uint32 type, SDL_Scancode code) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    return e;
}

SDL_Event mouse_button() {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    return e;
}

// A slider and a text field in one window; the mouse presses on one of them and stays down.
struct Panel {
    testing::HeadlessGui gui;
    float value = 0.5f;
    std::string text = "name";
    void body() {
        ImGui::SliderFloat("Slider", &value, 0.0f, 1.0f);
        char buffer[64] = {};
        text.copy(buffer, sizeof buffer - 1);
        ImGui::InputText("Field", buffer, sizeof buffer);
    }
    // Presses the left button on the widget drawn at height `y` and moves it right with the
    // button held (a drag in progress, or a click into a text field).
    void press(float y) {
        const auto draw = [this] { body(); };
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(ImGui::FindWindowByName("panel")->Pos.x + 40.0f, y);
        gui.frame(draw);
        io.MouseDown[0] = true;
        gui.frame(draw);
        io.MousePos = ImVec2(io.MousePos.x + 30.0f, y);
        gui.frame(draw);
    }
    float slider_y = 0.0f;
    float field_y = 0.0f;
};

TEST(GuiInput, KeysGoToTheGuiOnlyWhileATextFieldTakesInput) {
    struct Case {
        const char* pressed;  // the widget the mouse holds
        SDL_Event event;
        bool want_keyboard;   // what the toolkit's capture flag says
        bool consumed;
    };
    const Case cases[] = {
        {"Slider", key(SDL_KEYDOWN, SDL_SCANCODE_Q), true, false},
        {"Slider", key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE), true, false},
        {"Slider", key(SDL_KEYUP, SDL_SCANCODE_Q), true, false},
        {"Slider", mouse_button(), true, true},
        {"Field", key(SDL_KEYDOWN, SDL_SCANCODE_Q), true, true},
        {"Field", key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE), true, true},
    };
    for (const Case& c : cases) {
        Panel p;
        // Find where the two widgets are drawn.
        p.gui.frame([&] { p.body(); });
        ImGuiWindow* window = ImGui::FindWindowByName("panel");
        ASSERT_NE(window, nullptr);
        const float line = ImGui::GetFrameHeightWithSpacing();
        p.slider_y = window->DC.CursorStartPos.y + 0.5f * ImGui::GetFrameHeight();
        p.field_y = p.slider_y + line;
        p.press(std::string(c.pressed) == "Slider" ? p.slider_y : p.field_y);
        const ImGuiIO& io = ImGui::GetIO();
        EXPECT_EQ(io.WantCaptureKeyboard, c.want_keyboard) << c.pressed;
        EXPECT_EQ(gui_consumes(c.event, io), c.consumed) << c.pressed << " event " << c.event.type;
    }
}

TEST(GuiInput, NothingActiveKeepsNothing) {
    testing::HeadlessGui gui;
    gui.frame([] { ImGui::TextUnformatted("idle"); });
    const ImGuiIO& io = ImGui::GetIO();
    EXPECT_FALSE(gui_consumes(key(SDL_KEYDOWN, SDL_SCANCODE_Q), io));
    EXPECT_FALSE(gui_consumes(mouse_button(), io));
}

}  // namespace
}  // namespace corvanite
