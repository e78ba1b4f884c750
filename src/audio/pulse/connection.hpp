#pragma once
// One connection to the sound server: a threaded main loop and a context. Internal to
// the libpulse layer.

#include <memory>
#include <string>
#include <vector>

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

#include "core/error.hpp"

namespace corvanite::audio::pulse {

struct StreamCore;

class Connection {
public:
    // Connects to the server named by the environment (no autospawn) and waits until the
    // context is ready.
    static Result<std::shared_ptr<Connection>> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }

    // The server's last error as text. Call with the loop locked.
    std::string last_error() const;
    // Waits until `op` is no longer running, then releases it; false when it did not
    // complete (for instance because the connection died). Call with the loop locked.
    bool wait_for(pa_operation* op);
    // Wakes a thread that waits for the loop. Called from the loop's callbacks.
    void signal() { pa_threaded_mainloop_signal(mainloop_, 0); }

    // Streams that hear of a connection failure. Call with the loop locked.
    void attach(StreamCore* stream);
    void detach(StreamCore* stream);

private:
    Connection() = default;
    static void on_state(pa_context* context, void* self);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    bool started_ = false;
    std::vector<StreamCore*> streams_;
};

// Holds the main loop's lock for its scope.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

}  // namespace corvanite::audio::pulse
