#pragma once
// The ten controls of the Chroma scene, their defaults (member initialisers), stored ranges
// (the field table) and JSON form.
//
// The stored range holds for the controls at all times (reading clamps to it, the sliders use
// it); the shader's wider or narrower clamp is applied when the uniform block is written.
// JSON: an object of the ten fields, or an array of up to ten numbers in table order; see
// settings/control_fields.hpp for the accepted forms and texts.

#include <span>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "settings/control_fields.hpp"

namespace corvanite {

struct ChromaDiskParams {
    float disk_gain = 130.0f;
    float inner_radius = 0.265f;
    float base_radius = 0.4f;
    float octave_blend = 0.1f;
    float peak_narrowing = 3.0f;
    float spoke_concavity = 0.0f;
    float edge_softness = 0.014f;
    float glow_strength = 1.75f;
    float bloom_strength = 0.0f;
    float palette_curve = 1.5f;

    friend bool operator==(const ChromaDiskParams&, const ChromaDiskParams&) = default;
};

// The ten fields in table order with their stored ranges.
std::span<const controls::Field<ChromaDiskParams>> chroma_disk_param_fields();

// The controls as their JSON object (never holding null).
nlohmann::json chroma_disk_params_to_json(const ChromaDiskParams& params);
// Reads, sanitises (non-finite to the default) and clamps to the stored ranges; an error
// carries the JSON reader's text, no context.
Result<ChromaDiskParams> chroma_disk_params_from_json(const nlohmann::json& value);

}  // namespace corvanite
