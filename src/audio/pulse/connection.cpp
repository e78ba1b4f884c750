/*
 * Owns one libpulse threaded main loop and its context. open() creates both, connects without
 * autospawn, starts the loop thread and blocks until the context is READY, then returns the shared
 * object; the destructor tears them down in reverse. on_state is the context's state callback: it
 * passes a FAILED or TERMINATED state on to every attached StreamCore and wakes any thread waiting
 * in open() or wait_for(). Callers hold the loop lock around wait_for, last_error, attach and
 * detach, since the loop thread reads streams_ from on_state.
 */
#include "audio/pulse/connection.hpp"

#include <algorithm>

#include <pulse/error.h>
#include <pulse/proplist.h>

#include "audio/pulse/stream_core.hpp"

namespace corvanite::audio::pulse {

Result<std::shared_ptr<Connection>> Connection::open() {
    std::shared_ptr<Connection> c(new Connection());
    c->mainloop_ = pa_threaded_mainloop_new();
    if (c->mainloop_ == nullptr) {
        return fail("could not create the PulseAudio main loop");
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Corvanite");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "corvanite");
    c->context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(c->mainloop_), "Corvanite", props);
    pa_proplist_free(props);
    if (c->context_ == nullptr) {
        return fail("could not create the PulseAudio context");
    }
    // Set before connecting so no state change is missed; c.get() stays valid for the callback
    // because the destructor clears it before the context is released.
    pa_context_set_state_callback(c->context_, &Connection::on_state, c.get());
    if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return fail(fmt::format("could not connect to the PulseAudio server: {}",
                                pa_strerror(pa_context_errno(c->context_))));
    }
    // Locked before the thread starts so a state change cannot signal before this thread waits;
    // pa_threaded_mainloop_wait releases the lock while it sleeps and retakes it on wake.
    LoopLock lock(c->mainloop_);
    if (pa_threaded_mainloop_start(c->mainloop_) < 0) {
        return fail("could not start the PulseAudio main loop");
    }
    c->started_ = true;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(c->context_);
        if (state == PA_CONTEXT_READY) {
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            return fail(fmt::format("could not connect to the PulseAudio server: {}", c->last_error()));
        }
        pa_threaded_mainloop_wait(c->mainloop_);
    }
    return c;
}

Connection::~Connection() {
    if (context_ != nullptr) {
        // started_ false means no loop thread is running, so no lock is taken.
        if (started_) {
            pa_threaded_mainloop_lock(mainloop_);
        }
        // Cleared first so disconnecting does not call on_state on an object being destroyed.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        if (started_) {
            pa_threaded_mainloop_unlock(mainloop_);
        }
    }
    if (mainloop_ != nullptr) {
        if (started_) {
            pa_threaded_mainloop_stop(mainloop_);
        }
        pa_threaded_mainloop_free(mainloop_);
    }
}

std::string Connection::last_error() const { return pa_strerror(pa_context_errno(context_)); }

bool Connection::wait_for(pa_operation* op) {
    // A null operation means the request could not be issued, so there is nothing to wait for or
    // release.
    if (op == nullptr) {
        return false;
    }
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        pa_threaded_mainloop_wait(mainloop_);
    }
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

void Connection::attach(StreamCore* stream) { streams_.push_back(stream); }

void Connection::detach(StreamCore* stream) { std::erase(streams_, stream); }

void Connection::on_state(pa_context* context, void* self) {
    auto* c = static_cast<Connection*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        const std::string text = pa_strerror(pa_context_errno(context));
        for (StreamCore* stream : c->streams_) {
            stream->fail(text);
        }
    }
    c->signal();
}

}  // namespace corvanite::audio::pulse
