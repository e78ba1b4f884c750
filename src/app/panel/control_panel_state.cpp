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

}  // namespace corvanite::app
