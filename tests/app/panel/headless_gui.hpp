#pragma once
// A Dear ImGui context for panel tests, and a mouse that finds and clicks widgets by id.

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <optional>

#include "graphics/gui/gui_fonts.hpp"

namespace corvanite::app {

// A Dear ImGui context without a window: a display size, the default font, no ini file.
class HeadlessGui {
public:
    // With `panel_fonts` the program's own fonts are loaded, so that the layout is the one
    // the program draws.
    explicit HeadlessGui(float width = 1280.0f, float height = 720.0f, float scale = 1.0f, bool panel_fonts = false) {
        context_ = ImGui::CreateContext();
        if (panel_fonts) {
            fonts = load_gui_fonts(*ImGui::GetIO().Fonts);
        }
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DisplayFramebufferScale = ImVec2(scale, scale);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~HeadlessGui() { ImGui::DestroyContext(context_); }
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;
    template <typename F>
    void frame(F&& draw) {
        ImGui::NewFrame();
        draw();
        ImGui::Render();
    }
    static ImGuiWindow* drawn(const char* name) {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w != nullptr && w->Active ? w : nullptr;
    }

    // The id a widget labelled `label` gets directly in `window` (no pushed ids).
    static ImGuiID id_in(const char* window, const char* label) {
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        return w == nullptr ? 0 : ImHashStr(label, 0, w->ID);
    }
    // The id of a widget labelled `label` after `PushID(index)` in `window`.
    static ImGuiID indexed_id_in(const char* window, int index, const char* label) {
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        return w == nullptr ? 0 : ImHashStr(label, 0, ImHashData(&index, sizeof(index), w->ID));
    }

    // Moves the mouse over the display until the widget `id` is hovered; its point, or none
    // when no drawn widget has that id. A disabled widget is found too (`found_disabled`).
    template <typename F>
    std::optional<ImVec2> find(ImGuiID id, F&& draw) {
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        for (float x = 8.0f; x < size.x; x += 32.0f) {
            for (float y = 2.0f; y < size.y; y += 4.0f) {
                ImGui::GetIO().MousePos = ImVec2(x, y);
                frame(draw);
                if (GImGui->HoveredId == id) {
                    found_disabled = GImGui->HoveredIdDisabled;
                    return ImVec2(x, y);
                }
            }
        }
        return std::nullopt;
    }
    GuiFonts fonts;               // none unless loaded
    bool found_disabled = false;  // whether the widget `find` found last is disabled

    // A press and a release of the left button at `at`.
    template <typename F>
    void click(ImVec2 at, F&& draw) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame(draw);
        io.MouseDown[0] = true;
        frame(draw);
        io.MouseDown[0] = false;
        frame(draw);
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        frame(draw);
    }
    // Finds and clicks a widget; false when it is not there.
    template <typename F>
    bool click_id(ImGuiID id, F&& draw) {
        const auto at = find(id, draw);
        if (at) {
            click(*at, draw);
        }
        return at.has_value();
    }

private:
    ImGuiContext* context_;
};

}  // namespace corvanite::app
