// The scenes' settings panels in the running program, driven with the mouse: open a scene's
// section, drag a slider to its left end, see the picture change and find the new value in
// the settings file.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "e2e/app/gui_process.hpp"

namespace corvanite::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A run of rows of about one colour in a column of a screenshot.
struct ColourRun {
    int top = 0;
    int bottom = 0;  // exclusive
    std::array<int, 3> colour{};
    int height() const { return bottom - top; }
};

// The runs of at least `min_height` rows whose colour stays within 4 levels per channel of
// the run's first row, in column `x` of a fresh screenshot of the window (window
// coordinates): header bars and slider frames, in order from the top. The panel is slightly
// translucent, so the picture behind it tints its bars a little.
std::vector<ColourRun> column_runs(const fs::path& png, const Geometry& g, int x, int min_height) {
    shell("import -window root " + png.string());
    const std::string text = shell("convert " + png.string() + " -crop 1x" + std::to_string(g.height) + "+" +
                                   std::to_string(g.x + x) + "+" + std::to_string(g.y) + " +repage -depth 8 txt:-");
    std::vector<std::array<int, 3>> colours(std::size_t(g.height));
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        int col = 0;
        int row = 0;
        unsigned r = 0;
        unsigned gr = 0;
        unsigned b = 0;
        const auto hash = line.find('#');
        if (std::sscanf(line.c_str(), "%d,%d:", &col, &row) != 2 || row < 0 || row >= g.height ||
            hash == std::string::npos || std::sscanf(line.c_str() + hash, "#%2x%2x%2x", &r, &gr, &b) != 3) {
            continue;
        }
        colours[std::size_t(row)] = {int(r), int(gr), int(b)};
    }
    const auto near = [](const std::array<int, 3>& a, const std::array<int, 3>& b) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(a[std::size_t(c)] - b[std::size_t(c)]) > 4) {
                return false;
            }
        }
        return true;
    };
    std::vector<ColourRun> runs;
    int start = 0;
    for (int row = 1; row <= g.height; ++row) {
        if (row == g.height || !near(colours[std::size_t(row)], colours[std::size_t(start)])) {
            if (row - start >= min_height) {
                runs.push_back({start, row, colours[std::size_t(start)]});
            }
            start = row;
        }
    }
    return runs;
}

// Each step of the mouse lasts a few frames (the program draws at about 15 frames per
// second under llvmpipe, slower under load), so the GUI sees the press and the release in
// frames of their own.
constexpr auto kStep = 1000ms;

void mouse(const std::string& action) {
    shell("xdotool " + action);
    std::this_thread::sleep_for(kStep);
}

void move_away(const Geometry& g) {
    mouse("mousemove " + std::to_string(g.x + g.width - 5) + " " + std::to_string(g.y + g.height - 5));
}

void click(const Geometry& g, int x, int y) {
    mouse("mousemove " + std::to_string(g.x + x) + " " + std::to_string(g.y + y));
    mouse("mousedown 1");
    mouse("mouseup 1");
    move_away(g);
}

// Presses at the left edge of a slider frame (where the slider holds its minimum) and drags
// a little further left before releasing.
void drag_to_left_end(const Geometry& g, const ColourRun& frame) {
    const std::string y = std::to_string(g.y + (frame.top + frame.bottom) / 2);
    mouse("mousemove " + std::to_string(g.x + 9) + " " + y);
    mouse("mousedown 1");
    mouse("mousemove " + std::to_string(g.x + 4) + " " + y);
    mouse("mouseup 1");
    move_away(g);
}

// The stored value of a scene control once it equals `expected`, polled for up to 3 s (the
// file is written 500 ms to 1 s after the last change, later when frames are slow); else
// the last value read.
std::optional<double> stored_param(const fs::path& home, const std::string& scene, const std::string& field,
                                   double expected) {
    const fs::path file = home / "localappdata" / "Corvanite" / "settings.json";
    std::optional<double> seen;
    for (int i = 0; i < 60; ++i) {
        std::this_thread::sleep_for(50ms);
        const auto json = nlohmann::json::parse(read_file(file), nullptr, false);
        if (json.is_discarded() || !json.contains("scenes") || !json["scenes"].contains(scene)) {
            continue;
        }
        const auto& controls = json["scenes"][scene];
        const auto& params = controls.contains("params") ? controls["params"] : controls;
        if (params.contains(field) && params[field].is_number()) {
            seen = params[field].get<double>();
            if (*seen == expected) {
                break;
            }
        }
    }
    return seen;
}

TEST(ChromaPanels, DraggingSlidersChangesThePictureAndTheSettingsFile) {
    if (!display_available()) {
        GTEST_SKIP() << "no display";
    }
    TempDir home;
    const fs::path dir = home.path() / "localappdata" / "Corvanite";
    fs::create_directories(dir);
    std::ofstream(dir / "window-state.json") << "{\"width\": 800, \"height\": 600}";
    GuiProcess gui({}, home.path());
    const std::string id = gui.window_id();
    ASSERT_FALSE(id.empty()) << gui.err();
    ASSERT_TRUE(gui.wait_for_log("Audio capture started", 20s)) << gui.err();
    shell("xdotool windowfocus --sync " + id + " 2>/dev/null");
    const Geometry g = window_geometry(id);

    // Chroma 2 (the default scene): its section is the second bar in the panel's left
    // column, below "Analysis Details" and the scene picker. The panel answers clicks once
    // it has been drawn: the first frame may take seconds on a busy software rasterizer.
    auto runs = column_runs(home / "closed.png", g, 10, 15);
    for (const auto end = std::chrono::steady_clock::now() + 30s;
         runs.size() < 3u && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(200ms);
        runs = column_runs(home / "closed.png", g, 10, 15);
    }
    std::this_thread::sleep_for(kStep);
    ASSERT_GE(runs.size(), 3u);
    const ColourRun chroma2_header = runs[1];
    click(g, 100, (chroma2_header.top + chroma2_header.bottom) / 2);
    runs = column_runs(home / "open.png", g, 10, 15);
    // "Analysis Details", the section's header, "Render Resolution", "Disk Gain".
    ASSERT_GE(runs.size(), 4u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(runs[2].colour[std::size_t(c)], runs[3].colour[std::size_t(c)], 4);  // two slider frames
    }
    drag_to_left_end(g, runs[3]);
    EXPECT_EQ(stored_param(home.path(), "chroma_disk2", "disk_gain", 1.0), 1.0) << read_file(dir / "settings.json");

    // Close the section again and pick "Chroma", the first name on the scene picker's row,
    // one text line above the section bar (a separator between them).
    click(g, 100, (chroma2_header.top + chroma2_header.bottom) / 2);
    click(g, 20, chroma2_header.top - chroma2_header.height() / 2 - 6);
    ASSERT_TRUE(gui.running());

    // "Chroma Settings": Disk Gain, then Inner Radius. In silence the picture is the
    // background and the core; taking the inner radius to 0 shrinks the core to its 0.02
    // minimum.
    runs = column_runs(home / "chroma_closed.png", g, 10, 15);
    ASSERT_GE(runs.size(), 2u);
    click(g, 100, (runs[1].top + runs[1].bottom) / 2);
    runs = column_runs(home / "chroma_open.png", g, 10, 15);
    ASSERT_GE(runs.size(), 4u);
    // The disk is centred on the window; this square holds the core's right half, clear of
    // the panel.
    const Geometry picture{g.x + g.width / 2 - 60, g.y + g.height / 2 - 60, 120, 120};
    const RegionStats before = screenshot_region(home / "before.png", picture);
    drag_to_left_end(g, runs[3]);
    EXPECT_EQ(stored_param(home.path(), "chroma_disk", "inner_radius", 0.0), 0.0) << read_file(dir / "settings.json");
    const RegionStats after = screenshot_region(home / "after.png", picture);
    EXPECT_GT(std::abs(after.mean - before.mean), 0.01) << before.mean << " " << after.mean;

    // Switching the scene is an ordinary action: no frame of it is skipped with an Error.
    EXPECT_EQ(gui.err().find("Skipping scene frame"), std::string::npos) << gui.err();

    gui.signal(SIGTERM);
    EXPECT_EQ(gui.wait_exit(20s), 0);
    const std::string tuning = read_file(dir / "settings.json");
    EXPECT_NE(tuning.find("\"active_scene\": \"chroma_disk\""), std::string::npos) << tuning;
}

}  // namespace
}  // namespace corvanite::e2e
