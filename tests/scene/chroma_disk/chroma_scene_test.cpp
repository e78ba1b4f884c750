/*
 * Checks ChromaScene's fixed identity, its analysis requests and default controls, and how its ten
 * controls are read from and written to JSON. Reads take either an object of named fields or an
 * array of values in field order. An accepted read starts from the defaults, while a rejected one
 * leaves the controls as they were.
 */
#include "scene/chroma_disk/chroma_scene.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvanite {
namespace {

using nlohmann::json;

TEST(ChromaScene, IdentityRequestsAndDefaults) {
    ChromaScene scene;
    EXPECT_EQ(scene.id(), "chroma_disk");
    EXPECT_EQ(scene.display_name(), "Chroma");
    EXPECT_EQ(scene.render_scale(), 1.0f);
    // The scene refuses a different render scale and keeps 1.
    EXPECT_FALSE(scene.set_render_scale(0.6f));
    EXPECT_EQ(scene.render_scale(), 1.0f);
    EXPECT_TRUE(scene.uses_post_processing());
    EXPECT_EQ(scene.required_gpu_history_rows(), FeatureRingRows{});

    const SceneRequirements r = scene.analysis_subscriptions();
    ASSERT_EQ(r.requests.size(), 2u);
    EXPECT_EQ(r.requests[0], (AnalysisRequest{Retention::None, Retention::Latest, AnalysisProduct::CqtMagnitudeStereo}));
    // The fold request differs from the magnitude request in its first retention, Hops(8) instead
    // of None, and in its product.
    EXPECT_EQ(r.requests[1],
              (AnalysisRequest{Retention::Hops(8), Retention::Latest, AnalysisProduct::CqtOctaveFoldStereo}));
    EXPECT_TRUE(r.emit_cqt_during_warmup);
    EXPECT_FALSE(r.needs_globals);

    const ChromaDiskParams d = scene.params;
    EXPECT_EQ(d.disk_gain, 130.0f);
    EXPECT_EQ(d.inner_radius, 0.265f);
    EXPECT_EQ(d.base_radius, 0.4f);
    EXPECT_EQ(d.palette_curve, 1.5f);
    EXPECT_EQ(scene.fold_average_drive, 0.0f);
}

TEST(ChromaScene, ControlsAsJson) {
    struct Case {
        const char* text;
        bool accepted;
        ChromaDiskParams expected;  // for accepted values
    };
    ChromaDiskParams gain_512;
    gain_512.disk_gain = 512.0f;
    ChromaDiskParams pair;
    pair.disk_gain = 200.0f;
    pair.inner_radius = 0.1f;
    ChromaDiskParams low;
    low.edge_softness = 0.002f;
    low.glow_strength = 0.0f;
    const Case cases[] = {
        {"{}", true, {}},
        {R"({"disk_gain": 1000})", true, gain_512},
        {R"({"disk_gain": 1e300})", true, {}},  // infinite as f32: the default
        {R"({"edge_softness": -1, "glow_strength": -2, "unknown": "x"})", true, low},
        {"[200, 0.1]", true, pair},
        {"[1,1,1,1,1,1,1,1,1,1,1]", false, {}},
        {R"({"edge_softness": "soft"})", false, {}},
        {R"([1, "x"])", false, {}},
        {R"("disk")", false, {}},
        {"7", false, {}},
    };
    for (const Case& c : cases) {
        ChromaScene scene;
        scene.params.octave_blend = 2.5f;  // a changed value, restored by any accepted read
        auto result = scene.deserialize_controls(json::parse(c.text));
        ASSERT_EQ(result.has_value(), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(scene.params, c.expected) << c.text;
        } else {
            // Every rejection carries the same message and leaves params untouched.
            EXPECT_EQ(result.error().message(), "deserialize Chroma controls") << c.text;
            EXPECT_EQ(scene.params.octave_blend, 2.5f) << c.text;
        }
    }
}

TEST(ChromaScene, WrittenControlsReadBackAndHoldTenFields) {
    ChromaScene scene;
    for (const auto& field : chroma_disk_param_fields()) {
        // Placing each field 37% of the way through its range gives every field an in-range value.
        scene.params.*field.number = field.min + (field.max - field.min) * 0.37f;
    }
    const json stored = json::parse(scene.serialize_controls().value().dump(2));
    // One key per field and nothing more.
    EXPECT_EQ(stored.size(), 10u);
    ChromaScene reread;
    ASSERT_TRUE(reread.deserialize_controls(stored).has_value());
    EXPECT_EQ(reread.params, scene.params);
}

}  // namespace
}  // namespace corvanite
