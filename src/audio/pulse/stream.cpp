/*
 * Builds and runs PulseAudio record streams. build_input_stream turns a SupportedStreamConfig into
 * a corked pa_stream bound to a heap StreamCore, waits until it is READY, and wraps it in a Stream
 * that shares the Connection; play() uncorks it, and reset() detaches and disconnects it under the
 * loop lock. On the loop thread, on_read peeks each fragment and passes it through deliver_block
 * to on_data, and on_stream_state routes a FAILED state into StreamCore::fail, which runs on_error
 * at most once.
 */
#include <algorithm>
#include <cstring>
#include <utility>

#include <pulse/error.h>
#include <pulse/stream.h>

#include "audio/pulse/connection.hpp"
#include "audio/pulse/host.hpp"
#include "audio/pulse/stream_core.hpp"

namespace corvanite::audio::pulse {

namespace {

// Frames per fragment that record streams ask for.
constexpr std::uint32_t kFragmentFrames = 512;

// Only formats the server can produce in this machine's byte order are accepted; the rest yield
// nullopt and the build fails.
std::optional<pa_sample_format_t> server_format(SampleFormat format) {
    switch (format) {
        case SampleFormat::U8: return PA_SAMPLE_U8;
        case SampleFormat::I16: return PA_SAMPLE_S16NE;
        case SampleFormat::I32: return PA_SAMPLE_S32NE;
        case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
        default: return std::nullopt;
    }
}

template <typename T>
void deliver_as(StreamCore& core, const void* data, std::size_t bytes) {
    const std::size_t count = bytes / sizeof(T);
    // The aligned case hands the server's own memory to the callback with no copy; count drops any
    // trailing partial sample.
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(T) == 0) {
        core.on_data(SampleBlock(std::span<const T>(static_cast<const T*>(data), count)));
        return;
    }
    // Misaligned for T: hand the block over in aligned pieces of whole frames, without allocating.
    const std::size_t channels = std::max<std::size_t>(core.channels, 1);
    // The largest whole-frame sample count that fits the scratch buffer: with float and 6
    // channels, 16384 / 4 = 4096 samples, rounded down to 4092, so each piece ends on a frame
    // boundary.
    const std::size_t piece = sizeof(core.scratch) / sizeof(T) / channels * channels;
    const auto* source = static_cast<const std::byte*>(data);
    for (std::size_t done = 0; done < count; done += piece) {
        const std::size_t n = std::min(piece, count - done);
        std::memcpy(core.scratch.data(), source + done * sizeof(T), n * sizeof(T));
        core.on_data(SampleBlock(std::span<const T>(reinterpret_cast<const T*>(core.scratch.data()), n)));
    }
}

void on_read(pa_stream* stream, std::size_t, void* userdata) {
    auto& core = *static_cast<StreamCore*>(userdata);
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // A zero size means nothing is left to peek, so no drop follows; a failed peek also ends
        // this call.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
            return;
        }
        if (data != nullptr) {  // a hole carries no samples
            deliver_block(core, data, bytes);
        }
        // Each peeked fragment, hole or not, is dropped before the next peek.
        pa_stream_drop(stream);
    }
}

void on_stream_state(pa_stream* stream, void* userdata) {
    auto& core = *static_cast<StreamCore*>(userdata);
    if (pa_stream_get_state(stream) == PA_STREAM_FAILED) {
        // last_error reads the context's error; fail does nothing if a failure was already
        // reported.
        core.fail(core.connection->last_error());
    }
    core.connection->signal();
}

// Used as the completion callback for cork so that wait_for in play() wakes.
void on_success(pa_stream*, int, void* userdata) { static_cast<Connection*>(userdata)->signal(); }

}  // namespace

void deliver_block(StreamCore& core, const void* data, std::size_t bytes) {
    switch (core.format) {
        case SampleFormat::U8: deliver_as<std::uint8_t>(core, data, bytes); break;
        case SampleFormat::I16: deliver_as<std::int16_t>(core, data, bytes); break;
        case SampleFormat::I32: deliver_as<std::int32_t>(core, data, bytes); break;
        default: deliver_as<float>(core, data, bytes); break;
    }
}

void StreamCore::fail(std::string text) {
    if (failed) {
        return;
    }
    failed = true;
    if (on_error) {
        on_error(StreamError{std::move(text)});
    }
}

Result<Stream> Device::build_input_stream(const SupportedStreamConfig& config, DataCallback on_data,
                                          ErrorCallback on_error) const {
    if (connection_ == nullptr) {
        return fail("the device is not connected to a sound server");
    }
    const auto format = server_format(config.sample_format);
    if (!format) {
        return fail(fmt::format("The sample format {} is not supported by the sound server.",
                                sample_format_name(config.sample_format)));
    }
    pa_sample_spec spec{*format, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
    if (!pa_sample_spec_valid(&spec)) {
        return fail("The requested stream configuration is not supported by the device.");
    }
    // The device's channel map is kept when its channel count matches the request; otherwise a
    // default map is made for the requested count, so a 2-channel sink asked for 1 channel gets
    // the default mono map.
    pa_channel_map map = info_.channel_map;
    if (map.channels != spec.channels || !pa_channel_map_valid(&map)) {
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    }

    // Heap-allocated so its address, given to libpulse as userdata, stays the same when the Stream
    // is moved.
    auto core = std::make_unique<StreamCore>();
    core->connection = connection_.get();
    core->format = config.sample_format;
    core->sample_rate = config.sample_rate;
    core->channels = config.channels;
    core->on_data = std::move(on_data);

    Connection& conn = *connection_;
    const LoopLock lock(conn.mainloop());
    core->stream = pa_stream_new(conn.context(), "Corvanite capture", &spec, &map);
    if (core->stream == nullptr) {
        return fail(fmt::format("could not create the record stream: {}", conn.last_error()));
    }
    pa_stream_set_state_callback(core->stream, &on_stream_state, core.get());
    pa_stream_set_read_callback(core->stream, &on_read, core.get());

    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    // One fragment of 512 frames: F32 stereo has 8-byte frames, so fragsize is 4096 bytes. The
    // other fields set to -1 leave the server's defaults.
    attr.fragsize = static_cast<std::uint32_t>(kFragmentFrames * pa_frame_size(&spec));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                      PA_STREAM_START_CORKED);
    // Clears the callbacks before disconnecting so no callback reaches core after the build
    // returns and frees it.
    const auto drop_stream = [&] {
        pa_stream_set_state_callback(core->stream, nullptr, nullptr);
        pa_stream_set_read_callback(core->stream, nullptr, nullptr);
        pa_stream_disconnect(core->stream);
        pa_stream_unref(core->stream);
        core->stream = nullptr;
    };
    if (pa_stream_connect_record(core->stream, info_.record_source.c_str(), &attr, flags) < 0) {
        auto error = fmt::format("could not connect the record stream: {}", conn.last_error());
        drop_stream();
        return fail(std::move(error));
    }
    // wait releases the loop lock while it sleeps; on_stream_state signals each change so the
    // state is read again.
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(core->stream);
        if (state == PA_STREAM_READY) {
            break;
        }
        if (!PA_STREAM_IS_GOOD(state)) {
            auto error = fmt::format("could not connect the record stream: {}", conn.last_error());
            drop_stream();
            return fail(std::move(error));
        }
        pa_threaded_mainloop_wait(conn.mainloop());
    }
    // A failure before the stream is handed out is the build's error, not a stream error.
    core->failed = false;
    // on_error is set only now, and the core attached to the connection only now, so connection
    // failures reach the stream once it is handed out.
    core->on_error = std::move(on_error);
    conn.attach(core.get());
    return Stream(connection_, std::move(core));
}

Stream::Stream() = default;

Stream::Stream(std::shared_ptr<Connection> connection, std::unique_ptr<StreamCore> core)
    : connection_(std::move(connection)), core_(std::move(core)) {}

Stream::Stream(Stream&& other) noexcept
    : connection_(std::move(other.connection_)), core_(std::move(other.core_)) {}

Stream& Stream::operator=(Stream&& other) noexcept {
    if (this != &other) {
        // The stream being overwritten is stopped first.
        reset();
        connection_ = std::move(other.connection_);
        core_ = std::move(other.core_);
    }
    return *this;
}

Stream::~Stream() { reset(); }

void Stream::reset() {
    if (core_ != nullptr && connection_ != nullptr) {
        // Detaching and clearing callbacks under the lock means the loop thread cannot reach core_
        // once it is freed below.
        const LoopLock lock(connection_->mainloop());
        connection_->detach(core_.get());
        if (core_->stream != nullptr) {
            pa_stream_set_state_callback(core_->stream, nullptr, nullptr);
            pa_stream_set_read_callback(core_->stream, nullptr, nullptr);
            pa_stream_disconnect(core_->stream);
            pa_stream_unref(core_->stream);
            core_->stream = nullptr;
        }
    }
    core_.reset();
    connection_.reset();  // the last holder stops the main-loop thread
}

Result<void> Stream::play() {
    if (core_ == nullptr || connection_ == nullptr) {
        return fail("the stream was not built");
    }
    Connection& conn = *connection_;
    const LoopLock lock(conn.mainloop());
    // A stream that failed or left READY since the build cannot be started.
    if (core_->failed || pa_stream_get_state(core_->stream) != PA_STREAM_READY) {
        return fail(fmt::format("could not start the record stream: {}", conn.last_error()));
    }
    // Uncorking is asynchronous; on_success wakes this thread, and wait_for reports false if the
    // operation did not complete.
    if (!conn.wait_for(pa_stream_cork(core_->stream, 0, &on_success, &conn))) {
        return fail(fmt::format("could not start the record stream: {}", conn.last_error()));
    }
    return {};
}

// A default-constructed or moved-from stream reports 0.
std::uint32_t Stream::sample_rate() const { return core_ != nullptr ? core_->sample_rate : 0; }

}  // namespace corvanite::audio::pulse
