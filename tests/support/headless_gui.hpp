#pragma once
// Dear ImGui without a window: a context with a display size and a built font atlas (the
// renderer's own fonts), frames drawn into one tall window, and the mouse and
// keyboard driven by tests through the panels' item log.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/gui/gui_fonts.hpp"
#include "scene/panel_widgets.hpp"

namespace corvanite::testing {

// The code points of a UTF-8 text.
inline std::vector<std::uint32_t> code_points(std::string_view text) {
    std::vector<std::uint32_t> out;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        out.push_back(c);
        p += n > 0 ? n : 1;
    }
    return out;
}

class HeadlessGui {
public:
    HeadlessGui() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1400.0f, 9000.0f);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        io.KeyMap[ImGuiKey_Enter] = kEnterKey;
        fonts = load_gui_fonts(*io.Fonts);
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        panel::set_item_log(&log);
    }
    ~HeadlessGui() {
        panel::set_item_log(nullptr);
        ImGui::DestroyContext(context_);
    }
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;

    // One GUI frame with `body` inside a window covering the display; the log holds what
    // this frame drew.
    void frame(const std::function<void()>& body) {
        log.items.clear();
        log.texts.clear();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoSavedSettings);
        body();
        ImGui::End();
        ImGui::Render();
    }

    const panel::ItemRecord& item(std::string_view label) const {
        const panel::ItemRecord* record = log.find(label);
        if (record == nullptr) {
            throw std::runtime_error("no item " + std::string(label));
        }
        return *record;
    }

    // Presses and releases the left button at (x, y) over three frames.
    void click_at(float x, float y, const std::function<void()>& body) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        frame(body);
        io.MouseDown[0] = true;
        frame(body);
        io.MouseDown[0] = false;
        frame(body);
        // Let the double-click time pass, so the next click is a click of its own.
        for (int i = 0; i < 30; ++i) {
            frame(body);
        }
    }

    // Clicks an item near its left edge (sliders take the click where it lands). Pop-ups
    // settle their position in their second frame, so two frames pass before the lookup.
    void click(std::string_view label, const std::function<void()>& body) {
        frame(body);
        frame(body);
        const panel::ItemRecord r = item(label);
        click_at(r.min_x + 6.0f, (r.min_y + r.max_y) * 0.5f, body);
    }

    // Presses on the item, moves to `to_x` with the button down, releases there.
    void drag(std::string_view label, float to_x, const std::function<void()>& body) {
        frame(body);
        const panel::ItemRecord r = item(label);
        const float y = (r.min_y + r.max_y) * 0.5f;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(r.min_x + 6.0f, y);
        frame(body);
        io.MouseDown[0] = true;
        frame(body);
        io.MousePos = ImVec2(to_x, y);
        frame(body);
        frame(body);
        io.MouseDown[0] = false;
        frame(body);
        io.MousePos = ImVec2(-100.0f, -100.0f);
        frame(body);
    }

    // Ctrl+click on the slider, type `text`, press Enter.
    void type_into(std::string_view label, std::string_view text, const std::function<void()>& body) {
        frame(body);
        const panel::ItemRecord r = item(label);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(r.min_x + 6.0f, (r.min_y + r.max_y) * 0.5f);
        frame(body);
        io.KeyCtrl = true;
        io.MouseDown[0] = true;
        frame(body);
        io.MouseDown[0] = false;
        frame(body);
        io.KeyCtrl = false;
        for (char c : text) {
            io.AddInputCharacter(static_cast<unsigned int>(c));
            frame(body);
        }
        io.KeysDown[kEnterKey] = true;
        frame(body);
        io.KeysDown[kEnterKey] = false;
        io.MousePos = ImVec2(-100.0f, -100.0f);
        frame(body);
    }

    bool shows(std::string_view text) const {
        for (const auto& t : log.texts) {
            if (t == text) {
                return true;
            }
        }
        return false;
    }

    GuiFonts fonts;
    panel::ItemLog log;

private:
    static constexpr int kEnterKey = 13;
    ImGuiContext* context_ = nullptr;
};

}  // namespace corvanite::testing
