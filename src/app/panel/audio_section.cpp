/*
 * Draws the Audio section in a fixed order: the gain slider, the calibration block, the source
 * picker and the capture status row. Widgets only write into ControlPanelState. They either edit
 * fields such as the gain, the declared level and the selected source, or raise request flags for
 * the estimate and reset buttons, and nothing here acts on those values. The text helpers turn
 * panel state into single lines and are exposed so the same wording is available outside the
 * drawing code.
 */
#include "app/panel/audio_section.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>

#include <fmt/format.h>

#include "app/panel/panel_text.hpp"
#include "app/panel/shown_text.hpp"
#include "scene/panel_widgets.hpp"

namespace corvanite::app {

namespace {

using audio::AudioSourceKind;
using audio::CaptureStatus;

// One heading of the Source combo and the source kind gathered under it; the array order sets the
// order of the headings.
struct SourceGroup {
    const char* label;
    AudioSourceKind kind;
};
constexpr std::array<SourceGroup, 4> kSourceGroups{{
    {"System audio", AudioSourceKind::SystemAudio},
    {"Applications", AudioSourceKind::ApplicationAudio},
    {"Output devices", AudioSourceKind::OutputDevice},
    {"Input devices", AudioSourceKind::InputDevice},
}};

using G = settings::GuiSettings;
// Each slider table goes to field_sliders together with the settings field list and panel.global,
// so the slider edits the panel's global settings in place.
constexpr auto kGainSlider = std::to_array<panel::FieldSlider<G>>({
    {"Gain", &G::audio_gain, panel::SliderScale::Linear, nullptr, 0.0f, "%.2f"},
});
constexpr auto kDeclaredSlider = std::to_array<panel::FieldSlider<G>>({
    {"Declared", &G::declared_listening_level_db_spl, panel::SliderScale::Linear, nullptr, 0.0f, "%.1f dB SPL"},
});

void calibration_block(ControlPanelState& panel, const GuiFonts& fonts) {
    ImGui::TextUnformatted("Listener-estimated level");
    panel::field_sliders<G>(kDeclaredSlider, settings::kGuiSettingsFields, panel.global);
    item_hover_text(kDeclaredLevelHelp);
    // "Apply estimate" is greyed out while no usable estimate exists, and like "Reset" it only
    // raises a flag in the panel state.
    ImGui::BeginDisabled(!panel.estimate_usable);
    if (ImGui::Button("Apply estimate")) {
        panel.apply_estimate_requested = true;
    }
    ImGui::EndDisabled();
    item_hover_text(kApplyEstimateHelp);
    ImGui::SameLine();
    if (ImGui::Button("Reset")) {
        panel.reset_calibration_requested = true;
    }
    item_hover_text(kResetCalibrationHelp);
    mono_text(fonts, FrameText("{:<9} {:>6.1f} virtual dB SPL", "Anchor", panel.calibration_anchor));
    small_text(fonts, calibration_text(panel.calibration_state));
    small_text(fonts, estimate_input_text(panel));
    // Without a program level the Model row prints "--" right-aligned in six columns, the width of
    // the number, so the Anchor and Model rows stay aligned.
    if (panel.program_level) {
        mono_text(fonts, FrameText("{:<9} {:>6.1f} virtual dB SPL", "Model", *panel.program_level));
    } else {
        mono_text(fonts, FrameText("{:<9} {:>6}", "Model", "--"));
    }
}

void source_combo(ControlPanelState& panel, const GuiFonts& fonts) {
    ImGui::TextUnformatted("Source");
    ImGui::SetNextItemWidth(-FLT_MIN);
    const FrameText closed = source_combo_text(panel);
    if (!begin_name_combo("##audio_source", closed)) {
        return;
    }
    // The pick is applied only after EndCombo, so selected_source does not change while later rows
    // are still compared against it.
    std::optional<std::size_t> picked;
    for (const SourceGroup& group : kSourceGroups) {
        // A heading is drawn only for a kind with at least one listed source, so empty groups
        // vanish from the combo.
        const bool listed = std::any_of(panel.sources.begin(), panel.sources.end(),
                                        [&](const audio::AudioSource& s) { return s.kind == group.kind; });
        if (!listed) {
            continue;
        }
        strong_text(fonts, group.label);
        ImGui::Indent();
        for (std::size_t i = 0; i < panel.sources.size(); ++i) {
            const audio::AudioSource& source = panel.sources[i];
            if (source.kind != group.kind) {
                continue;
            }
            const bool selected = panel.selected_source && panel.selected_source->identity == source.identity;
            // The index as ID keeps rows with identical labels apart.
            ImGui::PushID(static_cast<int>(i));
            if (name_selectable(source.label, selected)) {
                picked = i;
            }
            ImGui::PopID();
        }
        ImGui::Unindent();
    }
    ImGui::EndCombo();
    if (picked) {
        panel.selected_source = panel.sources[*picked];
    }
}

void capture_status_row(const CaptureStatus& status, const GuiFonts& fonts) {
    // Starting keeps the disabled text colour; each other kind sets its own colour and hover text.
    ImVec4 colour = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    const ShownText reason(status.text, kShownMessageChars);  // why the capture failed
    std::string_view hover;
    switch (status.kind) {
        case CaptureStatus::Kind::Starting: hover = "Corvanite is waiting for the first Core Audio callbacks."; break;
        case CaptureStatus::Kind::Active:
            colour = ImGui::ColorConvertU32ToFloat4(IM_COL32(96, 208, 128, 255));
            hover = "The selected capture stream is running.";
            break;
        case CaptureStatus::Kind::Reconnecting:
            colour = ImGui::ColorConvertU32ToFloat4(IM_COL32(255, 196, 64, 255));
            hover = "The selected source is being rediscovered and Corvanite will retry it automatically.";
            break;
        case CaptureStatus::Kind::Failed:
            colour = ImGui::ColorConvertU32ToFloat4(IM_COL32(255, 112, 112, 255));
            hover = reason;
            break;
    }
    ImGui::TextColored(colour, "%s", audio::capture_status_label(status));
    item_hover_text(hover);
    // Only a failure also shows its bounded reason as a visible line; the other kinds explain
    // themselves on hover alone.
    if (status.kind == CaptureStatus::Kind::Failed) {
        small_text(fonts, reason);
    }
}

}  // namespace

std::string_view calibration_text(CalibrationState state) {
    switch (state) {
        case CalibrationState::Default: return "Calibration: default";
        case CalibrationState::Applied: return "Calibration: listener estimate";
        case CalibrationState::StaleGainChanged: return "Calibration: stale (analysis gain changed)";
        case CalibrationState::StaleDeviceChanged: return "Calibration: stale (capture device changed)";
        case CalibrationState::StaleStreamChanged: return "Calibration: stale (capture stream changed)";
    }
    // Reached only for a byte value outside the named states, which gets the default wording.
    return "Calibration: default";
}

FrameText<> estimate_input_text(const ControlPanelState& panel) {
    switch (panel.estimate_input_state) {
        case ProgramLevelStatus::NoSignal: return FrameText("Input: waiting for usable audio");
        case ProgramLevelStatus::Warming:
            // Counts down from 3 s and is clamped at zero: with 1.2 s settled it reads "1.8 s
            // remaining", with 3.4 s it reads "0.0 s remaining".
            return FrameText("Input: settling ({:.1f} s remaining)", std::max(3.0f - panel.estimate_settle_seconds, 0.0f));
        case ProgramLevelStatus::Ready:
            // The error is shown only when a result exists and holds an error; no result at all,
            // or a value, both read "ready".
            if (panel.estimate_result && !panel.estimate_result->has_value()) {
                return FrameText("Input: estimate unavailable ({})", panel.estimate_result->error().message());
            }
            return FrameText("Input: ready");
        case ProgramLevelStatus::Empty:
        // Empty and Count share the final "no fresh capture" line with any value outside the enum.
        case ProgramLevelStatus::Count: break;
    }
    return FrameText("Input: no fresh capture");
}

FrameText<> source_combo_text(const ControlPanelState& panel) {
    if (!panel.selected_source) {
        return FrameText("No audio sources");
    }
    const Shown label{panel.selected_source->label, kShownNameChars};
    // An unavailable selection keeps its bounded label and gains a suffix, such as "Mic
    // (unavailable)".
    if (panel.selected_source->available) {
        return FrameText("{}", label);
    }
    return FrameText("{} (unavailable)", label);
}

void audio_section(ControlPanelState& panel, const GuiFonts& fonts) {
    panel::field_sliders<G>(kGainSlider, settings::kGuiSettingsFields, panel.global);
    ImGui::Separator();
    calibration_block(panel, fonts);
    ImGui::Separator();
    source_combo(panel, fonts);
    capture_status_row(panel.capture_status, fonts);
}

}  // namespace corvanite::app
