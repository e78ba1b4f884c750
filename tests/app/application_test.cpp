/*
 * Tests Application by driving it with loop and window events through a Harness, which injects a
 * fake window, renderer and capture and a clock the test moves by hand. The fakes append to one
 * shared event log when a capture opens, rings reset, a frame capture is asked for, or teardown
 * runs, so tests compare the log to see which steps ran and in what order. A Resumed event builds
 * the window, renderer, scene resources, capture and analysis, and each redraw then runs the
 * per-frame work. The tests cover profile runs, failure at each stage, shortcut keys, frame
 * pacing, settings saves and teardown order.
 */
#include "app/application.hpp"

#include <imgui.h>

#include <fstream>

#include <gtest/gtest.h>

#include "scene/scene_views.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/inert_scene.hpp"

namespace corvanite::app {
namespace {

using namespace std::chrono_literals;
using platform::ActiveEventLoop;
using platform::ControlFlow;
using platform::Key;
using platform::LoopEvent;
using platform::WindowEvent;

using Events = std::vector<std::string>;

// Reads the whole file into a string, used to compare the saved window state.
std::string e2e_read(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Scene whose shutdown and destruction go to the event log, so teardown order can be checked. It
// returns the requirements field as its subscriptions, and a test sets that field to demand
// specific analysis views.
struct FakeScene final : testing::InertScene {
    FakeScene(std::string id, Events* log) : InertScene(std::move(id)), log_(log) {}
    ~FakeScene() override { log_->push_back("destroy " + id_); }
    void shutdown() override { log_->push_back("shutdown " + id_); }
    const SceneRequirements& analysis_subscriptions() const override { return requirements; }
    Events* log_;
    SceneRequirements requirements;  // what the views must hold (nothing by default)
};

// Window that keeps the size it was created with; a test may change width afterwards to make the
// OS seem to have created another size. Its outer position {10, 20} is what the close test finds
// in the saved state.
struct FakeWindow final : AppWindow {
    explicit FakeWindow(Events* log, std::uint32_t w, std::uint32_t h) : log_(log), width(w), height(h) {}
    ~FakeWindow() override { log_->push_back("window destroyed"); }
    SDL_Window* sdl() const override { return nullptr; }
    std::uint32_t inner_width() const override { return width; }
    std::uint32_t inner_height() const override { return height; }
    platform::WindowPosition outer_position() const override { return {10, 20}; }
    bool is_maximized() const override { return false; }
    bool is_minimized() const override { return false; }
    bool is_fullscreen() const override { return fullscreen; }
    void set_fullscreen(bool f) override { fullscreen = f; }
    void set_title(const std::string& t) override { title = t; }
    Result<void> set_icon(const platform::IconImage&) override { return {}; }
    void show_restored_focused() override {}
    std::optional<int> current_display_refresh() const override { return refresh; }
    Events* log_;
    std::uint32_t width, height;
    bool fullscreen = false;
    std::string title;
    std::optional<int> refresh = 0;
};

// Renderer that counts renders and scene updates, keeps the last SceneFrame, and logs resizes,
// ring resets and frame captures. It fails scene-resource creation or rendering when its flags ask
// for it.
struct FakeRenderer final : Renderer {
    explicit FakeRenderer(Events* log) : log_(log) {}
    ~FakeRenderer() override { log_->push_back("graphics destroyed"); }
    std::string adapter_name() const override { return "llvmpipe"; }
    Result<void> create_scene_resources(SceneManager&) override {
        if (fail_scenes) {
            return fail("shader failed");
        }
        return {};
    }
    void resize(std::uint32_t w, std::uint32_t h) override { log_->push_back(fmt::format("resize {}x{}", w, h)); }
    void reset_feature_rings() override { log_->push_back("reset rings"); }
    void upload_feature_rings(const ProductHistories&) override {}
    void update_active_scene(SceneManager&, const SceneFrame& f, const SceneViews&) override {
        frame = f;
        ++updates;
    }
    void write_globals(float, float, float, float) override {}
    // A real ImGui frame runs so the overlays, including the control panel, lay themselves out;
    // renders is counted even when the render then fails.
    Result<void> render(const RenderInputs& in) override {
        ImGui::NewFrame();
        in.draw_overlays(nullptr);
        ImGui::Render();
        ++renders;
        if (fail_render) {
            return fail("device lost");
        }
        return {};
    }
    void request_frame_capture(std::string id) override { log_->push_back("capture " + id); }
    // Returning consume lets a test make the GUI claim every key, to see which shortcuts are
    // handled before the GUI sees them.
    bool gui_handle_event(const SDL_Event&) override { return consume; }
    GuiFonts fonts() const override { return {}; }
    Events* log_;
    bool fail_scenes = false;
    bool fail_render = false;
    bool consume = false;
    int renders = 0;
    int updates = 0;
    SceneFrame frame;
};

// Capture that always reports active and never fails. It runs at 48000 Hz with a CaptureRing built
// with 65536 and offers the output source labelled Null Output; its destruction is logged.
struct FakeCapture final : LiveCapture {
    explicit FakeCapture(Events* log) : log_(log), ring_(std::make_shared<audio::CaptureRing>(65536)) {}
    ~FakeCapture() override { log_->push_back("capture stopped"); }
    audio::CaptureStatus health() const override { return audio::CaptureStatus::active(); }
    bool stream_failed() const override { return false; }
    const audio::AudioSource& source() const override { return source_; }
    std::shared_ptr<audio::CaptureRing> ring() const override { return ring_; }
    std::uint32_t sample_rate() const override { return 48000; }
    Events* log_;
    std::shared_ptr<audio::CaptureRing> ring_;
    audio::AudioSource source_{"Null Output",
                               {audio::AudioSourceIdentity::ById{"null", audio::AudioSourceKind::OutputDevice}},
                               audio::AudioSourceKind::OutputDevice,
                               true};
};

// Owns the application and the state its injected services read: the fake time now, one failure
// switch per stage, and raw pointers to the fake window and renderer, which the application owns
// and which are set when they are created.
struct Harness {
    Events events;
    // The clock starts at 1000 s and moves only when a test advances now.
    Clock::time_point now{1000s};
    ImGuiContext* gui = nullptr;
    FakeWindow* window = nullptr;
    FakeRenderer* renderer = nullptr;
    std::optional<platform::WindowAttributes> attributes;
    bool window_fails = false;
    bool renderer_fails = false;
    bool capture_fails = false;
    bool scenes_fail = false;
    std::unique_ptr<Application> app;
    ActiveEventLoop loop;

    testing::TempDir home;
    // LOCALAPPDATA points at the temp home, where the close test finds
    // Corvanite/window-state.json.
    testing::ScopedEnv env{{{"LOCALAPPDATA", home.path().string()}}};

    // profile turns the run into a profile run; geometry is the saved window state the application
    // starts from.
    explicit Harness(std::optional<ProfileRunState> profile = std::nullopt, settings::WindowState geometry = {}) {
        gui = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // No ImGui ini file is read or written, and the font atlas is built here because ImGui
        // needs it built before the fake renderer calls NewFrame.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);

        std::vector<std::unique_ptr<Scene>> scenes;
        scenes.push_back(std::make_unique<FakeScene>("first", &events));
        scenes.push_back(std::make_unique<FakeScene>("second", &events));
        // Scene 1, second, starts active: the frame-capture test logs capture second, and the
        // scene-change test switches to 0.
        ApplicationParts parts{SceneManager(std::move(scenes), 1),
                               ControlPanelState::create([] { return std::vector<audio::AudioSource>{}; }), geometry,
                               std::move(profile), true, std::nullopt};
        ApplicationServices services;
        // Records the attributes the application asks for, so tests can check title, size,
        // position and decorations.
        services.windows.create_window =
            [this](const platform::WindowAttributes& a) -> Result<std::unique_ptr<AppWindow>> {
            attributes = a;
            if (window_fails) {
                return fail("no display");
            }
            auto w = std::make_unique<FakeWindow>(&events, a.width, a.height);
            window = w.get();
            return w;
        };
        services.windows.monitors = [] { return std::vector<platform::MonitorRect>{{0, 0, 1920, 1080}}; };
        // scenes_fail is copied into the renderer when it is created, so a test must set it before
        // Resumed.
        services.make_renderer = [this](AppWindow&, const SceneRequirements&) -> Result<std::unique_ptr<Renderer>> {
            if (renderer_fails) {
                return fail("no adapter");
            }
            auto r = std::make_unique<FakeRenderer>(&events);
            r->fail_scenes = scenes_fail;
            renderer = r.get();
            return r;
        };
        // Logs open with the requested source's label, or open default when none is chosen.
        services.open_capture = [this](const audio::CaptureRequest& req) -> Result<std::unique_ptr<LiveCapture>> {
            events.push_back(req.requested_source ? "open " + req.requested_source->label : "open default");
            if (capture_fails) {
                return fail("No audio capture sources are available");
            }
            return std::make_unique<FakeCapture>(&events);
        };
        services.enumerate_sources = [] { return std::vector<audio::AudioSource>{}; };
        services.now = [this] { return now; };
        app = std::make_unique<Application>(std::move(parts), std::move(services));
    }
    // The application is destroyed while the ImGui context still exists, and the context after it.
    ~Harness() {
        app.reset();
        ImGui::DestroyContext(gui);
    }
    void send(LoopEvent::Kind kind) { app->handle(loop, LoopEvent{kind, {}}); }
    void send(WindowEvent w) { app->handle(loop, LoopEvent{LoopEvent::Kind::Window, w}); }
    // Sends a key press; the shared static SDL_Event gives the GUI adapter a non-null raw event.
    void key(Key k, bool repeat = false) {
        static SDL_Event raw{};  // the GUI adapter's input
        WindowEvent w;
        w.kind = WindowEvent::Kind::KeyboardInput;
        w.key = k;
        w.pressed = true;
        w.repeat = repeat;
        w.sdl = &raw;
        send(w);
    }
    void redraw() {
        WindowEvent w;
        w.kind = WindowEvent::Kind::RedrawRequested;
        send(w);
    }
};

WindowEvent window_event(WindowEvent::Kind kind, bool flag = false) {
    WindowEvent w;
    w.kind = kind;
    w.flag = flag;
    return w;
}

TEST(Application, EventsBeforeTheFirstResumeChangeNothing) {
    // With no Resumed event there is no window, so modifiers, Tab and AboutToWait leave the
    // modifiers, GUI visibility and control flow at their starting values.
    Harness h;
    WindowEvent mods = window_event(WindowEvent::Kind::ModifiersChanged);
    mods.modifiers.alt = true;
    h.send(mods);
    h.key(Key::Tab);
    h.send(LoopEvent::Kind::AboutToWait);
    EXPECT_FALSE(h.app->window_status.modifiers.alt);
    EXPECT_TRUE(h.app->window_status.gui_visible);
    EXPECT_FALSE(h.loop.redraw_requested());
    EXPECT_EQ(h.loop.control_flow(), ControlFlow::wait());
}

TEST(Application, ResumeBuildsWindowRendererCaptureAndAnalysisOnce) {
    settings::WindowState g;
    g.x = 100;
    g.y = 50;
    g.width = 1024;
    g.height = 600;
    Harness h(std::nullopt, g);
    // The saved geometry sets the requested size and position; the window title gains the adapter
    // name once the renderer exists.
    h.send(LoopEvent::Kind::Resumed);
    ASSERT_TRUE(h.app->graphics);
    EXPECT_EQ(h.attributes->title, "corvanite 0.1.0 - Press Tab for controls");
    EXPECT_EQ(h.attributes->width, 1024u);
    EXPECT_EQ(h.attributes->height, 600u);
    ASSERT_TRUE(h.attributes->position);
    EXPECT_EQ(h.attributes->position->x, 100);
    EXPECT_EQ(h.window->title, "corvanite 0.1.0 - llvmpipe - Press Tab for controls");
    EXPECT_EQ(h.app->panel.gpu_name, "llvmpipe");
    // Resume opens the default source once and resets the feature rings once.
    EXPECT_EQ(h.events, (Events{"open default", "reset rings"}));
    EXPECT_TRUE(h.app->analysis.worker);
    EXPECT_EQ(h.app->panel.selected_source->label, "Null Output");
    EXPECT_EQ(h.app->panel.capture_status.kind, audio::CaptureStatus::Kind::Active);
    h.send(LoopEvent::Kind::Resumed);  // a second resume changes nothing
    EXPECT_EQ(h.events.size(), 2u);
}

TEST(Application, ResumeFailuresReportAndLeaveTheLoop) {
    struct Case {
        const char* name;
        bool window, renderer, scenes;
        const char* context;
    };
    const Case cases[] = {
        {"window", true, false, false, "Corvanite could not create its window: no display"},
        {"renderer", false, true, false, "Corvanite could not start its GPU renderer."},
        {"scenes", false, false, true, "Corvanite could not initialize its visualizations: shader failed"},
    };
    // Each case fails a different stage of resume. Every failure sets failed, drops the graphics,
    // asks the loop to exit and logs its context line.
    for (const Case& c : cases) {
        testing::LogCapture log("corvanite");
        ProfileRunState quiet;  // profile-run: no message box
        quiet.width = 640;
        quiet.height = 360;
        quiet.refresh_hz = 60.0f;
        Harness h(quiet);
        h.window_fails = c.window;
        h.renderer_fails = c.renderer;
        h.scenes_fail = c.scenes;
        h.send(LoopEvent::Kind::Resumed);
        EXPECT_TRUE(h.loop.exiting()) << c.name;
        EXPECT_TRUE(h.app->failed) << c.name;
        EXPECT_FALSE(h.app->graphics) << c.name;
        EXPECT_NE(log.text().find(c.context), std::string::npos) << c.name << log.text();
    }
}

TEST(Application, ProfileRunRefusesAWrongSizeOrRefreshRate) {
    struct Case {
        std::uint32_t created_width;
        float required_hz;
        const char* line;
    };
    // Against the 60 Hz the monitor reports, a 600-wide window fails the size check and 160 Hz
    // fails the refresh check.
    const Case cases[] = {
        {600, 60.0f, "Profile run requested a 640x360 physical client but the OS created 600x360; refusing a "
                     "mislabeled capture"},
        {640, 160.0f, "Profile run requires 160.000 Hz but the window's monitor reports 60.000 Hz; refusing a "
                      "mislabeled capture"},
        {640, 60.5f, nullptr},  // exactly 0.5 Hz apart passes
    };
    for (const Case& c : cases) {
        testing::LogCapture log("corvanite");
        ProfileRunState run;
        run.scene = "second";
        run.width = 640;
        run.height = 360;
        run.refresh_hz = c.required_hz;
        Harness h(run);
        const std::uint32_t created = c.created_width;
        // The wrapper captures a copy of the original create_window, so it calls that rather than
        // itself, then changes the width the window reports.
        auto make = h.app->services.windows.create_window;
        h.app->services.windows.create_window = [&, make](const platform::WindowAttributes& a) {
            auto w = make(a);
            h.window->width = created;
            return w;
        };
        h.send(LoopEvent::Kind::Resumed);
        if (c.line != nullptr) {
            EXPECT_TRUE(h.loop.exiting());
            EXPECT_TRUE(h.app->failed);
            EXPECT_FALSE(h.app->graphics);
            EXPECT_NE(log.text().find(c.line), std::string::npos) << log.text();
        } else {
            EXPECT_FALSE(h.loop.exiting());
            EXPECT_TRUE(h.app->graphics);
            EXPECT_TRUE(h.app->profile_run->started_at);
            EXPECT_EQ(h.attributes->title, "corvanite 0.1.0 profile - second");
            EXPECT_FALSE(h.attributes->resizable);
            EXPECT_FALSE(h.attributes->decorations);
            EXPECT_NE(log.text().find("Profile warmup started: scene=second, physical=640x360, required_refresh=60.500 "
                                      "Hz, detected_refresh=60.000 Hz, warmup=0.000 s, duration=0.000 s, gui=hidden, "
                                      "audio=disabled, fullscreen=windowed, render_scale=100%"),
                      std::string::npos)
                << log.text();
            EXPECT_EQ(h.events, Events{});  // no capture without live audio
        }
    }
}

TEST(Application, AboutToWaitPacesRedrawsAndSleepsWhileOccluded) {
    Harness h;
    h.send(LoopEvent::Kind::Resumed);
    // The first AboutToWait after resume asks for a redraw and keeps polling.
    h.send(LoopEvent::Kind::AboutToWait);
    EXPECT_TRUE(h.loop.take_redraw_request());
    EXPECT_EQ(h.loop.control_flow(), ControlFlow::poll());
    h.redraw();
    EXPECT_EQ(h.renderer->renders, 1);
    // After a frame, the loop waits until the next frame's deadline for a 60 Hz rate; reaching
    // that time brings the redraw request back.
    const Clock::time_point deadline = h.now + frame_deadline_interval(60.0f, true, false, 60.0f);
    h.send(LoopEvent::Kind::AboutToWait);
    EXPECT_FALSE(h.loop.redraw_requested());
    EXPECT_EQ(h.loop.control_flow(), ControlFlow::wait_until(deadline));
    h.now = deadline;
    h.send(LoopEvent::Kind::AboutToWait);
    EXPECT_TRUE(h.loop.take_redraw_request());

    // While occluded, the loop waits with no deadline and analysis is switched off; it is switched
    // on again when the window shows.
    h.send(window_event(WindowEvent::Kind::Occluded, true));
    h.send(LoopEvent::Kind::AboutToWait);
    EXPECT_EQ(h.loop.control_flow(), ControlFlow::wait());
    EXPECT_FALSE(h.app->analysis.worker->control->enabled.load());
    h.now += 10s;
    h.send(window_event(WindowEvent::Kind::Occluded, false));
    EXPECT_TRUE(h.app->analysis.worker->control->enabled.load());
    h.redraw();  // the hidden time is not one long frame
    EXPECT_EQ(h.renderer->frame.delta_time, 0.0f);
}

TEST(Application, ShortcutKeysBeforeAndAfterTheGui) {
    testing::LogCapture log("corvanite");
    Harness h;
    h.send(LoopEvent::Kind::Resumed);
    h.renderer->consume = true;  // the GUI wants every key
    // Tab is handled before the GUI sees the key, so it hides the GUI even though the GUI consumes
    // keys.
    h.key(Key::Tab);
    EXPECT_FALSE(h.app->window_status.gui_visible);
    h.key(Key::Tab, true);  // auto-repeat: nothing
    EXPECT_FALSE(h.app->window_status.gui_visible);
    WindowEvent alt = window_event(WindowEvent::Kind::ModifiersChanged);
    alt.modifiers.alt = true;
    h.send(alt);
    h.key(Key::Tab);  // Alt+Tab goes to the GUI
    EXPECT_FALSE(h.app->window_status.gui_visible);
    h.key(Key::Enter);  // Alt+Enter: fullscreen
    EXPECT_TRUE(h.window->fullscreen);
    // Fullscreen is also recorded in the window state that gets saved.
    EXPECT_TRUE(h.app->window_persistence.window_state.fullscreen);
    h.send(window_event(WindowEvent::Kind::Focused, true));  // focus clears the modifiers
    EXPECT_FALSE(h.app->window_status.modifiers.alt);
    h.key(Key::Escape);  // fullscreen Escape leaves fullscreen, never quits
    EXPECT_FALSE(h.window->fullscreen);
    EXPECT_FALSE(h.loop.exiting());
    // F12 asks the renderer to capture the active scene's frame and requests a redraw to produce
    // it.
    h.key(Key::F12);
    EXPECT_EQ(h.events.back(), "capture second");
    EXPECT_TRUE(h.loop.take_redraw_request());
    // Unlike Tab, Enter, Escape and F12, Q goes to the GUI first and quits only when the GUI
    // leaves it alone.
    h.key(Key::Q);  // consumed by the GUI: stays
    EXPECT_FALSE(h.loop.exiting());
    h.renderer->consume = false;
    h.key(Key::Q);
    EXPECT_TRUE(h.loop.exiting());
    // Each toggle is logged at info level.
    const std::string text = log.text();
    EXPECT_NE(text.find("info GUI hidden"), std::string::npos);
    EXPECT_NE(text.find("info Fullscreen enabled"), std::string::npos);
    EXPECT_NE(text.find("info Fullscreen disabled"), std::string::npos);
}

TEST(Application, ProfileRunIgnoresFullscreenAndFrameCaptureKeys) {
    // In a profile run F11 and F12 do nothing, occlusion never stops redraws, and Escape quits.
    ProfileRunState run;
    run.width = 1280;
    run.height = 720;
    run.refresh_hz = 60.0f;
    Harness h(run);
    h.send(LoopEvent::Kind::Resumed);
    h.key(Key::F11);
    EXPECT_FALSE(h.window->fullscreen);
    h.key(Key::F12);
    EXPECT_TRUE(h.events.empty());
    h.send(window_event(WindowEvent::Kind::Occluded, true));
    h.send(LoopEvent::Kind::AboutToWait);
    EXPECT_TRUE(h.loop.redraw_requested());  // never sleeps while occluded
    h.key(Key::Escape);
    EXPECT_TRUE(h.loop.exiting());
}

TEST(Application, CloseRequestSavesTheWindowStateAndTeardownFollowsItsOrder) {
    testing::LogCapture log("corvanite");
    Harness h;
    h.send(LoopEvent::Kind::Resumed);
    h.redraw();
    // CloseRequested saves the window state at once: the position comes from the window's outer
    // position and the size is the 1280x720 it was created with.
    h.send(window_event(WindowEvent::Kind::CloseRequested));
    EXPECT_TRUE(h.loop.exiting());
    EXPECT_NE(log.text().find("info Window closed"), std::string::npos);
    const auto path = h.home.path() / "Corvanite" / "window-state.json";
    EXPECT_EQ(settings::window_state_from_json(e2e_read(path)),
              (settings::WindowState{10, 20, 1280, 720, false, false}));
    h.send(LoopEvent::Kind::LoopExiting);
    // Clearing the log after LoopExiting leaves only what destroying the application logs:
    // graphics, then window, then capture, then each scene's shutdown before any scene is
    // destroyed.
    h.events.clear();
    h.app.reset();
    EXPECT_EQ(h.events, (Events{"graphics destroyed", "window destroyed", "capture stopped", "shutdown first",
                                "shutdown second", "destroy first", "destroy second"}));
}

TEST(Application, ARenderErrorEndsTheRun) {
    testing::LogCapture log("corvanite");
    ProfileRunState run;
    run.width = 1280;
    run.height = 720;
    run.refresh_hz = 60.0f;
    run.duration = 60s;
    Harness h(run);
    h.send(LoopEvent::Kind::Resumed);
    // A render error during a profile run exits the loop, marks the run failed and logs the
    // reason.
    h.renderer->fail_render = true;
    h.redraw();
    EXPECT_TRUE(h.loop.exiting());
    EXPECT_TRUE(h.app->failed);
    EXPECT_NE(log.text().find("Corvanite stopped rendering and has to close: device lost"), std::string::npos);
}

TEST(Application, SceneChangeRestartsTheAnalysisAndTheSceneAreaFollowsThePanel) {
    Harness h;
    h.send(LoopEvent::Kind::Resumed);
    h.redraw();
    // The first redraw lays out the control panel, which covers a width of 280.
    EXPECT_FLOAT_EQ(h.app->panel.covered_width, 280.0f);
    h.events.clear();
    // Switching the active scene restarts the analysis once, seen as one ring reset, and the scene
    // area then starts where the panel ends.
    h.app->scene_manager.active = 0;
    h.now += 20ms;
    h.redraw();
    EXPECT_EQ(h.events, Events{"reset rings"});
    EXPECT_EQ(h.app->analysis.scene_index, 0u);
    EXPECT_FLOAT_EQ(h.renderer->frame.scene_area[0], 280.0f);
    EXPECT_FLOAT_EQ(h.renderer->frame.scene_area[2], 1280.0f);
}

}  // namespace
}  // namespace corvanite::app

namespace corvanite::app {
namespace {

// The listener's analysis anchor follows the panel's calibration; each change restarts the
// analysis once, seen as one ring reset, within the redraw that sees it.
TEST(Application, ANewAnchorOrGainRestartsTheAnalysisOnceInTheSameRedraw) {
    Harness h;
    h.send(LoopEvent::Kind::Resumed);
    h.redraw();
    h.events.clear();
    // An applied estimate moves the anchor: one restart with it.
    h.app->panel.calibration_anchor = 90.0f;
    h.app->panel.calibration_state = CalibrationState::Applied;
    h.now += 20ms;
    h.redraw();
    EXPECT_EQ(h.events, Events{"reset rings"});
    EXPECT_EQ(h.app->listener.analysis_anchor, 90.0f);
    // A further redraw with the same anchor restarts nothing.
    h.now += 20ms;
    h.redraw();
    EXPECT_EQ(h.events.size(), 1u);
    // A gain change invalidates it: back to 96 and one restart.
    h.app->panel.global.audio_gain = 2.0f;
    h.now += 20ms;
    h.redraw();
    EXPECT_EQ(h.events.size(), 2u);
    EXPECT_EQ(h.app->panel.calibration_state, CalibrationState::StaleGainChanged);
    EXPECT_EQ(h.app->listener.analysis_anchor, 96.0f);
    EXPECT_EQ(h.app->analysis.worker->control->gain(), 2.0f);
    // Without a calibration applied, a gain change restarts nothing (the anchor stays 96).
    h.app->panel.global.audio_gain = 3.0f;
    h.now += 20ms;
    h.redraw();
    EXPECT_EQ(h.events.size(), 2u);
}

}  // namespace
}  // namespace corvanite::app

namespace corvanite::app {
namespace {

// Counts occurrences of part in text, searching again from one past each match so overlapping
// matches count too.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// No capture at resume: the status says why, the run goes on without analysis, and the
// supervision tries again 2 s later.
TEST(Application, CaptureFailureAtResumeFailsTheStatusAndRetriesTwoSecondsLater) {
    testing::LogCapture log("corvanite");
    Harness h;
    // capture_fails is set before Resumed so the first capture attempt fails.
    h.capture_fails = true;
    const Clock::time_point resumed = h.now;
    h.send(LoopEvent::Kind::Resumed);
    ASSERT_TRUE(h.app->graphics);
    EXPECT_FALSE(h.loop.exiting());
    EXPECT_FALSE(h.app->failed);
    EXPECT_NE(log.text().find("Failed to start audio capture: No audio capture sources are available"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(h.app->panel.capture_status,
              audio::CaptureStatus::failed("No audio capture sources are available"));
    EXPECT_FALSE(h.app->supervisor.capture);
    EXPECT_FALSE(h.app->analysis.worker);
    EXPECT_TRUE(h.app->supervisor.rebuild_pending);
    EXPECT_EQ(h.app->supervisor.retry_at, resumed + 2s);
    // The rings are still reset even though no capture started.
    EXPECT_EQ(h.events, (Events{"open default", "reset rings"}));

    // A source is chosen meanwhile; before the 2 s nothing is tried.
    FakeCapture probe(&h.events);
    h.app->panel.selected_source = probe.source_;
    h.capture_fails = false;
    // At 1.9 s the retry is not yet due; at exactly 2 s it opens the chosen source, starts the
    // analysis and resets the rings again.
    h.now = resumed + 1900ms;
    h.redraw();
    EXPECT_EQ(h.events, (Events{"open default", "reset rings"}));
    EXPECT_EQ(h.app->panel.capture_status.kind, audio::CaptureStatus::Kind::Failed);
    h.now = resumed + 2s;
    h.redraw();
    EXPECT_EQ(h.events, (Events{"open default", "reset rings", "open Null Output", "reset rings"}));
    EXPECT_TRUE(h.app->supervisor.capture);
    EXPECT_FALSE(h.app->supervisor.rebuild_pending);
    EXPECT_EQ(h.app->panel.capture_status.kind, audio::CaptureStatus::Kind::Active);
    EXPECT_TRUE(h.app->analysis.worker);
}

// A start-up snapshot whose octave-fold and HPCP rings hold one item each, with `fold_right`
// and `hpcp_right` bins on the right against 144 and 12 on the left: a mismatch fails the
// scene's views.
std::shared_ptr<const ProductHistories> views_snapshot(std::size_t fold_right, std::size_t hpcp_right) {
    // Each entry holds left and right bin vectors of zeros; the other HistoryEntry arguments are
    // the same for every entry.
    auto entry = [](std::size_t left, std::size_t right) {
        return HistoryEntry{std::make_shared<const std::vector<float>>(left, 0.0f),
                            std::make_shared<const std::vector<float>>(right, 0.0f), 512, 512, 48000.0f};
    };
    ProductHistories h = ProductHistories::create(48000.0f);
    // Each ring holds one item, so the pushed entry is the one the views read.
    h.ring<AnalysisProduct::CqtOctaveFoldStereo>() = HistoryRing<HistoryEntry>(1);
    h.ring<AnalysisProduct::CqtOctaveFoldStereo>().push_bounded(entry(144, fold_right));
    h.ring<AnalysisProduct::HpcpStereo>() = HistoryRing<HistoryEntry>(1);
    h.ring<AnalysisProduct::HpcpStereo>().push_bounded(entry(12, hpcp_right));
    return std::make_shared<const ProductHistories>(std::move(h));
}

// Views that cannot be assembled: the notice holds the newest reason in every failing
// frame, each distinct reason is logged once at Error, the scene is not updated (the frame
// is still drawn), and the first frame that assembles again logs the recovery once and
// updates the scene. No capture runs, so the redraw reads the start-up snapshot.
TEST(Application, SceneViewFailuresSetTheNoticeLogOncePerReasonAndSkipTheUpdate) {
    testing::LogCapture log("corvanite");
    Harness h;
    // With no capture there is no worker, so each redraw reads analysis.startup_histories, which
    // frame_with replaces.
    h.capture_fails = true;
    h.send(LoopEvent::Kind::Resumed);
    ASSERT_FALSE(h.app->analysis.worker);
    auto& scene = static_cast<FakeScene&>(*h.app->scene_manager.scenes[1]);
    // The active scene, second, asks for one hop of the octave-fold and HPCP products, so both
    // views are assembled each frame.
    scene.requirements.requests = {{Retention::Hops(1), Retention::None, AnalysisProduct::CqtOctaveFoldStereo},
                                   {Retention::Hops(1), Retention::None, AnalysisProduct::HpcpStereo}};
    const std::string fold_text = "octave-fold view must contain matching left/right bins";
    const std::string hpcp_text = "HPCP view must contain matching left/right bins";
    const std::string fold_line = "error Failed to assemble scene analysis for scene `second`: " + fold_text;
    const std::string hpcp_line = "error Failed to assemble scene analysis for scene `second`: " + hpcp_text;
    const std::string recovered = "info Scene analysis recovered for scene `second`";
    auto frame_with = [&](std::shared_ptr<const ProductHistories> snapshot) {
        h.app->analysis.startup_histories = std::move(snapshot);
        h.now += 20ms;
        h.redraw();
    };

    // Three frames with the same fold mismatch set the same notice but log it only once.
    for (int frame = 0; frame < 3; ++frame) {
        frame_with(views_snapshot(100, 12));
        ASSERT_TRUE(h.app->scene_notice);
        EXPECT_EQ(*h.app->scene_notice, (SceneNotice{"second", fold_text}));
    }
    EXPECT_EQ(occurrences(log.text(), fold_line), 1u) << log.text();
    // The fold bins now match at 144, so the HPCP mismatch is reported instead.
    frame_with(views_snapshot(144, 3));
    ASSERT_TRUE(h.app->scene_notice);
    EXPECT_EQ(*h.app->scene_notice, (SceneNotice{"second", hpcp_text}));
    EXPECT_EQ(occurrences(log.text(), hpcp_line), 1u) << log.text();
    frame_with(views_snapshot(100, 3));  // the first reason again: a change, logged again
    EXPECT_EQ(*h.app->scene_notice, (SceneNotice{"second", fold_text}));
    EXPECT_EQ(occurrences(log.text(), fold_line), 2u) << log.text();
    // All five failing frames were drawn, and none of them updated the scene.
    EXPECT_EQ(h.renderer->updates, 0);
    EXPECT_EQ(h.renderer->renders, 5);
    EXPECT_EQ(occurrences(log.text(), recovered), 0u);

    // Matching bins clear the notice, update the scene in each frame, and log the recovery once.
    for (int frame = 0; frame < 2; ++frame) {
        frame_with(views_snapshot(144, 12));
        EXPECT_FALSE(h.app->scene_notice);
    }
    EXPECT_EQ(h.renderer->updates, 2);
    EXPECT_EQ(occurrences(log.text(), recovered), 1u) << log.text();
}

// A settings request queued in the last frame runs before the forced save at close, so
// the saved document holds its outcome.
TEST(Application, CloseRunsThePendingSettingsRequestBeforeTheForcedSave) {
    Harness h;
    h.send(LoopEvent::Kind::Resumed);
    h.redraw();
    const auto preset = h.home.path() / "club.json";
    // A preset that sets only the global audio gain, to 2.5.
    std::ofstream(preset) << R"({"name": "club", "settings": {"global": {"audio_gain": 2.5}}})";
    // A store at settings.json in the temp home, seeded from the current panel and scenes.
    h.app->tuning.store = SettingsStore{h.home.path() / "settings.json",
                                        snapshot_persistent_settings(h.app->panel, h.app->scene_manager),
                                        std::nullopt,
                                        {}};
    std::vector<settings::PersistentSettings> saved;
    // The save hook records each document it is given and reports success.
    h.app->tuning.save = [&](const std::filesystem::path&, const settings::PersistentSettings& document) -> Result<void> {
        saved.push_back(document);
        return {};
    };
    // A load queued as if from the last frame; the close must run it before saving.
    h.app->panel.pending_request = settings::SettingsRequest::load(preset);
    h.send(window_event(WindowEvent::Kind::CloseRequested));
    EXPECT_TRUE(h.loop.exiting());
    // The request is consumed, its status is set, and exactly one save holds the preset's gain.
    EXPECT_FALSE(h.app->panel.pending_request);
    EXPECT_EQ(h.app->panel.preset_status, "Loaded preset `club`.");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_FLOAT_EQ(saved[0].global.audio_gain, 2.5f);
    // The loop-exiting event that follows finds nothing more to save.
    h.send(LoopEvent::Kind::LoopExiting);
    EXPECT_EQ(saved.size(), 1u);
}

}  // namespace
}  // namespace corvanite::app
