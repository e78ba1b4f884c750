/*
 * Draws the strips along the window edges and, when the GUI is shown, the control panel between
 * them. draw_overlays first lets the active scene draw its own overlay. It then stacks a red
 * scene-failure banner and a frame-capture status strip from the top, each as tall as its wrapped
 * text, and their total height becomes the panel's top. The panel's returned pixel width is stored
 * in covered_width, or zero when the GUI is hidden. That width is converted back to points to
 * place the shortcut help strip along the bottom, right of the panel.
 */
#include "app/panel/overlays.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include <fmt/format.h>

#include "app/panel/control_panel.hpp"
#include "app/panel/shown_text.hpp"
#include "scene/scene_manager.hpp"

namespace corvanite::app {

namespace {

constexpr float kStripMinHeight = 20.0f;
constexpr ImGuiWindowFlags kStripFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus;

// The height a strip needs for `text` wrapped at the strip's width.
float strip_height(const char* text, float width, ImFont* font) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImFont* f = font != nullptr ? font : ImGui::GetFont();
    // Wraps inside the window padding; the floor of 1 keeps a very narrow strip from giving a zero
    // or negative wrap width.
    const float wrap = std::max(width - 2.0f * style.WindowPadding.x, 1.0f);
    const ImVec2 size = f->CalcTextSizeA(f->FontSize, FLT_MAX, wrap, text);
    // The height never drops below 20 points or the style's minimum window height.
    return std::max({size.y + 2.0f * style.WindowPadding.y, kStripMinHeight, style.WindowMinSize.y});
}

enum class Edge { Top, Bottom };

// One strip along an edge, its text wrapped, with a line on the side of the scene;
// returns its height.
float text_strip(const char* id, Edge edge, const char* text, ImVec2 pos, float width, float height, ImU32 colour,
                 ImFont* font) {
    ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);
    ImGui::Begin(id, nullptr, kStripFlags);
    if (font != nullptr) {
        ImGui::PushFont(font);
    }
    // A wrap position of 0 wraps at the window's right edge, the same width strip_height measured
    // against.
    ImGui::PushTextWrapPos(0.0f);
    // A colour of 0 keeps the style's text colour, as the shortcut strip requests.
    if (colour != 0) {
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
    }
    ImGui::TextUnformatted(text);
    if (colour != 0) {
        ImGui::PopStyleColor();
    }
    ImGui::PopTextWrapPos();
    if (font != nullptr) {
        ImGui::PopFont();
    }
    // A separator line towards the scene.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 wpos = ImGui::GetWindowPos();
    // The line sits on the bottom row of a top strip and on the top row of a bottom strip, so it
    // always faces the scene.
    const float line_y = edge == Edge::Top ? wpos.y + height - 1.0f : wpos.y;
    draw->AddLine(ImVec2(wpos.x, line_y), ImVec2(wpos.x + width, line_y), ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::End();
    return height;
}

}  // namespace

std::string scene_failure_text(const SceneNotice& notice, const std::optional<std::filesystem::path>& log_path) {
    // The log path and the error text are both bounded to the message length before formatting.
    const std::string log_sentence =
        log_path ? fmt::format("Log file: {}", Shown{log_path->native(), kShownMessageChars})
                 : std::string("No log file could be written for this run.");
    return fmt::format(
        "Scene \"{}\" stopped rendering: {}\nThe window is still responding -- press Tab and pick another scene. {}",
        notice.scene_id, Shown{notice.error, kShownMessageChars}, log_sentence);
}

void draw_overlays(OverlayInputs& in) {
    in.scenes.active_scene_mut().overlay_ui();
    const ImGuiIO& io = ImGui::GetIO();
    const float width = io.DisplaySize.x;
    float top = 0.0f;
    if (in.scene_notice) {
        const std::string text = scene_failure_text(*in.scene_notice, in.log_path);
        // top grows by each strip's height, so the status strip sits under the banner and the
        // panel sits under both.
        const float h = strip_height(text.c_str(), width, nullptr);
        top += text_strip("corvanite-status-banner", Edge::Top, text.c_str(), ImVec2(0, top), width, h, IM_COL32(255, 96, 96, 255),
                          nullptr);
    }
    if (in.status) {
        const ImU32 colour = in.status->is_error ? IM_COL32(255, 96, 96, 255) : IM_COL32(112, 224, 144, 255);
        const std::string text(ShownText(in.status->text, kShownMessageChars).view());
        const float h = strip_height(text.c_str(), width, nullptr);
        top += text_strip("corvanite-frame-capture-status", Edge::Top, text.c_str(), ImVec2(0, top), width, h, colour,
                          nullptr);
    }
    if (!in.gui_visible) {
        // covered_width reads 0 in every frame the panel is hidden.
        in.panel.covered_width = 0.0f;
        return;
    }
    const float covered = control_panel(in.scenes, in.panel, in.smoothed_fps, in.health, in.fonts, top, in.log_path);
    in.panel.covered_width = covered;
    // Divides by the same framebuffer scale the panel multiplied by; the 1e-6 floor avoids a
    // division by zero.
    const float panel_points = covered / std::max(io.DisplayFramebufferScale.x, 1e-6f);
    const float help_width = std::max(width - panel_points, 1.0f);
    const float h = strip_height(kShortcutHelp, help_width, in.fonts.small);
    text_strip("corvanite-shortcuts", Edge::Bottom, kShortcutHelp, ImVec2(panel_points, io.DisplaySize.y - h), help_width, h, 0,
               in.fonts.small);
}

}  // namespace corvanite::app
