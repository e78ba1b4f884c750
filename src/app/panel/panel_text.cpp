#include "app/panel/panel_text.hpp"

#include <imgui.h>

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
    bool pushed_;
};

}  // namespace

void mono_text(const GuiFonts& fonts, std::string_view text) {
    FontScope font(fonts.mono);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void small_text(const GuiFonts& fonts, std::string_view text) {
    FontScope font(fonts.small);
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
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

}  // namespace corvanite::app
