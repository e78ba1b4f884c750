#include "app/panel/control_panel_state.hpp"

#include <algorithm>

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
    for (const audio::AudioSource& source : panel.sources) {
        visit(source.label);
    }
    if (panel.selected_source) {
        visit(panel.selected_source->label);
    }
    for (const settings::PresetEntry& entry : panel.preset_entries) {
        visit(entry.name);
    }
    visit(panel.preset_name);
    for (const std::optional<std::string>* text : {&panel.preset_status, &panel.settings_warning, &panel.gpu_name}) {
        if (*text) {
            visit(**text);
        }
    }
    if (panel.pending_confirmation) {
        visit(panel.pending_confirmation->name);
        visit(panel.pending_confirmation->path.native());  // an unlisted preset shows its file's stem
    }
    visit(panel.capture_status.text);
}

}  // namespace corvanite::app
