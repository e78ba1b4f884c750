/*
 * Tests for supervise_capture and take_discovered_sources, which keep one live audio capture in
 * line with the control panel's selected source. A Script stands in for the capture factory by
 * answering open requests from a queue of booleans. It records every open, stop, restart and
 * invalidation in one ordered list, so each test can check the exact order of side effects.
 * Fixture ties the supervisor, the panel and a hand-advanced clock together, and each redraw() is
 * a single supervision pass at the current time. Status text and log lines are checked against the
 * same scripted failures.
 */
#include "app/capture_supervision.hpp"

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace corvanite::app {
namespace {

using namespace std::chrono_literals;
using audio::AudioSource;
using audio::AudioSourceIdentity;
using audio::AudioSourceKind;
using Kind = audio::CaptureStatus::Kind;

// Builds an available output device whose identity is the id, not the label, so a source with the
// same id and a new label is still the same device.
AudioSource source(const std::string& id, const std::string& label, bool available = true) {
    return AudioSource{label, AudioSourceIdentity{AudioSourceIdentity::ById{id, AudioSourceKind::OutputDevice}},
                       AudioSourceKind::OutputDevice, available};
}

// Its destructor logs "stop <label>" into the shared event list, which shows when the supervisor
// lets go of a capture. Tests set `failed` to make the stream report as dead.
struct FakeCapture final : LiveCapture {
    FakeCapture(AudioSource s, std::vector<std::string>* log) : src(std::move(s)), events(log) {}
    ~FakeCapture() override { events->push_back("stop " + src.label); }
    audio::CaptureStatus health() const override {
        return failed ? audio::CaptureStatus::failed("Capture stream stopped unexpectedly")
                      : audio::CaptureStatus::active();
    }
    bool stream_failed() const override { return failed; }
    const AudioSource& source() const override { return src; }
    std::shared_ptr<audio::CaptureRing> ring() const override { return nullptr; }
    std::uint32_t sample_rate() const override { return 48000; }
    AudioSource src;
    std::vector<std::string>* events;
    bool failed = false;
};

// A factory that answers from a script: true opens the requested source, false fails.
struct Script {
    // Consumed from the front, one answer per open request; an empty queue counts as a failed
    // open.
    std::deque<bool> answers;
    std::vector<std::string> events;  // opens, stops, restarts and invalidations in order
    // Non-owning pointer to the most recently opened fake; it is only meaningful while the
    // supervisor still holds that capture.
    FakeCapture* last = nullptr;

    CaptureFactory factory() {
        return [this](const audio::CaptureRequest& request) -> Result<std::unique_ptr<LiveCapture>> {
            const std::string label = request.requested_source ? request.requested_source->label : "default";
            // Every open request, first or retried, must ask for a 65536-entry ring.
            EXPECT_EQ(request.ring_capacity, 65536u);
            const bool ok = !answers.empty() && answers.front();
            if (!answers.empty()) {
                answers.pop_front();
            }
            events.push_back((ok ? "open " : "open-fail ") + label);
            if (!ok) {
                // The context goes in front of the cause, so status and log text read "Loopback
                // device 'X' not found: device is gone".
                return fail(Error("device is gone").context(fmt::format("Loopback device '{}' not found", label)));
            }
            // The fake shares the script's event list, so its later "stop" lands between opens in
            // true order.
            auto c = std::make_unique<FakeCapture>(*request.requested_source, &events);
            last = c.get();
            return c;
        };
    }
    // The first hook logs an analysis restart, and the second logs the invalidation reason as an
    // integer. A switch shows up as 1, and a dead stream or a changed flag shows up as 2.
    SupervisionHooks hooks() {
        return {[this] { events.push_back("restart"); },
                [this](CalibrationState r) { events.push_back("invalidate " + std::to_string(int(r))); }};
    }
};

struct Fixture {
    Script script;
    CaptureSupervisor sup;
    ControlPanelState panel;
    // The clock starts at 100 s so tests can step it forward; retry_at is set to this time, so the
    // first redraw is already due.
    Clock::time_point now{100s};

    explicit Fixture(std::vector<AudioSource> sources) {
        panel = ControlPanelState::create([&] { return sources; });
        sup.open = script.factory();
        sup.retry_at = now;
    }
    void redraw() { supervise_capture(sup, panel, now, script.hooks()); }
};

// Timeline with answers {true, false, false, true}. At 100 s Speakers opens. At 110 s the stream
// dies and the first rebuild fails in the same pass. At 111 s nothing is due. At 112 s the retry
// fails again, and at 114 s it succeeds.
TEST(CaptureSupervision, SwitchToTheSelectionThenAStreamFailureRebuildsAtOnceAndEveryTwoSeconds) {
    testing::LogCapture log("corvanite");
    Fixture f({source("a", "Speakers"), source("b", "Headphones")});
    f.script.answers = {true, false, false, true};
    f.redraw();  // no capture yet: a switch to the selection
    EXPECT_EQ(f.script.events, (std::vector<std::string>{"open Speakers", "invalidate 1", "restart"}));
    EXPECT_EQ(f.panel.capture_status.kind, Kind::Active);
    f.script.events.clear();

    f.script.last->failed = true;
    f.now += 10s;
    f.redraw();  // dropped, and the first rebuild in the same redraw
    // The invalidation comes before the dead capture is stopped, and the restart comes before the
    // reopen attempt.
    EXPECT_EQ(f.script.events, (std::vector<std::string>{"invalidate 2", "stop Speakers", "restart",
                                                         "open-fail Speakers"}));
    EXPECT_TRUE(f.sup.rebuild_pending);
    EXPECT_EQ(f.panel.capture_status,
              audio::CaptureStatus::failed("Loopback device 'Speakers' not found: device is gone (retrying in 2s)"));
    f.script.events.clear();
    f.now += 1s;
    f.redraw();  // not yet due
    EXPECT_TRUE(f.script.events.empty());
    f.now += 1s;
    f.redraw();
    EXPECT_EQ(f.script.events, (std::vector<std::string>{"open-fail Speakers"}));
    f.script.events.clear();
    f.now += 2s;
    f.redraw();  // recovered: no second invalidation reason lost, analysis restarted once
    EXPECT_EQ(f.script.events, (std::vector<std::string>{"open Speakers", "invalidate 2", "restart"}));
    EXPECT_FALSE(f.sup.rebuild_pending);
    EXPECT_EQ(f.panel.capture_status.kind, Kind::Active);
    const std::string text = log.text();
    EXPECT_NE(text.find("warning Capture stream stopped unexpectedly; dropping the dead capture and recovering the same "
                        "source"),
              std::string::npos);
    EXPECT_NE(text.find("error Audio capture rebuild failed (Loopback device 'Speakers' not found: device is gone); "
                        "retrying in 2s"),
              std::string::npos);
    EXPECT_NE(text.find("info Audio capture recovered on 'Speakers'"), std::string::npos);
    EXPECT_NE(text.find("info Switching to audio source: Speakers"), std::string::npos);
}

// Answers {true, false}. The switch to Headphones fails, so no stop is logged, the old capture
// keeps running, and the selection goes back to Speakers.
TEST(CaptureSupervision, AFailedSwitchKeepsTheRunningCaptureAndTheSelectionGoesBack) {
    testing::LogCapture log("corvanite");
    Fixture f({source("a", "Speakers"), source("b", "Headphones")});
    f.script.answers = {true, false};
    f.redraw();
    f.script.events.clear();
    f.panel.selected_source = f.panel.sources[1];
    f.redraw();
    EXPECT_EQ(f.script.events, (std::vector<std::string>{"open-fail Headphones"}));
    EXPECT_EQ(f.panel.selected_source->label, "Speakers");
    EXPECT_EQ(f.sup.capture->source().label, "Speakers");
    EXPECT_EQ(f.panel.capture_status.kind, Kind::Active);
    EXPECT_NE(log.text().find("error Failed to switch audio source: Loopback device 'Headphones' not found: device is "
                              "gone"),
              std::string::npos);
}

// The new capture must open before the old one is stopped, so a failed open never leaves the app
// without a capture.
TEST(CaptureSupervision, ASuccessfulSwitchOpensTheNewOneBeforeStoppingTheOld) {
    Fixture f({source("a", "Speakers"), source("b", "Headphones")});
    f.script.answers = {true, true};
    f.redraw();
    f.script.events.clear();
    f.panel.selected_source = f.panel.sources[1];
    f.redraw();
    EXPECT_EQ(f.script.events,
              (std::vector<std::string>{"open Headphones", "invalidate 1", "stop Speakers", "restart"}));
    EXPECT_EQ(f.sup.capture_source->label, "Headphones");
}

// Each case starts with Speakers open and hands over a fresh list. A relabel only renames the
// running capture. A changed availability flag drops and restarts. Losing the selected device
// moves the selection to what remains, with no open, and an empty list clears the selection.
TEST(CaptureSupervision, DiscoveredListsFollowTheSelection) {
    struct Case {
        const char* name;
        std::vector<AudioSource> fresh;
        std::vector<std::string> events;
        std::string selected_label;  // empty: none
    };
    const Case cases[] = {
        {"relabelled", {source("a", "Speakers (new name)")}, {}, "Speakers (new name)"},
        {"changed flag", {source("a", "Speakers", false)}, {"invalidate 2", "stop Speakers", "restart"}, "Speakers"},
        {"gone, another remains", {source("b", "Headphones")}, {}, "Headphones"},
        {"empty list", {}, {}, ""},
    };
    for (const Case& c : cases) {
        Fixture f({source("a", "Speakers")});
        f.script.answers = {true};
        f.redraw();
        f.script.events.clear();
        take_discovered_sources(f.sup, f.panel, c.fresh, f.script.hooks());
        EXPECT_EQ(f.script.events, c.events) << c.name;
        EXPECT_EQ(f.panel.selected_source ? f.panel.selected_source->label : "", c.selected_label) << c.name;
        if (c.selected_label == "Speakers (new name)") {
            EXPECT_EQ(f.sup.capture_source->label, "Speakers (new name)");
        }
    }
}

// With the selection cleared by an empty list, a dead stream is still dropped and analysis
// restarted. No open is attempted, and later redraws keep reporting the missing selection without
// retrying.
TEST(CaptureSupervision, ARebuildWithoutASelectionReportsIt) {
    Fixture f({source("a", "Speakers")});
    f.script.answers = {true};
    f.redraw();
    f.script.last->failed = true;
    take_discovered_sources(f.sup, f.panel, std::vector<AudioSource>{}, f.script.hooks());
    f.script.events.clear();
    f.now += 5s;
    f.redraw();
    EXPECT_EQ(f.script.events, (std::vector<std::string>{"invalidate 2", "stop Speakers", "restart"}));
    EXPECT_EQ(f.panel.capture_status, audio::CaptureStatus::failed("No audio source is selected"));
    f.script.events.clear();
    f.now += 2s;
    f.redraw();
    EXPECT_TRUE(f.script.events.empty());
    EXPECT_EQ(f.panel.capture_status, audio::CaptureStatus::failed("No audio source is selected"));
}

// With no devices the factory is never called, and the status stays Starting.
TEST(CaptureSupervision, NoDeviceAtAllNeverOpens) {
    Fixture f({});
    f.redraw();
    EXPECT_TRUE(f.script.events.empty());
    EXPECT_EQ(f.panel.capture_status.kind, Kind::Starting);
}

}  // namespace
}  // namespace corvanite::app
