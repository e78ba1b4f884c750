#pragma once
// The melodic current: tonal-novelty events found in the flux chroma profile of onsets that
// fire the current's trigger, linked through a learned transition memory between pitch
// classes and recorded as attack traces.

#include "scene/chroma_disk2/chroma2_controls.hpp"
#include "scene/chroma_disk2/chroma2_layer_state.hpp"
#include "scene/chroma_disk2/onset_blooms.hpp"

namespace corvanite {

// What the onset scan hands over for an item that fired the current's trigger.
struct CurrentTrigger {
    double time = 0.0;         // the item's time on the scene clock, s
    float onset_value = 0.0f;  // v
    float threshold = 0.0f;    // the current threshold
    float onset_std = 0.0f;
    const FluxChromaProfile* profile = nullptr;  // never null
    float concentration = 0.0f;
};

// Accepts or rejects the item; an accepted one updates the memory, sets `last_current_time`
// and takes a trace slot. Returns whether a trace was created.
bool run_melodic_current(const Chroma2Params& params, MelodicCurrentState& current, const CurrentTrigger& trigger);

}  // namespace corvanite
