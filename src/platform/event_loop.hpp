#pragma once
// The event loop of the one window, over SDL2, in the shape the application is written
// against: a resumed event once at the start, window events, an about-to-wait event after
// every batch, and a loop-exiting event at the end; between batches the loop waits as the
// handler's control flow says (Wait, WaitUntil a deadline, Poll).
//
// A redraw request made during a batch (or in about-to-wait) is delivered as one
// RedrawRequested window event in the next batch, after that batch's other events; while
// one is pending the loop does not wait. Once the handler asks the loop to exit, the rest
// of the batch is dropped and loop-exiting is delivered.
//
// SDL delivers SIGINT and SIGTERM as a quit event: it is a close request here, like the
// window's own close button. Main thread only.

#include <SDL_events.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/error.hpp"

namespace corvanite::platform {

using Clock = std::chrono::steady_clock;

struct ControlFlow {
    enum class Kind : std::uint8_t { Wait, WaitUntil, Poll };
    Kind kind = Kind::Wait;
    Clock::time_point deadline{};  // for WaitUntil

    static ControlFlow wait() { return {Kind::Wait, {}}; }
    static ControlFlow wait_until(Clock::time_point t) { return {Kind::WaitUntil, t}; }
    static ControlFlow poll() { return {Kind::Poll, {}}; }
    bool operator==(const ControlFlow&) const = default;
};

// Physical keys the program acts on (by scancode, independent of the layout).
enum class Key : std::uint8_t { Other, Tab, Enter, Escape, F11, F12, Q };

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool super = false;
    bool operator==(const Modifiers&) const = default;
};

struct WindowEvent {
    enum class Kind : std::uint8_t {
        Resized,             // width, height: new inner size in physical pixels
        ScaleFactorChanged,  // the window moved to a display of another scale
        Moved,               // x, y: new position
        Focused,             // flag: gained (true) or lost (false)
        Occluded,            // flag: hidden or minimised (true), visible again (false)
        CloseRequested,
        KeyboardInput,       // key, pressed, repeat
        ModifiersChanged,    // modifiers
        RedrawRequested,
        Other,
    };
    Kind kind = Kind::Other;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool flag = false;
    Key key = Key::Other;
    bool pressed = false;
    bool repeat = false;
    Modifiers modifiers;
    const SDL_Event* sdl = nullptr;  // the SDL event it came from (for the GUI's adapter), or none
};

struct LoopEvent {
    enum class Kind : std::uint8_t { NewEvents, Window, User, Resumed, AboutToWait, LoopExiting };
    Kind kind = Kind::NewEvents;
    WindowEvent window;
};

// The handler's handle on the running loop.
class ActiveEventLoop {
public:
    void exit() { exit_requested_ = true; }
    bool exiting() const { return exit_requested_; }
    void set_control_flow(ControlFlow flow) { flow_ = flow; }
    ControlFlow control_flow() const { return flow_; }
    void request_redraw() { redraw_requested_ = true; }
    bool redraw_requested() const { return redraw_requested_; }
    // Takes the pending redraw request (used by the loop).
    bool take_redraw_request() {
        const bool r = redraw_requested_;
        redraw_requested_ = false;
        return r;
    }

private:
    bool exit_requested_ = false;
    bool redraw_requested_ = false;
    ControlFlow flow_ = ControlFlow::wait();
};

using EventHandler = std::function<void(ActiveEventLoop&, const LoopEvent&)>;

// Turns SDL events into window events; keeps the occlusion and modifier state that SDL
// reports only as separate events.
class EventTranslator {
public:
    // Appends the window events for one SDL event (none for events of no interest).
    // A quit event is a close request.
    void translate(const SDL_Event& event, std::vector<WindowEvent>& out);
    bool occluded() const { return occluded_; }

private:
    bool occluded_ = false;
    Modifiers modifiers_;
};

Key key_from_scancode(SDL_Scancode code);
Modifiers modifiers_from_sdl(std::uint16_t mod);

// Milliseconds to wait for `flow` at `now`: none for Wait (no limit), 0 for Poll and a
// passed deadline, else the time to the deadline rounded down.
std::optional<std::uint32_t> wait_timeout_ms(ControlFlow flow, Clock::time_point now);

// Where the loop takes its SDL events from; the real one is SDL's queue.
struct EventSource {
    virtual ~EventSource() = default;
    // Waits for one event, at most `timeout_ms` (none: without limit; 0: no wait).
    virtual std::optional<SDL_Event> wait(std::optional<std::uint32_t> timeout_ms) = 0;
    // One queued event, without waiting.
    virtual std::optional<SDL_Event> poll() = 0;
};

// The loop body, independent of SDL's state: runs until the handler asks to exit.
void run_event_loop(EventSource& source, const EventHandler& handler, const std::function<Clock::time_point()>& now);

// Owns SDL's video subsystem for the life of the loop. Create on the main thread.
class EventLoop {
public:
    // Initialises SDL video and events. Error: "failed to initialize the window system: {}".
    static Result<EventLoop> create();
    EventLoop(EventLoop&& other) noexcept : owns_(other.owns_) { other.owns_ = false; }
    EventLoop& operator=(EventLoop&&) = delete;
    ~EventLoop();
    // Runs until the handler asks to exit; the library itself never fails once running.
    Result<void> run(const EventHandler& handler);

private:
    EventLoop() = default;
    bool owns_ = false;
};

}  // namespace corvanite::platform
