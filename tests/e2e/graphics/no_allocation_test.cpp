// The CPU side of a frame without capture, and the ring upload, allocate nothing; so does a
// frame of the default scene with the control panel open over it.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>

#include "app/panel/control_panel_state.hpp"
#include "app/panel/overlays.hpp"
#include "scene/panel_widgets.hpp"
#include "scene/scene_catalog.hpp"
#include "scene/scene_views.hpp"

#include "support/counting_new.hpp"
#include "support/graphics_harness.hpp"

namespace corvanite {
namespace {

using P = AnalysisProduct;

TEST(RenderAllocation, AFrameAndTheRingUploadAllocateNothing) {
    // One CQT request with a GPU ring of eight hops; the third field asks for the globals bind
    // group.
    SceneRequirements merged{{{Retention::None, Retention::Hops(8), AnalysisProduct::CqtMagnitudeStereo}}, false, true};
    testing::GraphicsHarness h(64, 48, merged);
    ASSERT_TRUE(h.graphics);
    // Phosphor is on and the scene is drawn at 0.8 scale, so the watched frames also run the
    // phosphor and scaling passes.
    h.phosphor = {true, 1.0f, 100.0f, 0.2f, 0.3f};
    h.scenes.scene->scale = 0.8f;
    ProductHistories snapshot;
    snapshot.ring<P::CqtMagnitudeStereo>() = HistoryRing<HistoryEntry>(4);
    snapshot.hop_size = 512;
    snapshot.sample_rate_hz = 48000.0f;
    // A single shared array of 1296 values serves both channels of every entry, so each push
    // copies only pointers.
    auto bins = std::make_shared<const std::vector<float>>(1296, 0.5f);
    // Hop n is pushed at sample n * 512 and moves the CQT epoch forward to it.
    auto push = [&](std::uint64_t hop) {
        snapshot.ring<P::CqtMagnitudeStereo>().push_bounded(HistoryEntry{bins, bins, hop * 512, 512, 48000.0f});
        snapshot.cqt_epoch = hop * 512;
    };
    // Warm-up: targets, GUI buffers and the font atlas are made in the first frames.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(h.render().has_value());
    }
    // Both items are pushed before the watch starts, so the snapshot's own growth is not counted.
    push(1);
    push(2);
    // The watch counts allocations made while it is alive.
    testing::AllocationWatch upload_watch;
    AudioBuffer::upload(h.graphics->feature_streams(), h.graphics->queue(), snapshot);
    EXPECT_EQ(upload_watch.count(), 0u);
    // Both pushed items reached the ring.
    EXPECT_EQ(h.graphics->feature_streams()[0].filled_rows(), 2u);

    testing::AllocationWatch frame_watch;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(h.render().has_value());
    }
    // Five frames after the upload also allocate nothing.
    EXPECT_EQ(frame_watch.count(), 0u);
}

}  // namespace
}  // namespace corvanite

namespace corvanite {
namespace {

// Opens a collapsing section of the panel as a click would: its open state lives in the
// panel window's storage under the id of its title in `seed`'s scope.
void open_section(ImGuiWindow* window, ImGuiID seed, const char* title) { window->StateStorage.SetInt(ImHashStr(title, 0, seed), 1); }

// What the redraw does for a frame: the views of the active scene's requests, the scene's
// update and the render with the control panel drawn over it.
TEST(RenderAllocation, AFrameOfChroma2UnderTheOpenControlPanelAllocatesNothing) {
    ASSERT_TRUE(testing::sdl_video_ready()) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("corvanite panel frame test", 0, 0, 640, 720, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // The catalog's active scene is chroma_disk2, whose subscriptions hold 12 requests.
        SceneManager scenes = SceneCatalog::build();
        ASSERT_EQ(scenes.active_scene().id(), "chroma_disk2");
        ASSERT_EQ(scenes.active_scene().analysis_subscriptions().requests.size(), 12u);
        // The renderer is given the requests merged over all scenes.
        auto created = GraphicsState::create(window, scenes.merged_requests());
        ASSERT_TRUE(created.has_value()) << created.error().chain();
        std::unique_ptr<GraphicsState> graphics = std::move(*created);
        // Every scene gets its GPU resources, not only the active one.
        for (auto& scene : scenes.scenes) {
            auto made = scene->create_gpu_resources(graphics->scene_gpu_setup());
            ASSERT_TRUE(made.has_value()) << made.error().chain();
        }

        // Long names and texts make the panel lay out wide, wrapped strings during the watched
        // frames.
        audio::AudioSource source{"Speakers of a long description, as some drivers name them",
                                  {audio::AudioSourceIdentity::ById{"sink.speakers", audio::AudioSourceKind::OutputDevice}},
                                  audio::AudioSourceKind::OutputDevice,
                                  true};
        app::ControlPanelState panel = app::ControlPanelState::create([&] { return std::vector{source}; });
        panel.gpu_name = "llvmpipe (LLVM 15.0.6, 256 bits) under a test";
        panel.program_level = 71.5f;
        panel.estimate_input_state = ProgramLevelStatus::Warming;
        panel.settings_warning = "Saved tuning could not be loaded; defaults are active. New changes will save normally.";
        app::AnalysisHealthSnapshot health;
        health.last_publish_age = std::chrono::milliseconds(250);
        health.publish_rate = 93.75f;
        health.stage_rates.push_back({"stft_views_and_a_longer_name", 10, 0.25f, 1.5f, 93.75f});
        const std::optional<std::filesystem::path> log_path =
            std::filesystem::path("/tmp/a-folder-of-some-length/Corvanite/logs/corvanite.log");
        const std::optional<app::SceneNotice> notice;

        // The analysis snapshot is empty at 48 kHz and stays so for every frame.
        const auto snapshot = std::make_shared<const ProductHistories>(ProductHistories::create(48000.0f));
        std::vector<float> waveform_left(2048, 0.0f);
        std::vector<float> waveform_right(2048, 0.0f);
        SceneFrame frame;
        frame.window_size = {640.0f, 720.0f};
        frame.smoothed_fps = 60.0f;
        ScreenPhosphorSettings phosphor{true, 0.3f, 80.0f, 0.2f, 0.1f};
        int panels = 0;
        auto redraw = [&] {
            frame.delta_time = 1.0f / 60.0f;
            frame.time += frame.delta_time;
            // The scene area begins where the panel's covered width ends, kept within the
            // 640-pixel window.
            frame.scene_area = {std::min(panel.covered_width, 640.0f), 0.0f, 640.0f, 720.0f};
            auto views = SceneViews::assemble(waveform_left, waveform_right, snapshot,
                                              scenes.active_scene().analysis_subscriptions());
            // A failure to assemble the views makes this redraw return false.
            if (!views) {
                return false;
            }
            scenes.update_active(graphics->device(), graphics->queue(), frame, *views);
            auto overlays = [&](SceneManager& manager, const OverlayStatus* status) {
                app::OverlayInputs in{manager, frame.smoothed_fps, notice, status,    true,
                                      panel,   health,             graphics->fonts(), log_path};
                app::draw_overlays(in);
                // Counts the redraws in which the overlays were drawn.
                ++panels;
            };
            return graphics->render(frame, &*views, scenes, phosphor, overlays).has_value();
        };

        ASSERT_TRUE(redraw());
        // The first redraw has created the panel window, so its storage can now be written.
        ImGuiWindow* configuration = ImGui::FindWindowByName("configuration");
        ASSERT_NE(configuration, nullptr);
        for (const char* title : {"Analysis Details", "Chroma 2 Settings", "Audio", "Post", "Presets"}) {
            open_section(configuration, configuration->ID, title);
        }
        // Scene sections open under an id made from the scene's id within the configuration
        // window, not under the window's own id.
        const ImGuiID chroma2 = ImHashStr("chroma_disk2", 0, configuration->ID);
        for (const char* title : {"Calibration", "Melodic current tuning", "Detection & selection", "Shape", "Motion",
                                  "Color & material", "Onset bloom tuning", "Percept calibration",
                                  "Percept diagnostics"}) {
            open_section(configuration, chroma2, title);
        }
        // Warm-up with every section open: GUI buffers, glyphs and the scene's tables.
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(redraw());
        }
        // The item log is attached for one redraw only, to show that the open sections really drew
        // their contents.
        panel::ItemLog log;
        panel::set_item_log(&log);
        ASSERT_TRUE(redraw());
        panel::set_item_log(nullptr);
        EXPECT_NE(log.find("Render Resolution"), nullptr);
        EXPECT_NE(log.find("Shape"), nullptr);
        EXPECT_TRUE(std::find(log.texts.begin(), log.texts.end(), "Root final strength") != log.texts.end());

        // Five redraws with every section open must allocate nothing.
        testing::AllocationWatch watch;
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(redraw());
        }
        EXPECT_EQ(watch.count(), 0u);
        // 1 + 4 + 1 + 5 = 11 redraws, each drawing the overlays once.
        EXPECT_EQ(panels, 11);
        scenes.scenes.clear();  // scene GPU objects go before the renderer's context
        graphics.reset();
    }
    // The window is destroyed only after the scenes and the renderer inside the block are gone.
    SDL_DestroyWindow(window);
}

}  // namespace
}  // namespace corvanite
