#include "app/panel/control_panel_state.hpp"

#include <algorithm>

#include "app/panel/shown_text.hpp"

namespace corvanite::app {

ControlPanelState ControlPanelState::create(const std::function<std::vector<audio::AudioSource>()>& enumerate) {
    ControlPanelState state;
    state.sources = enumerate();
    if (!state.sources.empty()) {
        state.selected_source = state.sources.front();
    }
    return state;
}

void ControlPanelState::set_sources(std::vector<audio::AudioSource> fresh) {
    // A selection missing from the new list is not kept as unavailable (the lookup of the
    // capture layer would keep it): the panel moves on to the first listed source, and the
    // event loop switches the capture to it.
    std::optional<audio::AudioSource> next;
    if (selected_source) {
        const auto same = std::find_if(fresh.begin(), fresh.end(), [&](const audio::AudioSource& s) {
            return s.identity == selected_source->identity;
        });
        if (same != fresh.end()) {
            next = *same;
        }
    }
    if (!next && !fresh.empty()) {
        next = fresh.front();
    }
    selected_source = std::move(next);
    sources = std::move(fresh);
}

void for_each_shown_name(const ControlPanelState& panel, const std::function<void(std::string_view)>& visit) {
    // Only what the panel draws of each: the characters before the ellipsis of a long one.
    const auto name = [&](std::string_view text) { visit(shown_part(text, kShownNameChars)); };
    const auto message = [&](std::string_view text) { visit(shown_part(text, kShownMessageChars)); };
    for (const audio::AudioSource& source : panel.sources) {
        name(source.label);
    }
    if (panel.selected_source) {
        name(panel.selected_source->label);
    }
    for (const settings::PresetEntry& entry : panel.preset_entries) {
        name(entry.name);
    }
    name(panel.preset_name);
    for (const std::optional<std::string>* text : {&panel.preset_status, &panel.settings_warning}) {
        if (*text) {
            message(**text);
        }
    }
    if (panel.gpu_name) {
        name(*panel.gpu_name);
    }
    if (panel.pending_confirmation) {
        name(panel.pending_confirmation->name);
        message(panel.pending_confirmation->path.native());  // an unlisted preset shows its file's stem
    }
    message(panel.capture_status.text);
}

}  // namespace corvanite::app
