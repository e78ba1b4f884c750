#pragma once
// A scene that draws nothing and asks for nothing, named by its id: the base of the fakes
// that tests of the manager, the application and the settings requests build their own
// duties on.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "scene/scene.hpp"

namespace corvanite::testing {

class InertScene : public Scene {
public:
    explicit InertScene(std::string id) : id_(std::move(id)) {}

    std::string_view id() const override { return id_; }
    std::string_view display_name() const override { return id_; }
    const SceneRequirements& analysis_subscriptions() const override { return requirements_; }
    float render_scale() const override { return 1.0f; }
    bool set_render_scale(float) override { return false; }
    Result<void> create_gpu_resources(const SceneGpuSetup&) override { return {}; }
    void update(const SceneUpdateContext&) override {}
    void draw(gpu::RenderPass&, const SceneDrawContext&) override {}
    void settings_ui() override {}
    Result<nlohmann::json> serialize_controls() const override { return nlohmann::json::object(); }
    Result<void> deserialize_controls(const nlohmann::json&) override { return {}; }

protected:
    std::string id_;
    SceneRequirements requirements_;
};

}  // namespace corvanite::testing
