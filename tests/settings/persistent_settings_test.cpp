/*
 * Tests how PersistentSettings becomes text and comes back. settings_to_text writes a fixed
 * layout: global fields in their declared order, scene ids and members in byte order, and floats
 * in the shortest form that reads back to the same bits. It keeps non-finite values out of the
 * text. settings_from_text accepts missing and unknown fields and a positional array form, but
 * refuses repeated keys and wrong types with exact messages. Equality, the version check and
 * clamp_gui_settings are checked last.
 */
#include "settings/persistent_settings.hpp"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "settings/json_fields.hpp"

namespace corvanite::settings {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::string text_of(const PersistentSettings& settings) { return settings_to_text(settings).value(); }

// The whole text is compared, so the field order, the two-space indent, the trailing newline and
// the spelling of floats are all fixed: 0.3f comes out as 0.3, and whole floats such as 80.0 keep
// their ".0".
TEST(PersistentSettingsJson, DefaultDocumentInDeclaredOrderWithShortestFloats) {
    EXPECT_EQ(text_of(PersistentSettings{}),
              "{\n"
              "  \"format_version\": 1,\n"
              "  \"global\": {\n"
              "    \"audio_gain\": 1.0,\n"
              "    \"screen_phosphor_enabled\": true,\n"
              "    \"screen_phosphor_strength\": 0.3,\n"
              "    \"screen_phosphor_decay_ms\": 80.0,\n"
              "    \"screen_phosphor_bloom\": 0.0,\n"
              "    \"screen_phosphor_bleed\": 0.0,\n"
              "    \"declared_listening_level_db_spl\": 75.0\n"
              "  },\n"
              "  \"active_scene\": null,\n"
              "  \"scenes\": {}\n"
              "}\n");
}

TEST(PersistentSettingsJson, ScenesByIdWithSortedMembersAndWidenedNumbers) {
    PersistentSettings settings;
    settings.active_scene = "chroma_disk2";
    settings.scenes["chroma_disk2"] =
        Json::parse(R"({"percept_focus": "all", "params": {"render_scale": 0.0, "disk_gain": 38.0, "count": 3}})");
    // 0.8f widened to double is written in full as 0.800000011920929, not shortened as a float
    // would be; scene numbers are written as doubles.
    settings.scenes["chroma_disk2"]["params"]["render_scale"] = static_cast<double>(0.8f);
    settings.scenes["a_scene"] = Json::parse(R"({"z": [{"y": 2, "x": 1}], "b": -4})");
    // a_scene precedes chroma_disk2, b precedes z, and x precedes y inside the array's object,
    // while the array itself keeps its order.
    EXPECT_EQ(settings_to_json(settings)["scenes"].dump(),
              R"({"a_scene":{"b":-4,"z":[{"x":1,"y":2}]},)"
              R"("chroma_disk2":{"params":{"count":3,"disk_gain":38.0,"render_scale":0.800000011920929},"percept_focus":"all"}})");
    EXPECT_NE(text_of(settings).find("  \"active_scene\": \"chroma_disk2\",\n"), std::string::npos);
}

// A hundred thousand entries of scenes this build does not have, and one such scene of as
// many members: written in ascending byte order and read back equal.
TEST(PersistentSettingsJson, ManyEntriesAreWrittenSortedAndReadBack) {
    PersistentSettings settings;
    nlohmann::json members = nlohmann::json::object();
    for (int i = 0; i < 100000; ++i) {
        settings.scenes["scene " + std::to_string(i)] = i;
        members[std::to_string(i)] = i;
    }
    settings.scenes["elsewhere"] = members;
    const std::string text = text_of(settings);
    const auto read = settings_from_text(text);
    ASSERT_TRUE(read.has_value()) << read.error().chain();
    // Reading back equal compares every id and member value, not only the count.
    EXPECT_TRUE(*read == settings);
    const auto ascending = [](const Json& object, std::size_t count) {
        std::size_t seen = 0;
        for (auto it = object.begin(); it != object.end(); ++it, ++seen) {
            // A strict < on the keys' bytes: "scene 10" must come before "scene 2", and two equal
            // neighbours would also fail.
            if (seen > 0 && !(std::prev(it).key() < it.key())) {
                return false;
            }
        }
        return seen == count;
    };
    const Json written = parse_json_strict(text).value().at("scenes");
    // 100,000 "scene i" entries plus "elsewhere".
    EXPECT_TRUE(ascending(written, 100001));
    EXPECT_TRUE(ascending(written.at("elsewhere"), 100000));
}

TEST(PersistentSettingsJson, GlobalFloatsReadBackToTheSameBits) {
    // The list includes the largest float, a value that rounds to the smallest subnormal, and
    // -0.0f.
    const float values[] = {0.3f, 0.1f, 1.0f / 3.0f, 80.0f, 3.4028235e38f, 1e-45f, 123456.79f, -0.0f, 2500.0f};
    for (float value : values) {
        PersistentSettings settings;
        settings.global.screen_phosphor_strength = value;
        const auto back = settings_from_text(text_of(settings)).value();
        const float read = back.global.screen_phosphor_strength;
        // memcmp rather than == makes the check bit for bit, so a -0.0f read back as 0.0f, which
        // == would accept, still fails.
        EXPECT_EQ(std::memcmp(&read, &value, sizeof(float)), 0) << value;
    }
    PersistentSettings third;
    third.global.audio_gain = 1.0f / 3.0f;
    // The shortest digits that read back to 1.0f / 3.0f are 0.33333334, and that is what the text
    // must hold.
    EXPECT_NE(text_of(third).find("\"audio_gain\": 0.33333334,"), std::string::npos);
}

TEST(PersistentSettingsJson, NonFiniteValuesNeverReachTheText) {
    PersistentSettings settings;
    settings.global.audio_gain = kNaN;
    settings.global.screen_phosphor_decay_ms = kInf;
    settings.global.declared_listening_level_db_spl = -kInf;
    settings.scenes["chroma_disk2"] = Json::parse(R"({"params": {"disk_gain": 0, "inner_radius": 0.25}, "list": [1, 0, 3]})");
    settings.scenes["chroma_disk2"]["params"]["disk_gain"] = std::nan("");
    settings.scenes["chroma_disk2"]["list"][1] = std::numeric_limits<double>::infinity();
    settings.scenes["broken"] = std::nan("");
    const std::string text = text_of(settings);
    // The only null is the absent active scene's.
    EXPECT_EQ(text.find("null"), text.rfind("null"));
    EXPECT_NE(text.find("\"active_scene\": null,"), std::string::npos);
    const auto back = settings_from_text(text).value();
    // Each non-finite global field comes back as its default value.
    EXPECT_EQ(back.global, GuiSettings{});
    // The NaN parameter is gone, and the list keeps only the element before the infinite one; the
    // test expects exactly this text.
    EXPECT_EQ(back.scenes.at("chroma_disk2").dump(), R"({"list":[1],"params":{"inner_radius":0.25}})");
    // A scene whose whole value is NaN is not read back at all.
    EXPECT_FALSE(back.scenes.contains("broken"));
}

TEST(PersistentSettingsJson, ReadingAcceptsMissingUnknownAndArrayForms) {
    struct Case {
        const char* text;
        std::uint32_t version;
        GuiSettings global;
        std::optional<std::string> active;
        std::size_t scenes;
    };
    GuiSettings loud;
    loud.audio_gain = 2.0f;
    loud.screen_phosphor_enabled = false;
    // Missing fields take their defaults, and format_version defaults to 1. Unknown keys are
    // ignored. An array is read by position as format_version, global, active_scene and scenes,
    // and global may itself be an array in its field order. A null scene still counts, and an
    // empty global array gives the defaults.
    const Case cases[] = {
        {"{}", 1, {}, std::nullopt, 0},
        {R"({"format_version": 0, "active_scene": null})", 0, {}, std::nullopt, 0},
        {R"({"mine": 1, "global": {"audio_gain": 2, "screen_phosphor_enabled": false, "other": "x"}})", 1, loud,
         std::nullopt, 0},
        {R"([1, [2.0, false], "chroma_disk2", {"s": {}, "t": null}])", 1, loud, "chroma_disk2", 2},
        {R"([0])", 0, {}, std::nullopt, 0},
        {R"({"global": []})", 1, {}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = settings_from_text(c.text);
        ASSERT_TRUE(read.has_value()) << read.error().chain();
        EXPECT_EQ(read->format_version, c.version);
        EXPECT_EQ(read->global, c.global);
        EXPECT_EQ(read->active_scene, c.active);
        EXPECT_EQ(read->scenes.size(), c.scenes);
    }
}

TEST(PersistentSettingsJson, ReadingRefusesRepeatedKeysAndWrongTypes) {
    struct Case {
        const char* text;
        const char* error;
    };
    // A whole-valued 1.0 is refused as the wrong type for a u32, while -1 and 4294967296, one past
    // the u32 maximum, are refused as values. The array form takes at most 4 elements.
    const Case cases[] = {
        {R"({"global": {"audio_gain": 1, "audio_gain": 2}})", "duplicate field `audio_gain`"},
        {R"({"scenes": {"s": {"x": 1, "x": 1}}})", "duplicate field `x`"},
        {R"({"scenes": {}, "scenes": {}})", "duplicate field `scenes`"},
        {R"({"format_version": -1})", "invalid value: -1, expected u32 for field `format_version`"},
        {R"({"format_version": 4294967296})", "invalid value: 4294967296, expected u32 for field `format_version`"},
        {R"({"format_version": 1.0})", "invalid type: number, expected u32 for field `format_version`"},
        {R"({"active_scene": 5})", "invalid type: number, expected a string for field `active_scene`"},
        {R"({"scenes": []})", "invalid type: array, expected a map for field `scenes`"},
        {R"({"global": {"audio_gain": "1"}})", "invalid type: string, expected f32 for field `audio_gain`"},
        {R"({"global": {"screen_phosphor_enabled": 1}})",
         "invalid type: number, expected a boolean for field `screen_phosphor_enabled`"},
        {R"({"global": 5})", "invalid type: number, expected struct GuiSettings"},
        {R"([1, {}, null, {}, 5])", "invalid length 5, expected struct PersistentSettings with at most 4 elements"},
        {R"("text")", "invalid type: string, expected struct PersistentSettings"},
    };
    for (const auto& c : cases) {
        auto read = settings_from_text(c.text);
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_EQ(read.error().chain(), c.error);
    }
    // A truncated text fails as well; its message comes from the reader and is not compared here.
    EXPECT_FALSE(settings_from_text("{\"global\": ").has_value());
}

TEST(PersistentSettingsJson, NumbersBeyondTheFloatRangeRoundToNearest) {
    struct Case {
        const char* text;
        float expected;
    };
    const Case cases[] = {
        {"3.4028235e38", 3.4028235e38f},
        {"3.4028235677973362e38", 3.4028235e38f},  // just below the midpoint to infinity
        {"3.4028235677973366e38", kInf},           // the midpoint rounds to even: infinity
        {"1e300", kInf},
        {"-1e300", -kInf},
        {"18446744073709551615", 1.8446744e19f},
    };
    // Numbers beyond the float range become infinity rather than an error, and
    // 18446744073709551615 rounds to 1.8446744e19f.
    for (const auto& c : cases) {
        const auto read = settings_from_text(std::string(R"({"global": {"audio_gain": )") + c.text + "}}");
        ASSERT_TRUE(read.has_value()) << c.text;
        EXPECT_EQ(read->global.audio_gain, c.expected) << c.text;
    }
}

// Scene values compare by structure: member order is ignored and 2 equals 2.0, but a NaN anywhere
// makes settings unequal even to themselves.
TEST(PersistentSettings, EqualityIgnoresMemberOrderButNoNaNIsEqual) {
    PersistentSettings a;
    a.scenes["s"] = Json::parse(R"({"x": 1, "y": {"b": 2, "a": 1}})");
    PersistentSettings b = a;
    b.scenes["s"] = Json::parse(R"({"y": {"a": 1, "b": 2.0}, "x": 1})");
    EXPECT_TRUE(a == b);
    b.scenes["s"]["x"] = 2;
    EXPECT_FALSE(a == b);
    PersistentSettings c;
    c.global.audio_gain = kNaN;
    EXPECT_FALSE(c == c);
    PersistentSettings d;
    d.active_scene = "chroma_disk2";
    EXPECT_FALSE(d == PersistentSettings{});
}

TEST(PersistentSettings, VersionCheckAcceptsUpToOneWithATypedCause) {
    PersistentSettings settings;
    settings.format_version = 0;
    // Every version up to 1 passes, 0 included.
    EXPECT_TRUE(check_settings_version(settings).has_value());
    settings.format_version = 2;
    auto refused = check_settings_version(settings);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().chain(), "settings format 2 is newer than this build supports (1)");
    ASSERT_TRUE(is_unsupported_settings_version(refused.error()));
    EXPECT_EQ(refused.error().cause_as<UnsupportedSettingsVersion>()->found, 2u);
    // Adding context keeps the typed cause, so the error is still recognised.
    refused.error().context("outer");
    EXPECT_TRUE(is_unsupported_settings_version(refused.error()));
    // A plain Error with the same message is not recognised: the check goes by the cause's type,
    // not by the text.
    EXPECT_FALSE(is_unsupported_settings_version(Error("settings format 2 is newer than this build supports (1)")));
}

TEST(GuiSettings, ClampedWithDefaultsInPlaceOfNonFiniteValues) {
    GuiSettings in;
    in.audio_gain = kNaN;
    in.screen_phosphor_strength = kInf;
    in.screen_phosphor_decay_ms = 5000.0f;
    in.screen_phosphor_bloom = -1.0f;
    in.screen_phosphor_bleed = 0.5f;
    in.declared_listening_level_db_spl = 10.0f;
    in.screen_phosphor_enabled = false;
    // Non-finite fields take their defaults, 1.0 and 0.3. Finite ones are clamped: 5000 ms down to
    // 2500, bloom -1 up to 0, and 10 dB up to 25. Bleed 0.5 and the flag pass through unchanged.
    const GuiSettings out = clamp_gui_settings(in);
    EXPECT_EQ(out.audio_gain, 1.0f);
    EXPECT_EQ(out.screen_phosphor_strength, 0.3f);
    EXPECT_EQ(out.screen_phosphor_decay_ms, 2500.0f);
    EXPECT_EQ(out.screen_phosphor_bloom, 0.0f);
    EXPECT_EQ(out.screen_phosphor_bleed, 0.5f);
    EXPECT_EQ(out.declared_listening_level_db_spl, 25.0f);
    EXPECT_FALSE(out.screen_phosphor_enabled);
    GuiSettings low;
    low.audio_gain = 0.0f;
    low.declared_listening_level_db_spl = 200.0f;
    low.screen_phosphor_decay_ms = 1.0f;
    // The other ends of the ranges: gain at least 0.1, level at most 100 dB, decay at least 30 ms.
    EXPECT_EQ(clamp_gui_settings(low).audio_gain, 0.1f);
    EXPECT_EQ(clamp_gui_settings(low).declared_listening_level_db_spl, 100.0f);
    EXPECT_EQ(clamp_gui_settings(low).screen_phosphor_decay_ms, 30.0f);
}

}  // namespace
}  // namespace corvanite::settings
