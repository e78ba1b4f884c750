/*
 * Adapts SDL2 to the loop model the application uses. EventTranslator turns each SDL event into
 * zero or more WindowEvents and keeps modifier and occlusion state across calls. run_event_loop
 * drives the handler each round through NewEvents, the translated events, one pending redraw and
 * AboutToWait. The loop reads events through an EventSource, so SdlEventSource is the only part
 * that touches SDL's queue, and wait_timeout_ms turns the handler's ControlFlow into the wait.
 * EventLoop brackets all of this with SDL's initialisation and shutdown.
 */
#include "platform/event_loop.hpp"

#include <SDL.h>

#include <fmt/format.h>

namespace corvanite::platform {

// Maps only the keys the program reacts to; every other key, the modifier keys included, becomes
// Key::Other.
Key key_from_scancode(SDL_Scancode code) {
    switch (code) {
        case SDL_SCANCODE_TAB: return Key::Tab;
        // The main Enter key only: keypad Enter is another key and goes to the GUI as it is.
        case SDL_SCANCODE_RETURN: return Key::Enter;
        case SDL_SCANCODE_ESCAPE: return Key::Escape;
        case SDL_SCANCODE_F11: return Key::F11;
        case SDL_SCANCODE_F12: return Key::F12;
        case SDL_SCANCODE_Q: return Key::Q;
        default: return Key::Other;
    }
}

Modifiers modifiers_from_sdl(std::uint16_t mod) {
    return Modifiers{(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0};
}

void EventTranslator::translate(const SDL_Event& event, std::vector<WindowEvent>& out) {
    WindowEvent w;
    // Each event built from this one points back at the caller's SDL event, except
    // ModifiersChanged. In run_event_loop that event lives in raw, so the pointer holds only until
    // the next round clears it.
    w.sdl = &event;
    switch (event.type) {
        case SDL_QUIT:
            w.kind = WindowEvent::Kind::CloseRequested;
            out.push_back(w);
            return;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // SDL reports modifiers only with the keys; a change becomes its own event first.
            const Modifiers mods = modifiers_from_sdl(event.key.keysym.mod);
            const Key key = key_from_scancode(event.key.keysym.scancode);
            // The modifier state carried by a modifier key's own event is the state before it.
            Modifiers after = mods;
            const bool down = event.type == SDL_KEYDOWN;
            // Example: pressing left Shift with nothing held reports no shift in mods, so
            // after.shift becomes true. A ModifiersChanged with shift goes out first, then the key
            // event, which also carries shift.
            switch (event.key.keysym.scancode) {
                case SDL_SCANCODE_LALT:
                case SDL_SCANCODE_RALT: after.alt = down; break;
                case SDL_SCANCODE_LSHIFT:
                case SDL_SCANCODE_RSHIFT: after.shift = down; break;
                case SDL_SCANCODE_LCTRL:
                case SDL_SCANCODE_RCTRL: after.ctrl = down; break;
                case SDL_SCANCODE_LGUI:
                case SDL_SCANCODE_RGUI: after.super = down; break;
                default: break;
            }
            // A state equal to the last one sent emits nothing, so a key pressed with unchanged
            // modifiers yields only its key event.
            if (after != modifiers_) {
                modifiers_ = after;
                WindowEvent m;
                m.sdl = nullptr;
                m.kind = WindowEvent::Kind::ModifiersChanged;
                m.modifiers = after;
                out.push_back(m);
            }
            w.kind = WindowEvent::Kind::KeyboardInput;
            w.key = key;
            w.pressed = down;
            w.repeat = event.key.repeat != 0;
            w.modifiers = modifiers_;
            out.push_back(w);
            return;
        }
        case SDL_WINDOWEVENT:
            break;
        case SDL_TEXTINPUT:
        case SDL_TEXTEDITING:
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
            w.kind = WindowEvent::Kind::Other;
            out.push_back(w);
            return;
        default:
            return;
    }

    // Emits Occluded only on a change. Hiding and then minimising yields one event, and because
    // the flag starts false, a first SHOWN or EXPOSED yields none.
    const auto occlusion = [&](bool occluded) {
        if (occluded == occluded_) {
            return;
        }
        occluded_ = occluded;
        WindowEvent o = w;
        o.kind = WindowEvent::Kind::Occluded;
        o.flag = occluded;
        out.push_back(o);
    };
    switch (event.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            w.kind = WindowEvent::Kind::Resized;
            int width = event.window.data1;
            int height = event.window.data2;
            // The drawable size is the framebuffer in physical pixels, which can exceed data1 and
            // data2 on a high-density display; the event's own numbers remain when the window is
            // not found.
            if (SDL_Window* window = SDL_GetWindowFromID(event.window.windowID)) {
                SDL_GL_GetDrawableSize(window, &width, &height);
            }
            // Negative sizes become 0 before the unsigned cast, so they cannot wrap to huge
            // values.
            w.width = static_cast<std::uint32_t>(width < 0 ? 0 : width);
            w.height = static_cast<std::uint32_t>(height < 0 ? 0 : height);
            out.push_back(w);
            return;
        }
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            w.kind = WindowEvent::Kind::ScaleFactorChanged;
            out.push_back(w);
            return;
        case SDL_WINDOWEVENT_MOVED:
            w.kind = WindowEvent::Kind::Moved;
            w.x = event.window.data1;
            w.y = event.window.data2;
            out.push_back(w);
            return;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            w.kind = WindowEvent::Kind::Focused;
            w.flag = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            out.push_back(w);
            return;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
            occlusion(true);
            return;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_EXPOSED:
            occlusion(false);
            return;
        case SDL_WINDOWEVENT_CLOSE:
            w.kind = WindowEvent::Kind::CloseRequested;
            out.push_back(w);
            return;
        default:
            w.kind = WindowEvent::Kind::Other;
            out.push_back(w);
            return;
    }
}

std::optional<std::uint32_t> wait_timeout_ms(ControlFlow flow, Clock::time_point now) {
    switch (flow.kind) {
        case ControlFlow::Kind::Wait: return std::nullopt;
        case ControlFlow::Kind::Poll: return 0u;
        case ControlFlow::Kind::WaitUntil: break;
    }
    if (flow.deadline <= now) {
        return 0u;
    }
    // Example: a deadline 2.7 ms ahead gives 2, because the cast truncates. The clamp to
    // 0x7fffffff keeps the later conversion to int in SdlEventSource::wait positive.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(flow.deadline - now).count();
    return static_cast<std::uint32_t>(std::min<long long>(ms, 0x7fffffff));
}

// ActiveEventLoop is the only state shared with the handler; the loop reads its exit flag, control
// flow and redraw flag between handler calls.
void run_event_loop(EventSource& source, const EventHandler& handler, const std::function<Clock::time_point()>& now) {
    ActiveEventLoop loop;
    EventTranslator translator;
    std::vector<WindowEvent> batch;
    std::vector<SDL_Event> raw;
    // The reserved capacity, at least 64, also caps the batch of one round; clear keeps that
    // capacity.
    raw.reserve(64);

    handler(loop, LoopEvent{LoopEvent::Kind::NewEvents, {}});
    handler(loop, LoopEvent{LoopEvent::Kind::Resumed, {}});
    // The first round skips waiting, so a redraw requested during NewEvents or Resumed is
    // delivered at once, followed by AboutToWait.
    bool first = true;
    while (!loop.exiting()) {
        if (!first) {
            raw.clear();
            // A pending redraw is delivered without waiting.
            const auto timeout =
                loop.redraw_requested() ? std::optional<std::uint32_t>(0u) : wait_timeout_ms(loop.control_flow(), now());
            if (auto e = source.wait(timeout)) {
                raw.push_back(*e);
            }
            // Everything else already queued joins the batch; a bounded batch keeps a flood
            // of mouse motion from starving the redraw.
            while (raw.size() < raw.capacity()) {
                auto e = source.poll();
                if (!e) {
                    break;
                }
                raw.push_back(*e);
            }
            handler(loop, LoopEvent{LoopEvent::Kind::NewEvents, {}});
            batch.clear();
            for (const SDL_Event& e : raw) {
                if (e.type >= SDL_USEREVENT) {
                    continue;  // wakes the loop only
                }
                translator.translate(e, batch);
            }
            for (const WindowEvent& w : batch) {
                // Checked before each event, so the handler sees nothing more once it asks to
                // exit, and the redraw and AboutToWait below are skipped as well.
                if (loop.exiting()) {
                    break;
                }
                handler(loop, LoopEvent{LoopEvent::Kind::Window, w});
            }
        }
        first = false;
        // take_redraw_request clears the flag, so all requests made during this round's events
        // collapse into one RedrawRequested. A request made during the redraw or AboutToWait stays
        // pending and makes the next wait zero.
        if (!loop.exiting() && loop.take_redraw_request()) {
            WindowEvent redraw;
            redraw.kind = WindowEvent::Kind::RedrawRequested;
            handler(loop, LoopEvent{LoopEvent::Kind::Window, redraw});
        }
        if (!loop.exiting()) {
            handler(loop, LoopEvent{LoopEvent::Kind::AboutToWait, {}});
        }
    }
    handler(loop, LoopEvent{LoopEvent::Kind::LoopExiting, {}});
}

namespace {

class SdlEventSource final : public EventSource {
public:
    std::optional<SDL_Event> wait(std::optional<std::uint32_t> timeout_ms) override {
        SDL_Event e;
        int got = 0;
        // A zero timeout polls instead of waiting, so the loop never blocks while a redraw is
        // pending or a deadline has passed. A 0 from SDL_WaitEvent also becomes none, which gives
        // a round with no events.
        if (!timeout_ms) {
            got = SDL_WaitEvent(&e);
        } else if (*timeout_ms == 0) {
            got = SDL_PollEvent(&e);
        } else {
            got = SDL_WaitEventTimeout(&e, static_cast<int>(*timeout_ms));
        }
        if (got == 0) {
            return std::nullopt;
        }
        return e;
    }
    std::optional<SDL_Event> poll() override {
        SDL_Event e;
        if (SDL_PollEvent(&e) == 0) {
            return std::nullopt;
        }
        return e;
    }
};

}  // namespace

Result<EventLoop> EventLoop::create() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        return fail(fmt::format("failed to initialize the window system: {}", SDL_GetError()));
    }
    EventLoop loop;
    loop.owns_ = true;
    return loop;
}

// Only an EventLoop that still has owns_ quits the subsystems; the move constructor clears owns_
// on the source, so the quit happens once.
EventLoop::~EventLoop() {
    if (owns_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
}

// Always succeeds once the loop returns; the steady clock supplies now for WaitUntil deadlines.
Result<void> EventLoop::run(const EventHandler& handler) {
    SdlEventSource source;
    run_event_loop(source, handler, [] { return Clock::now(); });
    return {};
}

}  // namespace corvanite::platform
