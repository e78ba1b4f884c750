/*
 * Draws the Presets section and turns its buttons into settings requests held in
 * ControlPanelState. A Load, or a Save under a new name, goes straight to pending_request through
 * queue. A Replace, a Delete or a Reset goes first to pending_confirmation, which
 * reset_or_confirmation shows as a question with Confirm and Cancel. Confirm moves the request on
 * to pending_request. Everything is redrawn every frame, so only these state fields carry a choice
 * from one frame to the next.
 */
#include "app/panel/presets_section.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include <fmt/format.h>

#include "app/panel/panel_text.hpp"
#include "app/panel/shown_text.hpp"
#include "settings/presets.hpp"

namespace corvanite::app {

namespace {

using settings::SettingsRequest;

// Width kept free for the Save/Replace button beside the name field; it is also the field's
// minimum width.
constexpr float kSaveButtonRoom = 72.0f;  // points

// The name field edits the std::string itself and never holds more than 64 characters,
// typed or pasted.
int name_field_callback(ImGuiInputTextCallbackData* data) {
    auto* text = static_cast<std::string*>(data->UserData);
    // The toolkit asks for more room than the buffer has; growing the string and handing back its
    // data pointer is needed because the old buffer may have been freed.
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit) {
        const std::size_t keep = utf8_prefix_size(
            std::string_view(data->Buf, static_cast<std::size_t>(data->BufTextLen)), settings::kPresetNameMaxChars);
        if (keep < static_cast<std::size_t>(data->BufTextLen)) {
            data->DeleteChars(static_cast<int>(keep), data->BufTextLen - static_cast<int>(keep));
        }
    }
    return 0;
}

bool name_field(std::string& text) {
    // The size passed counts the terminating null that std::string keeps just past its capacity;
    // the resize callback grows the string as the text grows.
    return ImGui::InputTextWithHint("##preset_name", "Preset name", text.data(), text.capacity() + 1,
                                    ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackEdit,
                                    name_field_callback, &text);
}

// A selection may name a path no longer in the list; such a selection keeps Load and Delete
// disabled.
bool is_listed(const ControlPanelState& panel, const std::filesystem::path& path) {
    return std::any_of(panel.preset_entries.begin(), panel.preset_entries.end(),
                       [&](const settings::PresetEntry& e) { return e.path == path; });
}

void queue(ControlPanelState& panel, SettingsRequest request) {
    // Overwrites any earlier request not yet run, and drops a waiting confirmation, so only one
    // request is ever pending.
    panel.pending_request = std::move(request);
    panel.pending_confirmation.reset();
    panel.preset_status.reset();
}

void preset_picker(ControlPanelState& panel) {
    ImGui::SetNextItemWidth(-FLT_MIN);
    const std::string closed = panel.selected_preset
                                   ? settings::find_preset(panel.preset_entries, *panel.selected_preset)
                                   : std::string("Select a preset");
    if (begin_name_combo("##tuning_preset", ShownText(closed, kShownNameChars))) {
        for (std::size_t i = 0; i < panel.preset_entries.size(); ++i) {
            const settings::PresetEntry& entry = panel.preset_entries[i];
            // The row index opens an id scope, so each row's "##name" id stays distinct even when
            // two names are the same.
            ImGui::PushID(static_cast<int>(i));
            if (name_selectable(entry.name, panel.selected_preset == entry.path)) {
                panel.selected_preset = entry.path;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    const bool usable = panel.selected_preset && is_listed(panel, *panel.selected_preset);
    ImGui::BeginDisabled(!usable);
    const bool load = ImGui::Button("Load");
    item_hover_text(
        "Replace all current tuning with this preset: global controls, every scene's controls, and the active scene.");
    ImGui::SameLine();
    const bool remove = ImGui::Button("Delete");
    ImGui::EndDisabled();
    // Load is queued at once; Delete only asks first, through pending_confirmation.
    if (usable && load) {
        queue(panel, SettingsRequest::load(*panel.selected_preset));
    } else if (usable && remove) {
        panel.pending_confirmation = SettingsRequest::remove(*panel.selected_preset);
    }
}

void save_row(ControlPanelState& panel) {
    // The field gets the available width minus the button room, but never less than 72 points: 300
    // available gives 228, and 100 available gives 72.
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - kSaveButtonRoom, kSaveButtonRoom));
    name_field(panel.preset_name);
    ImGui::SameLine();
    // Surrounding white space is dropped before matching or saving, so " Mix " and "Mix" name the
    // same preset.
    const std::string trimmed(settings::trim_white_space(panel.preset_name));
    // The match ignores case, so typing "mix" offers to replace an existing "Mix" instead of
    // saving a second preset.
    const bool replaces = settings::find_preset_ignoring_case(panel.preset_entries, trimmed) != nullptr;
    ImGui::BeginDisabled(trimmed.empty());
    const bool clicked = ImGui::Button(replaces ? "Replace" : "Save");
    ImGui::EndDisabled();
    item_hover_text(replaces ? "Overwrite the preset of this name with the current tuning."
                             : "Save the current global tuning, every scene's controls, and the active scene under "
                               "this name.");
    if (!clicked || trimmed.empty()) {
        return;
    }
    if (replaces) {
        // An overwrite waits for confirmation and carries true; a new name is queued with false.
        panel.pending_confirmation = SettingsRequest::save(trimmed, true);
    } else {
        queue(panel, SettingsRequest::save(trimmed, false));
    }
}

void reset_or_confirmation(ControlPanelState& panel) {
    // The Reset button shows only while nothing waits; a waiting confirmation takes its place with
    // its question and buttons.
    if (!panel.pending_confirmation) {
        if (ImGui::Button("Reset everything")) {
            panel.pending_confirmation = SettingsRequest::reset();
        }
        item_hover_text(kResetEverythingHelp);
        return;
    }
    const std::string question = confirmation_question(panel, *panel.pending_confirmation);
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 196, 64, 255));
    ImGui::TextWrapped("%s", question.c_str());
    ImGui::PopStyleColor();
    if (ImGui::Button("Confirm")) {
        // Confirm performs the same three steps as queue, with the waiting request as the one
        // queued.
        panel.pending_request = std::move(*panel.pending_confirmation);
        panel.pending_confirmation.reset();
        panel.preset_status.reset();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) {
        // Cancel drops only the confirmation; an already queued request and the status line are
        // left as they are.
        panel.pending_confirmation.reset();
    }
}

}  // namespace

std::string confirmation_question(const ControlPanelState& panel, const SettingsRequest& request) {
    switch (request.kind) {
        case SettingsRequest::Kind::Reset: return "Reset every control to its default and discard the saved settings?";
        case SettingsRequest::Kind::SavePreset:
            return fmt::format("Replace preset `{}` with the current tuning?", Shown{request.name});
        case SettingsRequest::Kind::DeletePreset:
            return fmt::format("Delete preset `{}`?", Shown{settings::find_preset(panel.preset_entries, request.path)});
        // A load has no confirmation, so this case falls through to the load question after the
        // switch.
        case SettingsRequest::Kind::LoadPreset: break;  // loads never wait for a confirmation
    }
    return fmt::format("Load preset `{}`?", Shown{settings::find_preset(panel.preset_entries, request.path)});
}

void presets_section(ControlPanelState& panel, const GuiFonts& fonts) {
    // When persistence is unavailable, the section shows only the note; no picker, save row or
    // reset is drawn.
    if (!panel.persistence_available) {
        small_text(fonts, kPresetsUnavailableNote);
        return;
    }
    if (!panel.preset_entries.empty()) {
        preset_picker(panel);
    } else {
        small_text(fonts, "No presets saved yet.");
    }
    ImGui::Separator();
    save_row(panel);
    ImGui::Separator();
    reset_or_confirmation(panel);
    if (panel.preset_status) {
        // The outcome line may hold names and paths, so it is bounded like a message.
        small_text(fonts, ShownText(*panel.preset_status, kShownMessageChars));
    }
}

}  // namespace corvanite::app
