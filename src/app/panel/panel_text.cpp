/*
 * Draws the panel's text rows and name widgets with Dear ImGui. Each text style pushes its font
 * for a single call through FontScope, which pops it when the scope ends and does nothing for a
 * null font. The two name widgets let the toolkit lay out and hit-test an item that has no visible
 * label. They then draw the bounded name themselves inside that item's rectangle, so a name never
 * becomes part of a widget id.
 */
#include "app/panel/panel_text.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/panel/shown_text.hpp"

namespace corvanite::app {

namespace {

class FontScope {
public:
    explicit FontScope(ImFont* font) : pushed_(font != nullptr) {
        if (pushed_) {
            ImGui::PushFont(font);
        }
    }
    ~FontScope() {
        if (pushed_) {
            ImGui::PopFont();
        }
    }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

private:
    // Records whether a push happened, so the destructor pops only what this scope pushed and
    // ImGui's font stack stays balanced.
    bool pushed_;
};

}  // namespace

void mono_text(const GuiFonts& fonts, std::string_view text) {
    FontScope font(fonts.mono);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void small_text(const GuiFonts& fonts, std::string_view text) {
    FontScope font(fonts.small);
    // A wrap position of 0 wraps at the right edge of the window's content region.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
}

void strong_text(const GuiFonts& fonts, std::string_view text) {
    FontScope font(fonts.bold);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void item_hover_text(std::string_view text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        // Tooltips wrap at 35 font heights, for example 455 pixels with a 13-pixel font.
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

bool name_selectable(std::string_view name, bool selected) {
    const ShownText shown(name, kShownNameChars);
    const char* begin = shown.view().data();
    const char* end = begin + shown.view().size();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Read before Selectable moves the cursor: the point on the row's text baseline where a label
    // would start.
    const ImVec2 text_at(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    // Measured without hiding text after "##", so a name such as "Mix ## B" is sized and drawn
    // whole.
    const ImVec2 text_size = ImGui::CalcTextSize(begin, end, false);
    // The row lays out as wide as the name (so a list grows to fit it) and takes clicks
    // across the whole width; the toolkit draws no label, the name is drawn as text.
    const bool clicked =
        ImGui::Selectable("##name", selected, ImGuiSelectableFlags_SpanAvailWidth, ImVec2(text_size.x, 0.0f));
    // Rows scrolled out of view draw nothing; the text is clipped to the item's rectangle.
    if (ImGui::IsItemVisible()) {
        ImGui::RenderTextClippedEx(window->DrawList, text_at, ImGui::GetItemRectMax(), begin, end, &text_size,
                                   ImVec2(0.0f, 0.0f), nullptr);
    }
    return clicked;
}

bool begin_name_combo(const char* id, std::string_view shown) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::CalcItemWidth();
    // Read before BeginCombo, which may change the window state; while items are skipped
    // (collapsed or clipped window), no preview is drawn.
    const bool visible = !ImGui::GetCurrentWindow()->SkipItems;
    // With a null preview the toolkit draws only the frame and the arrow; the name is drawn below.
    const bool open = ImGui::BeginCombo(id, nullptr);
    if (visible) {
        // Where the toolkit puts its own preview: inside the frame padding, left of the arrow.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float height = ImGui::GetFrameHeight();
        const ImVec2 min(at.x + style.FramePadding.x, at.y + style.FramePadding.y);
        // The arrow takes a frame-height square on the right. Clamping at at.x gives an empty
        // rectangle, not an inverted one, when the frame is narrower than the arrow.
        const ImVec2 max(std::max(at.x, at.x + width - height), at.y + height);
        ImGui::RenderTextClippedEx(draw, min, max, shown.data(), shown.data() + shown.size(), nullptr,
                                   ImVec2(0.0f, 0.0f), nullptr);
    }
    return open;
}

}  // namespace corvanite::app
