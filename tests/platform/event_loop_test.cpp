/*
 * Tests SDL event translation and the event-loop driver. EventTranslator appends zero or more
 * WindowEvents per SDL_Event to an output vector and keeps state between calls, so occlusion and
 * modifier changes are reported only when they change. key_from_scancode maps physical keys, and
 * wait_timeout_ms turns a ControlFlow into the timeout handed to an EventSource. run_event_loop is
 * driven by a scripted source and a fixed clock to check the order of loop events, redraws and
 * exit.
 */
#include "platform/event_loop.hpp"

#include <deque>
#include <utility>
#include <string>

#include <gtest/gtest.h>

namespace corvanite::platform {
namespace {

using namespace std::chrono_literals;

// d1 and d2 go into data1 and data2. The translator reads them as width and height for a size
// change and as x and y for a move.
SDL_Event window_event(Uint8 which, Sint32 d1 = 0, Sint32 d2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = which;
    e.window.windowID = 9999;  // no such window: sizes come from the event
    e.window.data1 = d1;
    e.window.data2 = d2;
    return e;
}

// A nonzero repeat marks an auto-repeated key press.
SDL_Event key_event(Uint32 type, SDL_Scancode code, Uint16 mod = 0, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}

TEST(EventTranslator, WindowEventsBecomeTheirKinds) {
    struct Case {
        SDL_Event in;
        WindowEvent::Kind kind;
    };
    // Focus gained and focus lost both map to Focused. The flag tells them apart, as the lost case
    // below checks.
    const Case cases[] = {
        {window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600), WindowEvent::Kind::Resized},
        {window_event(SDL_WINDOWEVENT_MOVED, -5, 7), WindowEvent::Kind::Moved},
        {window_event(SDL_WINDOWEVENT_FOCUS_GAINED), WindowEvent::Kind::Focused},
        {window_event(SDL_WINDOWEVENT_FOCUS_LOST), WindowEvent::Kind::Focused},
        {window_event(SDL_WINDOWEVENT_CLOSE), WindowEvent::Kind::CloseRequested},
        {window_event(SDL_WINDOWEVENT_DISPLAY_CHANGED), WindowEvent::Kind::ScaleFactorChanged},
    };
    for (const Case& c : cases) {
        EventTranslator t;
        std::vector<WindowEvent> out;
        t.translate(c.in, out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].kind, c.kind);
        // The WindowEvent points back at its SDL_Event, so the input must outlive the output. Here
        // it lives in cases.
        EXPECT_EQ(out[0].sdl, &c.in);
    }
    // One translator and one vector serve three inputs, so out[0], out[1] and out[2] follow the
    // call order.
    EventTranslator t;
    std::vector<WindowEvent> out;
    const SDL_Event resized = window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600);
    t.translate(resized, out);
    EXPECT_EQ(out[0].width, 800u);
    EXPECT_EQ(out[0].height, 600u);
    const SDL_Event moved = window_event(SDL_WINDOWEVENT_MOVED, -5, 7);
    t.translate(moved, out);
    EXPECT_EQ(out[1].x, -5);
    EXPECT_EQ(out[1].y, 7);
    const SDL_Event lost = window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    t.translate(lost, out);
    EXPECT_FALSE(out[2].flag);
}

TEST(EventTranslator, QuitFromASignalIsACloseRequest) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EventTranslator t;
    std::vector<WindowEvent> out;
    t.translate(quit, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, WindowEvent::Kind::CloseRequested);
}

// Minimised and hidden together give one Occluded(true), and the return to view gives one
// Occluded(false). The exposures add nothing because the occlusion state does not change.
TEST(EventTranslator, HiddenAndMinimisedAreOcclusionReportedOnChangeOnly) {
    EventTranslator t;
    std::vector<WindowEvent> out;
    const SDL_Event seq[] = {window_event(SDL_WINDOWEVENT_EXPOSED), window_event(SDL_WINDOWEVENT_MINIMIZED),
                             window_event(SDL_WINDOWEVENT_HIDDEN), window_event(SDL_WINDOWEVENT_RESTORED),
                             window_event(SDL_WINDOWEVENT_EXPOSED)};
    for (const SDL_Event& e : seq) {
        t.translate(e, out);
    }
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].kind, WindowEvent::Kind::Occluded);
    EXPECT_TRUE(out[0].flag);
    EXPECT_EQ(out[1].kind, WindowEvent::Kind::Occluded);
    EXPECT_FALSE(out[1].flag);
}

TEST(EventTranslator, AltPressIsAModifierChangeBeforeTheKey) {
    EventTranslator t;
    std::vector<WindowEvent> out;
    const SDL_Event alt_down = key_event(SDL_KEYDOWN, SDL_SCANCODE_LALT, KMOD_LALT);
    const SDL_Event enter = key_event(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT);
    const SDL_Event alt_up = key_event(SDL_KEYUP, SDL_SCANCODE_LALT, KMOD_NONE);
    const SDL_Event tab_repeat = key_event(SDL_KEYDOWN, SDL_SCANCODE_TAB, KMOD_NONE, 1);
    t.translate(alt_down, out);
    t.translate(enter, out);
    t.translate(alt_up, out);
    t.translate(tab_repeat, out);
    // The count traces as follows: the Alt press gives a modifier change and its key (2), Enter
    // gives 1, the Alt release gives a modifier change and its key (2), and Tab gives 1, totalling
    // 6.
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0].kind, WindowEvent::Kind::ModifiersChanged);
    EXPECT_TRUE(out[0].modifiers.alt);
    // out[1] is the Alt key itself, and out[4] is its release.
    EXPECT_EQ(out[1].kind, WindowEvent::Kind::KeyboardInput);
    EXPECT_EQ(out[2].kind, WindowEvent::Kind::KeyboardInput);
    EXPECT_EQ(out[2].key, Key::Enter);
    EXPECT_TRUE(out[2].pressed);
    EXPECT_TRUE(out[2].modifiers.alt);
    EXPECT_EQ(out[3].kind, WindowEvent::Kind::ModifiersChanged);
    EXPECT_FALSE(out[3].modifiers.alt);
    EXPECT_EQ(out[5].key, Key::Tab);
    EXPECT_TRUE(out[5].repeat);
}

TEST(EventTranslator, PhysicalKeys) {
    const std::pair<SDL_Scancode, Key> cases[] = {
        {SDL_SCANCODE_TAB, Key::Tab},      {SDL_SCANCODE_RETURN, Key::Enter}, {SDL_SCANCODE_ESCAPE, Key::Escape},
        {SDL_SCANCODE_F11, Key::F11},      {SDL_SCANCODE_F12, Key::F12},      {SDL_SCANCODE_Q, Key::Q},
        {SDL_SCANCODE_W, Key::Other},
        {SDL_SCANCODE_KP_ENTER, Key::Other},  // keypad Enter is not the Enter of Alt+Enter
    };
    for (const auto& [code, key] : cases) {
        EXPECT_EQ(key_from_scancode(code), key) << SDL_GetScancodeName(code);
    }
}

TEST(WaitTimeout, FollowsTheControlFlow) {
    // The clock is fixed at 100 s, so deadlines are exact offsets from it.
    const Clock::time_point now{std::chrono::seconds(100)};
    EXPECT_EQ(wait_timeout_ms(ControlFlow::wait(), now), std::nullopt);
    EXPECT_EQ(wait_timeout_ms(ControlFlow::poll(), now), 0u);
    EXPECT_EQ(wait_timeout_ms(ControlFlow::wait_until(now - 1ms), now), 0u);
    // 15.7 ms rounds down to 15. A past deadline gives 0 rather than a negative value.
    EXPECT_EQ(wait_timeout_ms(ControlFlow::wait_until(now + 15700us), now), 15u);
}

// Events handed out one per wait, recording the timeouts asked for.
struct ScriptedSource : EventSource {
    // Each entry answers one wait call. nullopt means the wait timed out with no event.
    std::deque<std::optional<SDL_Event>> waits;
    // Records each timeout asked for, in call order.
    std::vector<std::optional<std::uint32_t>> timeouts;
    std::optional<SDL_Event> wait(std::optional<std::uint32_t> timeout_ms) override {
        timeouts.push_back(timeout_ms);
        // When the script runs out, the source returns SDL_QUIT, which becomes a close request, so
        // the loop under test always ends.
        if (waits.empty()) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            return quit;
        }
        auto e = waits.front();
        waits.pop_front();
        return e;
    }
    // poll never returns anything, so each loop iteration handles at most the one event from wait.
    std::optional<SDL_Event> poll() override { return std::nullopt; }
};

// Short names for loop events. Window events other than redraw, close and focus all become
// "window".
std::string name(const LoopEvent& e) {
    switch (e.kind) {
        case LoopEvent::Kind::NewEvents: return "new";
        case LoopEvent::Kind::Resumed: return "resumed";
        case LoopEvent::Kind::AboutToWait: return "wait";
        case LoopEvent::Kind::LoopExiting: return "exiting";
        case LoopEvent::Kind::User: return "user";
        case LoopEvent::Kind::Window: break;
    }
    switch (e.window.kind) {
        case WindowEvent::Kind::RedrawRequested: return "redraw";
        case WindowEvent::Kind::CloseRequested: return "close";
        case WindowEvent::Kind::Focused: return "focus";
        default: return "window";
    }
}

TEST(RunEventLoop, DispatchOrderRedrawsAndExit) {
    ScriptedSource source;
    // The first wait returns no event, as if it woke at its deadline.
    source.waits.push_back(std::nullopt);                                   // woke at the deadline
    source.waits.push_back(window_event(SDL_WINDOWEVENT_FOCUS_LOST));       // an event, no redraw
    Clock::time_point now{std::chrono::seconds(10)};
    std::vector<std::string> seen;
    int about = 0;
    run_event_loop(
        source,
        [&](ActiveEventLoop& loop, const LoopEvent& e) {
            seen.push_back(name(e));
            if (e.kind == LoopEvent::Kind::AboutToWait) {
                ++about;
                // The first AboutToWait asks for a redraw and switches to polling, so the next
                // wait gets timeout 0.
                if (about == 1) {
                    loop.request_redraw();
                    loop.set_control_flow(ControlFlow::poll());
                } else {
                    // Later waits use a deadline 16 ms ahead, so they get timeout 16.
                    loop.set_control_flow(ControlFlow::wait_until(now + 16ms));
                }
            }
            if (e.kind == LoopEvent::Kind::Window && e.window.kind == WindowEvent::Kind::CloseRequested) {
                loop.exit();
            }
        },
        [&] { return now; });
    // The trace runs: start, resumed, then wait. The timeout-0 wake then dispatches the redraw,
    // the 16 ms wait delivers the focus loss, and the empty script yields SDL_QUIT, whose close
    // leads to exit and then exiting.
    const std::vector<std::string> expected = {"new",  "resumed", "wait", "new",  "redraw", "wait",
                                               "new",  "focus",   "wait", "new",  "close",  "exiting"};
    EXPECT_EQ(seen, expected);
    ASSERT_GE(source.timeouts.size(), 3u);
    EXPECT_EQ(source.timeouts[0], 0u);   // pending redraw: no wait
    EXPECT_EQ(source.timeouts[1], 16u);  // WaitUntil
}

TEST(RunEventLoop, EventsAfterAnExitRequestAreDropped) {
    // wait always returns SDL_QUIT and the first poll adds a window close, so two close requests
    // arrive in one batch.
    struct TwoAtOnce : EventSource {
        int n = 0;
        std::optional<SDL_Event> wait(std::optional<std::uint32_t>) override {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            return quit;
        }
        std::optional<SDL_Event> poll() override {
            // Only the first poll yields an event.
            if (n++ > 0) {
                return std::nullopt;
            }
            return window_event(SDL_WINDOWEVENT_CLOSE);
        }
    } source;
    int closes = 0;
    run_event_loop(
        source,
        [&](ActiveEventLoop& loop, const LoopEvent& e) {
            if (e.kind == LoopEvent::Kind::Window && e.window.kind == WindowEvent::Kind::CloseRequested) {
                ++closes;
                loop.exit();
            }
        },
        [] { return Clock::now(); });
    // The second close arrived after exit was requested and was dropped.
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace corvanite::platform
