/*
 * Builds the CPU side of the Chroma scene: its analysis requests, its control panel and the JSON
 * round trip of its controls. The panel splits the ten controls into three labelled sections of
 * slider rows. Each row names a field by member pointer, and the stored field table is passed
 * along with it. Deserialising replaces the controls only when reading succeeds, so a rejected
 * document leaves the current values in place.
 */
#include "scene/chroma_disk/chroma_scene.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "scene/panel_widgets.hpp"

namespace corvanite {

std::unique_ptr<Scene> ChromaScene::boxed() { return std::make_unique<ChromaScene>(); }

SceneRequirements ChromaScene::build_requirements() {
    SceneRequirements requirements;
    // Only the latest CQT magnitude row is kept, with no history. The octave fold below keeps 8
    // hops, which is what draw waits for before it shows anything.
    AnalysisRequest::merge_into(requirements.requests,
                                {Retention::None, Retention::Latest, AnalysisProduct::CqtMagnitudeStereo});
    AnalysisRequest::merge_into(requirements.requests,
                                {Retention::Hops(8), Retention::Latest, AnalysisProduct::CqtOctaveFoldStereo});
    requirements.emit_cqt_during_warmup = true;
    requirements.needs_globals = false;
    return requirements;
}

namespace {

using Row = panel::FieldSlider<ChromaDiskParams>;
using D = ChromaDiskParams;

// Rows are grouped by section. Their order here is the order the sliders appear in, which is not
// the table order.
constexpr auto kGeometry = std::to_array<Row>({
    {"Disk Gain", &D::disk_gain},
    {"Inner Radius", &D::inner_radius},
    {"Outer Base Radius", &D::base_radius},
    {"Octave Blend", &D::octave_blend},
    {"Peak Narrowing", &D::peak_narrowing},
    {"Spoke Concavity", &D::spoke_concavity},
});
constexpr auto kColor = std::to_array<Row>({
    {"Palette Curve", &D::palette_curve},
});
constexpr auto kSurface = std::to_array<Row>({
    {"Edge Softness", &D::edge_softness},
    {"Glow Strength", &D::glow_strength},
    {"Bloom", &D::bloom_strength},
});

}  // namespace

void ChromaScene::settings_ui() {
    // One copy of the field table serves all three sections.
    const auto fields = chroma_disk_param_fields();
    panel::strong_label("Geometry");
    panel::field_sliders<ChromaDiskParams>(kGeometry, fields, params);
    panel::strong_label("Color");
    panel::field_sliders<ChromaDiskParams>(kColor, fields, params);
    panel::wrapped_label("First/last octave stay pinned; curve shaping applies to the middle octaves");
    panel::strong_label("Surface");
    panel::field_sliders<ChromaDiskParams>(kSurface, fields, params);
}

Result<nlohmann::json> ChromaScene::serialize_controls() const { return chroma_disk_params_to_json(params); }

Result<void> ChromaScene::deserialize_controls(const nlohmann::json& value) {
    auto read = chroma_disk_params_from_json(value);
    if (!read) {
        // The reader's error gets this context added, and `params` is left untouched.
        return std::unexpected(std::move(read.error()).context("deserialize Chroma controls"));
    }
    // The whole set is assigned at once, so a successful read never leaves the controls
    // half-updated.
    params = *read;
    return {};
}

}  // namespace corvanite
