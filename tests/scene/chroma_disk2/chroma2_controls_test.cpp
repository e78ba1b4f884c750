/*
 * Tests how Chroma 2 controls are written and read. serialize_controls writes a JSON object
 * holding "percept_focus" and a "params" object, and deserialize_controls reads one back: it
 * clamps numbers, gives absent members their defaults and refuses the whole value if any member is
 * invalid. Most tests walk the field tables chroma2_param_fields and melodic_current_fields, whose
 * entries hold a member pointer, a name, a min and a max; an entry with a null number pointer is a
 * non-numeric one such as stereo_fold. changed_scene moves every control off its default first, so
 * a read that fails to restore or to write a member shows up.
 */
#include "scene/chroma_disk2/chroma2_controls.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "scene/chroma_disk2/chroma2_scene.hpp"

namespace corvanite {
namespace {

using nlohmann::json;

// Copies the float's representation into an integer so tests compare exact bits, which a float
// comparison would not do for values such as 0.0 and -0.0; memcpy keeps this free of aliasing
// rules.
std::uint32_t bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// A scene whose controls all differ from their defaults, so that a read that should restore
// a default is seen doing so.
Chroma2Scene changed_scene() {
    Chroma2Scene scene;
    for (const auto& field : chroma2_param_fields()) {
        if (field.number != nullptr) {
            // Numbers go to their max and current fields to their min, so the later checks only
            // see a change if no default sits at that bound.
            scene.params.*field.number = field.max;
        }
    }
    for (const auto& field : melodic_current_fields()) {
        scene.params.melodic_current.*field.number = field.min;
    }
    // Both variants differ from the defaults QuadraticMean and All that the other tests expect.
    scene.params.stereo_fold = StereoFold::Mean;
    scene.percept_focus = PerceptFocus::NoiseAir;
    return scene;
}

TEST(Chroma2Controls, DefaultsAreInsideTheirRangesAndTheTablesFollowDeclarationOrder) {
    const Chroma2Params defaults;
    std::size_t numbers = 0;
    std::ptrdiff_t previous = -1;
    // Gives a member's byte offset inside the struct; strictly rising offsets along the table
    // prove it lists members in declaration order, which the positional array form depends on.
    const auto offset = [&](auto member) {
        return reinterpret_cast<const char*>(&(defaults.*member)) - reinterpret_cast<const char*>(&defaults);
    };
    for (const auto& field : chroma2_param_fields()) {
        if (field.number == nullptr) {
            continue;
        }
        ++numbers;
        EXPECT_LE(field.min, defaults.*field.number) << field.name;
        EXPECT_GE(field.max, defaults.*field.number) << field.name;
        EXPECT_GT(offset(field.number), previous) << field.name;
        previous = offset(field.number);
    }
    // The 45 numbers plus the two non-numeric entries at indexes 15 and 34 match the 47 members
    // the default document holds.
    EXPECT_EQ(numbers, 45u);
    EXPECT_EQ(chroma2_param_fields()[15].name, "stereo_fold");
    EXPECT_EQ(chroma2_param_fields()[34].name, "melodic_current");
    EXPECT_EQ(melodic_current_fields().size(), 20u);
    for (const auto& field : melodic_current_fields()) {
        EXPECT_LE(field.min, defaults.melodic_current.*field.number) << field.name;
        EXPECT_GE(field.max, defaults.melodic_current.*field.number) << field.name;
    }
}

TEST(Chroma2Controls, DefaultDocumentHoldsEveryFieldWidenedExactly) {
    const Chroma2Scene scene;
    // serialize_controls returns an expected-style result, so value() unwraps the document.
    const json doc = scene.serialize_controls().value();
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc.at("percept_focus"), "all");
    const json& params = doc.at("params");
    EXPECT_EQ(params.size(), 47u);
    EXPECT_EQ(params.at("melodic_current").size(), 20u);
    EXPECT_EQ(params.at("stereo_fold"), "quadratic_mean");
    // The f32 default is widened to double without rounding, so the document holds
    // 0.800000011920929 and not 0.8; the dump checks below confirm the text form keeps those
    // digits.
    EXPECT_EQ(params.at("render_scale").get<double>(), static_cast<double>(0.8f));
    EXPECT_EQ(params.at("disk_gain").get<double>(), 38.0);
    const std::string text = doc.dump();
    EXPECT_NE(text.find("\"render_scale\":0.800000011920929"), std::string::npos) << text;
    EXPECT_NE(text.find("\"trail_length\":0.20000000298023224"), std::string::npos) << text;
    // No member, numeric or variant, may be written as null.
    EXPECT_EQ(text.find("null"), std::string::npos);
}

TEST(Chroma2Controls, EmptyObjectRestoresEveryDefault) {
    Chroma2Scene scene = changed_scene();
    // An empty object is valid, and every absent member takes its default rather than keeping the
    // scene's current value.
    ASSERT_TRUE(scene.deserialize_controls(json::object()).has_value());
    EXPECT_EQ(scene.params, Chroma2Params{});
    EXPECT_EQ(scene.percept_focus, PerceptFocus::All);
}

TEST(Chroma2Controls, OneMemberSetsItAndDefaultsTheRest) {
    Chroma2Scene scene = changed_scene();
    // 500 is clamped to disk_gain's max of 128, and every member left out returns to its default.
    ASSERT_TRUE(scene.deserialize_controls(json::parse(R"({"params": {"disk_gain": 500}})")).has_value());
    Chroma2Params expected;
    expected.disk_gain = 128.0f;
    EXPECT_EQ(scene.params, expected);
    EXPECT_EQ(scene.percept_focus, PerceptFocus::All);
}

TEST(Chroma2Controls, OutOfRangeAndNonFiniteNumbersAreSanitisedNotRefused) {
    struct Case {
        const char* text;
        float render_scale;
    };
    // Worked cases: 0.1 and -3 clamp up to the min 0.5 and 7 clamps down to the max 1.0; 1e300 and
    // -1e39 become infinite when narrowed to f32 and fall back to the default 0.8 instead of being
    // clamped; the largest uint64 arrives as an unsigned integer, is finite as f32 and clamps to
    // 1.0.
    const Case cases[] = {
        {R"({"params": {"render_scale": 0.1}})", 0.5f},
        {R"({"params": {"render_scale": 7}})", 1.0f},
        {R"({"params": {"render_scale": -3}})", 0.5f},
        {R"({"params": {"render_scale": 1e300}})", 0.8f},   // infinite as f32: the default
        {R"({"params": {"render_scale": -1e39}})", 0.8f},
        {R"({"params": {"render_scale": 18446744073709551615}})", 1.0f},
        {R"({"params": {"render_scale": 0.75}})", 0.75f},
    };
    for (const Case& c : cases) {
        Chroma2Scene scene;
        ASSERT_TRUE(scene.deserialize_controls(json::parse(c.text)).has_value()) << c.text;
        EXPECT_EQ(bits(scene.params.render_scale), bits(c.render_scale)) << c.text;
    }
}

// For each field, 1e6 must land on the max and -1e6 on the min, which holds while every range lies
// within ±1e6. The same scene is reused because each read resets the other members anyway.
TEST(Chroma2Controls, EveryNumberFieldIsReadAndClampedToItsOwnRange) {
    for (const auto& field : chroma2_param_fields()) {
        if (field.number == nullptr) {
            continue;
        }
        const std::string key(field.name);
        Chroma2Scene scene;
        ASSERT_TRUE(scene.deserialize_controls({{"params", {{key, 1e6}}}}).has_value());
        EXPECT_EQ(scene.params.*field.number, field.max) << key;
        ASSERT_TRUE(scene.deserialize_controls({{"params", {{key, -1e6}}}}).has_value());
        EXPECT_EQ(scene.params.*field.number, field.min) << key;
        // Computed in double so the read narrows it only once; for a range of 0.5 to 1.0 it is 0.5
        // + 0.5 / 3 ≈ 0.6667, stored as the nearest float.
        const double mid = field.min + (static_cast<double>(field.max) - field.min) / 3.0;
        ASSERT_TRUE(scene.deserialize_controls({{"params", {{key, mid}}}}).has_value());
        EXPECT_EQ(scene.params.*field.number, static_cast<float>(mid)) << key;
    }
    for (const auto& field : melodic_current_fields()) {
        const std::string key(field.name);
        Chroma2Scene scene;
        ASSERT_TRUE(scene.deserialize_controls({{"params", {{"melodic_current", {{key, 1e6}}}}}}).has_value());
        EXPECT_EQ(scene.params.melodic_current.*field.number, field.max) << key;
        ASSERT_TRUE(scene.deserialize_controls({{"params", {{"melodic_current", {{key, -1e6}}}}}}).has_value());
        EXPECT_EQ(scene.params.melodic_current.*field.number, field.min) << key;
    }
}

// A variant can be a plain name or a map with one key whose value is null; both spellings give the
// same result.
TEST(Chroma2Controls, VariantsReadFromNamesOrSingleKeyMaps) {
    struct Case {
        const char* text;
        StereoFold fold;
        PerceptFocus focus;
    };
    const Case cases[] = {
        {R"({"params": {"stereo_fold": "better_ear"}})", StereoFold::BetterEar, PerceptFocus::All},
        {R"({"params": {"stereo_fold": {"better_ear": null}}})", StereoFold::BetterEar, PerceptFocus::All},
        {R"({"params": {"stereo_fold": "mean"}, "percept_focus": "pitch_rays"})", StereoFold::Mean,
         PerceptFocus::PitchRays},
        {R"({"percept_focus": {"none": null}})", StereoFold::QuadraticMean, PerceptFocus::None},
        {R"({"percept_focus": "sharpness_temperature"})", StereoFold::QuadraticMean,
         PerceptFocus::SharpnessTemperature},
    };
    for (const Case& c : cases) {
        Chroma2Scene scene;
        ASSERT_TRUE(scene.deserialize_controls(json::parse(c.text)).has_value()) << c.text;
        EXPECT_EQ(scene.params.stereo_fold, c.fold) << c.text;
        EXPECT_EQ(scene.percept_focus, c.focus) << c.text;
    }
    // The round-trip test casts round % 11 to PerceptFocus, so it needs the values 0 to 10 to be
    // variants, with PitchRays last at 10.
    EXPECT_EQ(static_cast<int>(PerceptFocus::PitchRays), 10);
}

TEST(Chroma2Controls, UnknownKeysAreSkippedWhateverTheirValue) {
    Chroma2Scene scene;
    // Unknown keys at the top level and inside params are skipped whatever their type, while the
    // known disk_gain next to them is still read.
    const json value = json::parse(
        R"({"extra": [1, {"x": null}], "params": {"glow": "bright", "disk_gain": 40, "more": {"a": true}}})");
    ASSERT_TRUE(scene.deserialize_controls(value).has_value());
    EXPECT_EQ(scene.params.disk_gain, 40.0f);
}

TEST(Chroma2Controls, AnyInvalidMemberRefusesTheWholeValueAndKeepsTheControls) {
    struct Case {
        const char* text;
        const char* expected_in_message;
    };
    // The second case shows that a valid member placed before an invalid one is not applied. The
    // outer message is always the same, and the cause shows only in the error chain.
    const Case cases[] = {
        {R"({"params": {"render_scale": null}})", "expected f32"},
        {R"({"params": {"disk_gain": 50, "edge_softness": "soft"}})", "expected f32"},
        {R"({"params": {"tonal_gating": true}})", "expected f32"},
        {R"({"params": {"melodic_current": {"twist": "x"}}})", "expected f32"},
        {R"({"params": {"stereo_fold": "loudest"}})", "unknown variant `loudest`"},
        {R"({"params": {"stereo_fold": {}}})", "map with a single key"},
        {R"({"params": {"stereo_fold": {"mean": null, "better_ear": null}}})", "map with a single key"},
        {R"({"params": {"stereo_fold": {"mean": 1}}})", "expected unit"},
        {R"({"params": {"stereo_fold": 2}})", "string or map"},
        {R"({"percept_focus": "everything"})", "unknown variant"},
        {R"({"percept_focus": null})", "string or map"},
        {R"("chroma")", "expected struct Chroma2Settings"},
        {R"(null)", "expected struct Chroma2Settings"},
        {R"({"params": 5})", "expected struct Chroma2Params"},
        {R"({"params": {"melodic_current": true}})", "expected struct MelodicCurrentAppearance"},
        {R"([{}, "all", 3])", "fewer elements in array"},
    };
    for (const Case& c : cases) {
        // Starting from changed_scene means a partial write of any member would break the equality
        // checks.
        Chroma2Scene scene = changed_scene();
        const Chroma2Params before = scene.params;
        auto result = scene.deserialize_controls(json::parse(c.text));
        ASSERT_FALSE(result.has_value()) << c.text;
        EXPECT_EQ(result.error().message(), "deserialize Chroma 2 controls") << c.text;
        EXPECT_NE(result.error().chain().find(c.expected_in_message), std::string::npos)
            << c.text << " -> " << result.error().chain();
        EXPECT_EQ(scene.params, before) << c.text;
        EXPECT_EQ(scene.percept_focus, PerceptFocus::NoiseAir) << c.text;
    }
}

// Params given as an array are read by position in declaration order, and positions left out keep
// their defaults.
TEST(Chroma2Controls, ArraysAreReadInDeclarationOrder) {
    Chroma2Scene scene;
    ASSERT_TRUE(scene.deserialize_controls({{"params", {0.6, 10, 0.1}}}).has_value());
    Chroma2Params expected;
    expected.render_scale = 0.6f;
    expected.disk_gain = 10.0f;
    expected.inner_radius = 0.1f;
    EXPECT_EQ(scene.params, expected);

    json long_params = json::array();
    // 48 elements is one more than the 47 positions, so the read is refused and the params from
    // the previous read stay.
    for (int i = 0; i < 48; ++i) long_params.push_back(1.0);
    EXPECT_FALSE(scene.deserialize_controls({{"params", long_params}}).has_value());
    EXPECT_EQ(scene.params, expected);

    // The whole settings as [params, focus]; the fold at position 16, the current at 35.
    json positional = json::array();
    // Positions 0 to 14 are numbers; 0 clamps to each field's min, for example 0.5 for
    // render_scale and 1.0 for disk_gain.
    for (int i = 0; i < 15; ++i) positional.push_back(0.0);
    positional.push_back("better_ear");
    // Positions 16 to 33; position 34 is the current, given as a two-element array whose first two
    // fields are trail_length and ribbon_width.
    for (int i = 16; i < 34; ++i) positional.push_back(0.0);
    positional.push_back(json::array({0.25, 2.0}));
    ASSERT_TRUE(scene.deserialize_controls(json::array({positional, "onset_blooms"})).has_value());
    EXPECT_EQ(scene.params.render_scale, 0.5f);   // 0 clamped up
    EXPECT_EQ(scene.params.disk_gain, 1.0f);
    EXPECT_EQ(scene.params.stereo_fold, StereoFold::BetterEar);
    EXPECT_EQ(scene.params.melodic_current.trail_length, 0.25f);
    EXPECT_EQ(scene.params.melodic_current.ribbon_width, 2.0f);
    // Current fields beyond the two given keep their defaults, as does every params position after
    // 34.
    EXPECT_EQ(scene.params.melodic_current.aura_spread, 1.0f);
    EXPECT_EQ(scene.params.air_strength, Chroma2Params{}.air_strength);
    EXPECT_EQ(scene.percept_focus, PerceptFocus::OnsetBlooms);
}

TEST(Chroma2Controls, WritingThenReadingReproducesStoredControlsBitForBit) {
    // The fixed seed makes the random controls the same on every run. round % 3 and round % 11
    // cycle through every fold and focus variant.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        Chroma2Scene scene;
        for (const auto& field : chroma2_param_fields()) {
            if (field.number != nullptr) {
                scene.params.*field.number = std::uniform_real_distribution<float>(field.min, field.max)(random);
            }
        }
        for (const auto& field : melodic_current_fields()) {
            scene.params.melodic_current.*field.number =
                std::uniform_real_distribution<float>(field.min, field.max)(random);
        }
        scene.params.stereo_fold = static_cast<StereoFold>(round % 3);
        scene.percept_focus = static_cast<PerceptFocus>(round % 11);

        // Through the text form, as the settings file stores it.
        const json stored = json::parse(scene.serialize_controls().value().dump(2));
        Chroma2Scene reread = changed_scene();
        ASSERT_TRUE(reread.deserialize_controls(stored).has_value());
        for (const auto& field : chroma2_param_fields()) {
            if (field.number != nullptr) {
                // Bit equality shows that every written double narrows back to the same f32.
                EXPECT_EQ(bits(reread.params.*field.number), bits(scene.params.*field.number)) << field.name;
            }
        }
        EXPECT_EQ(reread.params, scene.params);
        EXPECT_EQ(reread.percept_focus, scene.percept_focus);
    }
}

TEST(Chroma2Controls, RenderScaleIsAlwaysAcceptedAndNeverLeftNonFinite) {
    struct Case {
        float given;
        float stored;
    };
    // set_render_scale accepts every input: it clamps finite values to 0.5 to 1.0 and replaces NaN
    // and both infinities with the default 0.8, and the getter and the params field must agree.
    const Case cases[] = {
        {0.2f, 0.5f},
        {2.0f, 1.0f},
        {0.65f, 0.65f},
        {std::numeric_limits<float>::quiet_NaN(), 0.8f},
        {std::numeric_limits<float>::infinity(), 0.8f},
        {-std::numeric_limits<float>::infinity(), 0.8f},
    };
    for (const Case& c : cases) {
        Chroma2Scene scene;
        EXPECT_TRUE(scene.set_render_scale(c.given));
        EXPECT_EQ(scene.render_scale(), c.stored) << c.given;
        EXPECT_EQ(scene.params.render_scale, c.stored) << c.given;
    }
}

TEST(Chroma2Controls, WriterNeverStoresNullForANonFiniteValue) {
    Chroma2Scene scene;
    // The writer swaps non-finite values for the field default, 38 for disk_gain and 2.1f for
    // twist, so reading the document back gives all defaults.
    scene.params.disk_gain = std::numeric_limits<float>::quiet_NaN();
    scene.params.melodic_current.twist = std::numeric_limits<float>::infinity();
    const json doc = scene.serialize_controls().value();
    EXPECT_EQ(doc.dump().find("null"), std::string::npos);
    EXPECT_EQ(doc["params"]["disk_gain"].get<double>(), 38.0);
    EXPECT_EQ(doc["params"]["melodic_current"]["twist"].get<double>(), static_cast<double>(2.1f));
    Chroma2Scene reread;
    ASSERT_TRUE(reread.deserialize_controls(doc).has_value());
    EXPECT_EQ(reread.params, Chroma2Params{});
}

}  // namespace
}  // namespace corvanite
