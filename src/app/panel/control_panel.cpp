/*
 * Lays out the left-hand control panel in each GUI frame and reports how wide it ended up.
 * control_panel pins a window at the left edge below the overlay strips, fixes its height to the
 * rest of the display, and lets the user drag only its width. It draws header rows for the title,
 * GPU, log file and settings warning, then the health summary and the scene picker. Collapsible
 * sections follow for the scene's own settings UI and for the audio, post-process and presets
 * sections. Scene changes go through select_scene; everything else is written into
 * ControlPanelState.
 */
#include "app/panel/control_panel.hpp"

#include <imgui.h>

#include <array>
#include <cfloat>
#include <string>


#include "app/panel/analysis_health_view.hpp"
#include "app/panel/audio_section.hpp"
#include "app/panel/health_format.hpp"
#include "app/panel/panel_text.hpp"
#include "app/panel/presets_section.hpp"
#include "app/panel/shown_text.hpp"
#include "app/scene_selection.hpp"
#include "core/frame_text.hpp"
#include "core/version.hpp"
#include "diagnostics/logger.hpp"
#include "platform/file_manager.hpp"
#include "scene/panel_widgets.hpp"
#include "scene/scene_manager.hpp"

namespace corvanite::app {

namespace {

using G = settings::GuiSettings;
using panel::SliderScale;
constexpr auto kPhosphorSliders = std::to_array<panel::FieldSlider<G>>({
    {"Phosphor", &G::screen_phosphor_strength, SliderScale::Linear, nullptr, 0.0f, "%.2f"},
    {"Decay ms", &G::screen_phosphor_decay_ms, SliderScale::Logarithmic, nullptr, 0.0f, "%.0f"},
    {"Bloom", &G::screen_phosphor_bloom, SliderScale::Linear, nullptr, 0.0f, "%.2f"},
    {"Bleed", &G::screen_phosphor_bleed, SliderScale::Linear, nullptr, 0.0f, "%.2f"},
});

void scene_picker(SceneManager& scenes) {
    std::optional<std::size_t> picked;
    // Scenes sit on one line through SameLine, each selectable sized to its own text width.
    for (std::size_t i = 0; i < scenes.scenes.size(); ++i) {
        const FrameText name("{}", scenes.scenes[i]->display_name());
        if (i > 0) {
            ImGui::SameLine();
        }
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(name.c_str(), i == scenes.active, 0, ImVec2(ImGui::CalcTextSize(name.c_str()).x, 0))) {
            picked = i;
        }
        ImGui::PopID();
    }
    // Applied after the loop through select_scene with the picked scene's id, so the active index
    // does not change while later rows still compare against it.
    if (picked) {
        select_scene(scenes, scenes.scenes[*picked]->id());
    }
}

}  // namespace

void log_file_row(const std::filesystem::path& path, const GuiFonts& fonts) {
    // The path's own text and its last component (the whole path when it has none), as
    // shown; the menu copies the whole path.
    const std::string& whole = path.native();
    // Splits at the last '/': "a/b/run.log" shows "run.log", while "a/b/" (nothing after the
    // slash) or a path with no slash shows the whole text.
    const std::size_t slash = whole.rfind('/');
    const bool has_name = slash != std::string::npos && slash + 1 < whole.size();
    const FrameText name("{}", Shown{has_name ? std::string_view(whole).substr(slash + 1) : whole});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, ImGui::GetStyle().ItemSpacing.y));
    mono_text(fonts, FrameText("{:<9} ", "Log"));
    ImGui::SameLine();
    // The mono font is pushed only when it exists and popped under the same check, so push and pop
    // stay paired.
    if (fonts.mono != nullptr) {
        ImGui::PushFont(fonts.mono);
    }
    const bool clicked = ImGui::Selectable(name.c_str(), false, 0, ImVec2(ImGui::CalcTextSize(name.c_str()).x, 0));
    if (fonts.mono != nullptr) {
        ImGui::PopFont();
    }
    ImGui::PopStyleVar();
    // The hover check, the click handling and the context menu all refer to the selectable, the
    // last item submitted.
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        mono_text(fonts, ShownText(whole, kShownMessageChars));
        ImGui::TextUnformatted(
            "Click to show it in the file manager, right-click to copy the path. Send this file with a bug report; it "
            "holds the last two runs.");
        ImGui::EndTooltip();
    }
    if (clicked) {
        // A failure to open the file manager is only logged as a warning; the panel itself shows
        // nothing.
        if (auto opened = platform::reveal_log_in_file_manager(path); !opened) {
            diagnostics::logger("corvanite::diagnostics")
                .warn("Could not open a file manager for {}: {}", path.string(), opened.error());
        }
    }
    if (ImGui::BeginPopupContextItem("log-file-menu")) {
        if (ImGui::Button("Copy path")) {
            ImGui::SetClipboardText(whole.c_str());
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

void post_process_section(ControlPanelState& panel, bool scene_uses_post_processing, const GuiFonts& fonts) {
    settings::GuiSettings& global = panel.global;
    // The checkbox edits a local copy, which is written back only when the checkbox reports a
    // change.
    bool enabled = global.screen_phosphor_enabled;
    if (ImGui::Checkbox("Phosphor post-process", &enabled)) {
        global.screen_phosphor_enabled = enabled;
    }
    // The note only informs: the checkbox and the sliders stay editable even when the scene opts
    // out.
    if (!scene_uses_post_processing) {
        small_text(fonts, "(inactive: this scene opts out of post-processing)");
    }
    // The "phosphor" ID scope keeps these slider IDs apart from same-labelled widgets elsewhere in
    // the panel.
    ImGui::PushID("phosphor");
    ImGui::BeginDisabled(!global.screen_phosphor_enabled);
    panel::field_sliders<settings::GuiSettings>(kPhosphorSliders, settings::kGuiSettingsFields, global);
    ImGui::EndDisabled();
    ImGui::PopID();
}

float control_panel(SceneManager& scenes, ControlPanelState& panel, float smoothed_fps,
                    const AnalysisHealthSnapshot& health, const GuiFonts& fonts, float top,
                    const std::optional<std::filesystem::path>& log_path) {
    const ImGuiIO& io = ImGui::GetIO();
    // Clamped to at least 1, so a top offset at or past the display bottom still yields a positive
    // height.
    const float height = std::max(io.DisplaySize.y - top, 1.0f);
    ImGui::SetNextWindowPos(ImVec2(0.0f, top), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(kPanelDefaultWidth, height), ImGuiCond_FirstUseEver);
    // The user drags the right edge; the height always follows the window.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kPanelMinWidth, height), ImVec2(FLT_MAX, height));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("configuration", nullptr, flags);
    const float width_points = ImGui::GetWindowWidth();
    // Widgets take what the label beside them leaves: room for a label of about eighteen
    // characters (the toolkit's own default of two thirds of the panel for the widget cut
    // most labels short at the default width); a wider panel widens the widgets.
    const float label_room = std::min(kLabelRoomEm * ImGui::GetFontSize(), 0.55f * ImGui::GetContentRegionAvail().x);
    // A negative item width makes each widget stretch to the right edge, minus label_room.
    ImGui::PushItemWidth(-label_room);

    mono_text(fonts, FrameText("{:<9} {}", kProgramTitle, kProgramVersion));
    mono_text(fonts, FrameText("{:<9} {}", "GPU",
                               Shown{panel.gpu_name ? std::string_view(*panel.gpu_name) : std::string_view("(starting)")}));
    if (log_path) {
        log_file_row(*log_path, fonts);
    }
    if (panel.settings_warning) {
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 196, 64, 255));
        const ShownText warning(*panel.settings_warning, kShownMessageChars);
        // Printed through "%.*s" with an explicit length, so the warning's characters are never
        // read as format directives and the bounded view needs no terminator.
        ImGui::TextWrapped("%.*s", static_cast<int>(warning.view().size()), warning.view().data());
        ImGui::PopStyleColor();
        if (ImGui::IsItemHovered()) {
            ImGui::SetTooltip(
                "Corvanite continued with safe defaults. The log above contains the underlying filesystem or format "
                "error.");
        }
    }
    ImGui::Separator();
    mono_text(fonts, FrameText("{:<9} {:>5.0f} FPS", "Render", smoothed_fps));
    mono_text(fonts, FrameText("{:<9} {:>5.0f} Hz  age {:>6}", "Analysis", health.publish_rate,
                               format_duration(health.last_publish_age)));
    mono_text(fonts, FrameText("{:<9} {:>7}/s", "Overrun", format_rate(health.overrun_rate)));
    mono_text(fonts, FrameText("{:<9} {:>7}/s", "Backlog", format_rate(health.backlog_rate)));
    if (ImGui::CollapsingHeader("Analysis Details")) {
        analysis_health_view(health, fonts);
    }

    ImGui::Separator();
    ImGui::TextUnformatted("Scene");
    scene_picker(scenes);
    ImGui::Separator();

    Scene& scene = scenes.active_scene_mut();
    const FrameText settings_title("{} Settings", scene.display_name());
    if (ImGui::CollapsingHeader(settings_title.c_str())) {
        const std::string_view id = scene.id();
        // The scene's id scopes its settings widgets, so widgets of different scenes never share
        // IDs.
        ImGui::PushID(id.data(), id.data() + id.size());
        scene.settings_ui();
        ImGui::PopID();
    }
    if (ImGui::CollapsingHeader("Audio")) {
        audio_section(panel, fonts);
    }
    if (ImGui::CollapsingHeader("Post")) {
        post_process_section(panel, scenes.active_scene().uses_post_processing(), fonts);
    }
    if (ImGui::CollapsingHeader("Presets")) {
        presets_section(panel, fonts);
    }
    ImGui::Separator();
    ImGui::TextUnformatted("Press Tab to toggle GUI");
    // Pairs with the PushItemWidth above and must come before End.
    ImGui::PopItemWidth();
    ImGui::End();
    // Converts points to physical pixels: a 280-point panel on a 2x framebuffer returns 560.
    return width_points * io.DisplayFramebufferScale.x;
}

}  // namespace corvanite::app
