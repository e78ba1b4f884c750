/*
 * Describes the ten numeric fields of ChromaDiskParams once, each with its JSON key and a lower
 * and upper bound. The same table drives writing a record to JSON and reading one back, and a
 * successful read is sanitized against it.
 */
#include "scene/chroma_disk/chroma_disk_params.hpp"

#include <array>

#include "settings/control_fields_json.hpp"

namespace corvanite {
namespace {

using D = ChromaDiskParams;
using controls::number_field;

constexpr auto kFields = std::to_array<controls::Field<D>>({
    number_field<D>("disk_gain", &D::disk_gain, 1.0f, 512.0f),
    number_field<D>("inner_radius", &D::inner_radius, 0.0f, 0.3f),
    number_field<D>("base_radius", &D::base_radius, 0.04f, 0.5f),
    number_field<D>("octave_blend", &D::octave_blend, 0.0f, 3.0f),
    number_field<D>("peak_narrowing", &D::peak_narrowing, 0.0f, 4.0f),
    number_field<D>("spoke_concavity", &D::spoke_concavity, 0.0f, 4.0f),
    number_field<D>("edge_softness", &D::edge_softness, 0.002f, 0.05f),
    number_field<D>("glow_strength", &D::glow_strength, 0.0f, 3.0f),
    number_field<D>("bloom_strength", &D::bloom_strength, 0.0f, 3.0f),
    number_field<D>("palette_curve", &D::palette_curve, 0.0f, 2.0f),
});
// Adding or removing a field without updating this count stops the build.
static_assert(kFields.size() == 10);

}  // namespace

std::span<const controls::Field<ChromaDiskParams>> chroma_disk_param_fields() { return kFields; }

nlohmann::json chroma_disk_params_to_json(const ChromaDiskParams& params) {
    return controls::write_record<D>(params, kFields);
}

Result<ChromaDiskParams> chroma_disk_params_from_json(const nlohmann::json& value) {
    auto params = controls::read_record<D>(value, kFields, "ChromaDiskParams");
    // Sanitizing runs only on a record that was read successfully; a failed Result is returned
    // unchanged.
    if (params) {
        controls::sanitize_numbers<D>(*params, kFields);
    }
    return params;
}

}  // namespace corvanite
