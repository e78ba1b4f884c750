/*
 * Checks the preset helpers by what they produce: a file stem from a typed name, a checked and
 * trimmed name, a Unicode lower-case form, a free file path, preset text that reads back, a sorted
 * folder listing and lookups in that listing. The name tests are pure tables. The file tests build
 * inputs in a TempDir with put and read results back with slurp. The listing test also captures
 * the corvanite::settings log to see which files were skipped and how often each was warned about.
 */
#include "settings/presets.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "settings/file_test_support.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace corvanite::settings {
namespace {

using test::put;
using test::slurp;

// Builds a preset file's text. The name goes through Json dump, so quotes and escapes stay valid
// JSON. The settings text is pasted verbatim, which lets a table feed broken settings on purpose.
// For example, preset_json("b") gives {"name": "b", "settings": {}}.
std::string preset_json(const std::string& name, const std::string& settings = "{}") {
    return "{\"name\": " + Json(name).dump() + ", \"settings\": " + settings + "}";
}

// The expected stems set the rules. ASCII letters are lower-cased and digits kept. Each run of
// other characters becomes one hyphen, and no hyphen is left at either end. Letters outside ASCII
// are dropped, so Été keeps only its t. When nothing survives, the stem is "preset".
TEST(PresetNames, FileStemsFromTypedNames) {
    const struct {
        std::string name;
        std::string stem;
    } cases[] = {
        {"Late Night / Mix 2", "late-night-mix-2"},
        {"\xC3\x89t\xC3\xA9", "t"},  // Été
        {"!!!", "preset"},
        {"???", "preset"},
        {"2024", "2024"},
        {"a--b", "a-b"},
        {"-x-", "x"},
        {"Caf\xC3\xA9 au lait", "caf-au-lait"},
    };
    for (const auto& c : cases) {
        // Streaming the typed name after the check labels the failing row.
        EXPECT_EQ(preset_file_stem(c.name), c.stem) << c.name;
    }
}

// Whatever the user types, the file a save would create lies directly in the presets folder.
TEST(PresetNames, HostileNamesStayInsideThePresetsFolder) {
    // Checks that a 500-character name still yields a path inside the folder; this test puts no
    // bound on the stem's length.
    const std::string long_name(500, 'x');
    const std::string hostile[] = {"../../etc/passwd", "/etc/passwd", "a/b", "..", ".", "..\\..\\x", "C:\\evil",
                                   "~", "a\\b", "\xE2\x80\xAE..json", ".hidden", long_name, "..." };
    const std::filesystem::path folder = "/cfg/presets";
    for (const std::string& name : hostile) {
        const std::string stem = preset_file_stem(name);
        ASSERT_FALSE(stem.empty()) << name;
        // Only lower-case ASCII letters, digits and hyphens may remain, so no separator, dot or
        // drive colon can reach the joined path.
        EXPECT_EQ(stem.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos) << name;
        EXPECT_NE(stem.front(), '-');
        // The folder must be the parent both of the raw join and of its lexically normalised form.
        // The second check would catch a stem that escapes only once "." or ".." segments are
        // resolved.
        const std::filesystem::path file = folder / (stem + ".json");
        EXPECT_EQ(file.parent_path(), folder) << name;
        EXPECT_EQ(file.lexically_normal().parent_path(), folder) << name;
    }
}

// Each row holds the typed text and then either the trimmed name or the exact error message. The
// ok field decides which of the two the result is compared against.
TEST(PresetNames, CheckedNames) {
    // Building the string with an explicit length keeps the embedded NUL that a plain literal
    // would cut off, giving a three-byte name.
    const std::string nul("a\0b", 3);
    const struct {
        std::string typed;
        std::string result;  // the trimmed name, or the error
        bool ok;
    } cases[] = {
        {"  Late Night  ", "Late Night", true},
        {"\tTabbed\t", "Tabbed", true},
        {"\xC2\xA0\xE3\x80\x80wide\xE2\x80\x83", "wide", true},  // no-break space, ideographic space, em space
        {"", "a preset needs a name", false},
        {"     ", "a preset needs a name", false},
        {"\xE2\x80\xA8\xC2\x85", "a preset needs a name", false},  // line separator, next line
        {std::string(64, 'a'), std::string(64, 'a'), true},
        {std::string(65, 'a'), "preset names are limited to 64 characters", false},
        {"a\tb", "preset names cannot contain control characters", false},
        {nul, "preset names cannot contain control characters", false},
        {"a\x1b[31m", "preset names cannot contain control characters", false},
        {"a\x7f", "preset names cannot contain control characters", false},
        {"a\xC2\x9F", "preset names cannot contain control characters", false},  // U+009F
        {"line\nbreak", "preset names cannot contain control characters", false},
    };
    for (const auto& c : cases) {
        auto checked = checked_preset_name(c.typed);
        // The ASSERT stops a row before it dereferences an empty result or reads the error of a
        // valid one.
        ASSERT_EQ(checked.has_value(), c.ok) << c.typed;
        EXPECT_EQ(c.ok ? *checked : checked.error().message(), c.result) << c.typed;
    }
    // Characters, not bytes: 64 two-byte letters pass, 65 do not.
    std::string e64;
    // Each é is two UTF-8 bytes, so e64 is 128 bytes but 64 characters. The pair of checks below
    // proves the limit counts characters, not bytes.
    for (int i = 0; i < 64; ++i) {
        e64 += "\xC3\xA9";
    }
    EXPECT_TRUE(checked_preset_name(e64).has_value());
    EXPECT_FALSE(checked_preset_name(e64 + "\xC3\xA9").has_value());
}

// Lower-casing follows full Unicode rules rather than a one-for-one mapping. A single capital can
// become two code points. Capital sigma becomes the final form only at the end of a longer word;
// alone or before another letter it becomes σ.
TEST(PresetNames, FullUnicodeLowerCase) {
    const struct {
        std::string text;
        std::string lower;
    } cases[] = {
        {"ABC xyz 09", "abc xyz 09"},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},                            // ÉTÉ -> été
        {"\xC4\xB0", "i\xCC\x87"},                                              // İ -> i + combining dot
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ -> οδος (final sigma)
        {"\xCE\xA3", "\xCF\x83"},                                               // Σ alone -> σ
        {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                               // ΣΑ -> σα
        {"\xD0\x96", "\xD0\xB6"},                                               // Ж -> ж
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode_lowercase(c.text), c.lower) << c.text;
    }
}

// The bare stem is the first choice. Once it is taken, numbering starts at 2, and any existing
// entry counts as taken whatever it holds, even non-JSON text or a directory. Here preset.json,
// preset-2 and preset-3 are all occupied, so preset-4.json is returned.
TEST(PresetFiles, FreePathSkipsEveryExistingFile) {
    corvanite::testing::TempDir dir;
    EXPECT_EQ(free_preset_path(dir.path(), "preset"), dir / "preset.json");
    put(dir / "preset.json", "not even json");
    put(dir / "preset-2.json", preset_json("other"));
    std::filesystem::create_directory(dir / "preset-3.json");
    EXPECT_EQ(free_preset_path(dir.path(), "preset"), dir / "preset-4.json");
}

// The name is written exactly as given, including its leading and trailing spaces. Scene JSON
// whose keys are out of order must still compare equal after it is read back.
TEST(PresetFiles, WrittenTextReadsBack) {
    corvanite::testing::TempDir dir;
    PresetDocument doc;
    doc.name = "  Late Night  ";
    doc.settings.global.audio_gain = 2.5f;
    doc.settings.active_scene = "chroma_disk";
    doc.settings.scenes.emplace("chroma_disk", Json::parse(R"({"b": 1, "a": 2})"));
    auto text = preset_to_text(doc);
    ASSERT_TRUE(text.has_value());
    // The first 30 characters cover exactly the opening brace line and the whole name line. This
    // pins name as the first key and the two-space indentation without fixing the rest of the
    // text.
    EXPECT_EQ(text->substr(0, 30), "{\n  \"name\": \"  Late Night  \",\n");
    EXPECT_EQ(text->back(), '\n');
    put(dir / "p.json", *text);
    auto read = read_preset_file(dir / "p.json");
    ASSERT_TRUE(read.has_value()) << read.error().chain();
    EXPECT_EQ(read->name, "  Late Night  ");  // a name with text stays as written
    EXPECT_TRUE(read->settings == doc.settings);
}

// Rows with an empty error must read and give the expected name. An empty, blank or missing name
// falls back to the file stem. An array is read by position as name then settings, and unknown
// keys are ignored. Other rows compare the whole error chain: parse failures carry the path
// prefix, while a newer format gives only the version message.
TEST(PresetFiles, ReadingRules) {
    corvanite::testing::TempDir dir;
    const std::string p = (dir / "my-mix.json").string();
    const struct {
        std::string text;
        std::string name;   // when read
        std::string error;  // the whole chain when not
    } cases[] = {
        {preset_json(""), "my-mix", ""},
        {preset_json(" \t "), "my-mix", ""},
        {R"({"settings": {}})", "my-mix", ""},
        {R"(["Array", {}])", "Array", ""},
        {R"({"name": "X", "settings": {}, "extra": [1]})", "X", ""},
        {R"({"name": "X"})", "", "parse preset `" + p + "`: missing field `settings`"},
        {R"({"name": "X", "name": "Y", "settings": {}})", "", "parse preset `" + p + "`: duplicate field `name`"},
        {R"({"name": 3, "settings": {}})", "",
         "parse preset `" + p + "`: invalid type: number, expected a string for field `name`"},
        {R"({"name": "X", "settings": {"format_version": 2}})", "",
         "settings format 2 is newer than this build supports (1)"},
    };
    for (const auto& c : cases) {
        put(dir / "my-mix.json", c.text);
        auto read = read_preset_file(dir / "my-mix.json");
        if (c.error.empty()) {
            ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().chain();
            EXPECT_EQ(read->name, c.name);
        } else {
            ASSERT_FALSE(read.has_value()) << c.text;
            EXPECT_EQ(read.error().chain(), c.error);
        }
    }
    // Format 7 checks that the newer-version error is recognised by
    // is_unsupported_settings_version, not just by its wording.
    put(dir / "v.json", R"({"name": "X", "settings": {"format_version": 7}})");
    auto newer = read_preset_file(dir / "v.json");
    ASSERT_FALSE(newer.has_value());
    EXPECT_TRUE(is_unsupported_settings_version(newer.error()));
    // A missing file fails at the read step. Only the top message is compared, so the operating
    // system's reason under it is not pinned.
    auto missing = read_preset_file(dir / "none.json");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "read preset `" + (dir / "none.json").string() + "`");
}

// Listing a missing folder succeeds with no entries. Only names ending in lower-case .json are
// read, so caps.JSON and notes.txt are absent. Unusable files are skipped with a warning. Entries
// sort by lower-cased name, and names equal in lower case fall back to path order, which puts e0
// before e1.
TEST(PresetFiles, ListingSortsSkipsAndWarns) {
    corvanite::testing::TempDir dir;
    EXPECT_TRUE(read_preset_directory(dir / "missing")->empty());
    put(dir / "b.json", preset_json("b"));
    put(dir / "a.json", preset_json("A"));
    put(dir / "caps.JSON", preset_json("caps"));
    put(dir / "notes.txt", preset_json("txt"));
    put(dir / "broken.json", "{");
    put(dir / "stem-only.json", preset_json(""));
    put(dir / "e1.json", preset_json("\xC3\x89t\xC3\xA9"));  // Été
    put(dir / "e0.json", preset_json("\xC3\xA9t\xC3\xA9"));  // été: same lower case, ordered by path
    // Neither blocks the listing: a FIFO that no one writes and a folder, each named like a preset.
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.json");
    // The capture starts just before the listing, so the log holds only this listing's warnings.
    corvanite::testing::LogCapture log("corvanite::settings");
    auto listed = read_preset_directory(dir.path());
    ASSERT_TRUE(listed.has_value());
    std::vector<std::string> names;
    for (const auto& e : *listed) {
        names.push_back(e.name + "@" + e.path.filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A@a.json", "b@b.json", "stem-only@stem-only.json",
                                               "\xC3\xA9t\xC3\xA9@e0.json", "\xC3\x89t\xC3\xA9@e1.json"}));
    const std::string text = log.text();
    const std::string warn = "warning Ignoring preset `" + (dir / "broken.json").string() + "`: parse preset `";
    EXPECT_NE(text.find(warn), std::string::npos) << text;
    // find and rfind landing on the same offset means the broken file was warned about exactly
    // once.
    EXPECT_EQ(text.find(warn), text.rfind(warn));  // once per listing
    // The FIFO and the folder both fail at the read step rather than the parse step, and the
    // listing above shows neither stopped the other entries.
    EXPECT_NE(text.find("Ignoring preset `" + (dir / "fifo.json").string() + "`: read preset `"), std::string::npos);
    EXPECT_NE(text.find("Ignoring preset `" + (dir / "folder.json").string() + "`: read preset `"), std::string::npos);
}

// With no permissions, opening the folder must fail, and the listing must return an error rather
// than an empty list. A process that can read any folder regardless of mode bits, such as root,
// would see access succeed, so the test skips there.
TEST(PresetFiles, ListingOfAnUnreadableFolderFails) {
    corvanite::testing::TempDir dir;
    put(dir / "presets" / "a.json", preset_json("a"));
    std::filesystem::permissions(dir / "presets", std::filesystem::perms::none);
    if (::access((dir / "presets").c_str(), R_OK) == 0) {
        GTEST_SKIP() << "running with permission to read any folder";
    }
    auto listed = read_preset_directory(dir / "presets");
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().message(), "read preset directory `" + (dir / "presets").string() + "`");
}

// For a known path, find_preset returns that entry's name; otherwise it derives the name from the
// path's stem, as with gone-one. The last two paths fall back to "preset". The case-insensitive
// lookup folds only ASCII letters and compares whole names, so a trailing space misses.
TEST(PresetFiles, FindByPathAndByNameIgnoringAsciiCase) {
    const std::vector<PresetEntry> entries{{"Late Night", "/p/late-night.json"}, {"\xC3\x89t\xC3\xA9", "/p/t.json"}};
    EXPECT_EQ(find_preset(entries, "/p/late-night.json"), "Late Night");
    EXPECT_EQ(find_preset(entries, "/p/gone-one.json"), "gone-one");
    EXPECT_EQ(find_preset(entries, "/p/.."), "preset");
    EXPECT_EQ(find_preset(entries, std::filesystem::path("/p/\xff\xfe.json")), "preset");
    EXPECT_EQ(find_preset_ignoring_case(entries, "late NIGHT"), &entries[0]);
    EXPECT_EQ(find_preset_ignoring_case(entries, "\xC3\x89T\xC3\x89"), nullptr);  // only ASCII letters fold
    EXPECT_EQ(find_preset_ignoring_case(entries, "\xC3\x89t\xC3\xA9"), &entries[1]);
    EXPECT_EQ(find_preset_ignoring_case(entries, "Late Night "), nullptr);
}

}  // namespace
}  // namespace corvanite::settings
