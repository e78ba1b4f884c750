#include "scene/chroma_disk/chroma_scene.hpp"

#include <imgui.h>

namespace corvanite {

std::unique_ptr<Scene> ChromaScene::boxed() { return std::make_unique<ChromaScene>(); }

SceneRequirements ChromaScene::analysis_subscriptions() const {
    SceneRequirements requirements;
    AnalysisRequest::merge_into(requirements.requests,
                                {Retention::None, Retention::Latest, AnalysisProduct::CqtMagnitudeStereo});
    AnalysisRequest::merge_into(requirements.requests,
                                {Retention::Hops(8), Retention::Latest, AnalysisProduct::CqtOctaveFoldStereo});
    requirements.emit_cqt_during_warmup = true;
    requirements.needs_globals = false;
    return requirements;
}

void ChromaScene::settings_ui() {
    const auto fields = chroma_disk_param_fields();
    const auto slider = [&](const char* label, float ChromaDiskParams::*member) {
        for (const auto& field : fields) {
            if (field.number == member) {
                ImGui::SliderFloat(label, &(params.*member), field.min, field.max, "%.3f",
                                   ImGuiSliderFlags_AlwaysClamp);
                return;
            }
        }
    };
    using D = ChromaDiskParams;
    ImGui::TextUnformatted("Geometry");
    slider("Disk Gain", &D::disk_gain);
    slider("Inner Radius", &D::inner_radius);
    slider("Outer Base Radius", &D::base_radius);
    slider("Octave Blend", &D::octave_blend);
    slider("Peak Narrowing", &D::peak_narrowing);
    slider("Spoke Concavity", &D::spoke_concavity);
    ImGui::TextUnformatted("Color");
    slider("Palette Curve", &D::palette_curve);
    ImGui::TextWrapped("First/last octave stay pinned; curve shaping applies to the middle octaves");
    ImGui::TextUnformatted("Surface");
    slider("Edge Softness", &D::edge_softness);
    slider("Glow Strength", &D::glow_strength);
    slider("Bloom", &D::bloom_strength);
}

Result<nlohmann::json> ChromaScene::serialize_controls() const { return chroma_disk_params_to_json(params); }

Result<void> ChromaScene::deserialize_controls(const nlohmann::json& value) {
    auto read = chroma_disk_params_from_json(value);
    if (!read) {
        return std::unexpected(std::move(read.error()).context("deserialize Chroma controls"));
    }
    params = *read;
    return {};
}

}  // namespace corvanite
