#pragma once
// The audio I/O layer over PulseAudio (asynchronous API on a threaded main loop).
//
// Operations, by role: the default host; its devices (sinks are render devices, sources
// that are not monitors are capture devices, in the server's order); a device's data
// flow, description and id (its PulseAudio name); the default output device (the server's
// default sink); a device's default stream configuration for its own direction; input
// streams with a data callback per sample format and an error callback, started after
// they are built and stopped by destroying them. An input stream on a render device
// records the sink's monitor source: the device captured as loopback.
//
// Record streams ask for a fragment of 512 frames with PA_STREAM_ADJUST_LATENCY (the
// server's default delivers 2 s bursts) and always PA_STREAM_DONT_MOVE, so a stream whose
// device disappears fails instead of moving silently to another device.
//
// Threads: every host opens its own connection with its own main-loop thread, which is
// the stream thread: data and error callbacks run there. A stream FAILED state, or the
// connection FAILED/TERMINATED while the stream runs, is the error callback (at most once
// per stream). Hosts, devices and streams are used from one thread at a time and never
// destroyed on the stream thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <pulse/channelmap.h>
#include <pulse/sample.h>

#include "audio/sample_format.hpp"
#include "core/error.hpp"

namespace corvanite::audio::pulse {

class Connection;
struct StreamCore;

enum class DataFlow : std::uint8_t { Render, Capture };

// A device's description: a name, further lines in order, and an optional interface text.
struct DeviceDescription {
    std::string name;
    std::vector<std::string> extended;
    std::optional<std::string> interface_text;
};

struct SupportedStreamConfig {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    SampleFormat sample_format = SampleFormat::F32;
};

// What the server told about a device when it was listed.
struct DeviceInfo {
    DataFlow data_flow = DataFlow::Render;
    std::string name;                        // the PulseAudio name: the device's id
    std::optional<std::string> description;  // none: the device cannot be described
    std::string record_source;               // what an input stream records: the monitor of a sink
    pa_sample_spec sample_spec{};
    pa_channel_map channel_map{};
};

// One delivered block, interleaved by frame, in the stream's sample type.
using SampleBlock =
    std::variant<std::span<const std::int8_t>, std::span<const std::int16_t>, std::span<const I24>,
                 std::span<const std::int32_t>, std::span<const std::int64_t>, std::span<const std::uint8_t>,
                 std::span<const std::uint16_t>, std::span<const U24>, std::span<const std::uint32_t>,
                 std::span<const std::uint64_t>, std::span<const float>, std::span<const double>>;

struct StreamError {
    std::string text;
};

// Called on the stream thread for every block; must not allocate, lock or log.
using DataCallback = std::function<void(const SampleBlock&)>;
// Called on the stream thread when the stream fails.
using ErrorCallback = std::function<void(const StreamError&)>;

// A running (or built, not yet started) record stream. Destroying it stops it; once the
// destructor returns no callback runs.
class Stream {
public:
    Stream();
    Stream(Stream&&) noexcept;
    Stream& operator=(Stream&&) noexcept;
    ~Stream();

    // Starts delivery (the stream is built corked).
    Result<void> play();
    std::uint32_t sample_rate() const;

private:
    friend class Device;
    Stream(std::shared_ptr<Connection> connection, std::unique_ptr<StreamCore> core);
    void reset();

    std::shared_ptr<Connection> connection_;
    std::unique_ptr<StreamCore> core_;
};

class Device {
public:
    explicit Device(DeviceInfo info, std::shared_ptr<Connection> connection = nullptr);

    DataFlow data_flow() const { return info_.data_flow; }
    Result<DeviceDescription> description() const;
    Result<std::string> id() const;
    // The configuration the device runs at, for its own direction; asking a render device
    // for an input configuration (or a capture device for an output one) is an error.
    Result<SupportedStreamConfig> default_input_config() const;
    Result<SupportedStreamConfig> default_output_config() const;

    // Builds a corked record stream for `config`; U8, I16, I32 and F32 are what the server
    // delivers, other formats are refused.
    Result<Stream> build_input_stream(const SupportedStreamConfig& config, DataCallback on_data,
                                      ErrorCallback on_error) const;

    const DeviceInfo& info() const { return info_; }

private:
    DeviceInfo info_;
    std::shared_ptr<Connection> connection_;
};

class Host {
public:
    // Sinks then non-monitor sources, in the server's order. Fails when the server cannot
    // be reached or the listing fails.
    Result<std::vector<Device>> devices();
    // The server's default sink; none when there is none or the server cannot be reached.
    std::optional<Device> default_output_device();

private:
    Result<std::shared_ptr<Connection>> connection();
    std::shared_ptr<Connection> connection_;
};

// The host for the server named by the environment (PULSE_SERVER), or the default one.
Host default_host();

// How a server format is delivered: U8, S16, S32 and FLOAT32 of this machine's byte order
// as they are, everything else as FLOAT32.
SampleFormat delivered_format(pa_sample_format_t server_format);

}  // namespace corvanite::audio::pulse
