/*
 * Opens an audio capture stream for a chosen or default source and feeds its samples into a shared
 * ring buffer. start resolves the source, finds the matching device, takes its default config and
 * builds a playing stream whose callbacks hold shared pointers to the ring and two atomic flags.
 * The data callback writes only while running is set; the error callback sets stream_failed, which
 * health reports. stop clears running before it drops the stream and the shared state, and a
 * moved-from capture is recognised by its null running pointer.
 */
#include "audio/audio_capture.hpp"

#include <variant>

#include "diagnostics/logger.hpp"

namespace corvanite::audio {

namespace {
diagnostics::Logger& audio_log() { return diagnostics::logger("corvanite::audio"); }
}  // namespace

void capture_data_callback(const pulse::SampleBlock& block, const std::atomic<bool>& running, CaptureRing& ring,
                           std::uint16_t channel_count) {
    // Blocks that arrive after stop has cleared the flag are dropped instead of written to the
    // ring.
    if (!running.load(std::memory_order_acquire)) {
        return;
    }
    // The block is a variant of sample types; the generic lambda passes whichever one it holds to
    // the ring's interleaved write, together with the stream's channel count.
    std::visit([&](auto samples) { ring.write_interleaved(samples, channel_count); }, block);
}

void capture_error_callback(const pulse::StreamError& error, std::atomic<bool>& stream_failed) {
    audio_log().error("Audio stream error: {}; flagging capture for rebuild", error.text);
    // The release store pairs with the acquire load in health, which reads the flag from the
    // caller's thread.
    stream_failed.store(true, std::memory_order_release);
}

Result<std::pair<pulse::Stream, std::uint32_t>> AudioCapture::build_stream(
    const pulse::Device& device, const pulse::SupportedStreamConfig& config, const std::string& label,
    const std::shared_ptr<CaptureRing>& ring, const std::shared_ptr<std::atomic<bool>>& running,
    const std::shared_ptr<std::atomic<bool>>& stream_failed) {
    audio_log().info("Using audio device: {}", label);
    const std::uint32_t rate = config.sample_rate;
    const std::uint16_t channels = config.channels;
    audio_log().info("Audio config: {} Hz, {} channels, {}", rate, channels, sample_format_name(config.sample_format));
    // The callbacks copy the shared pointers, so the ring and the flags stay alive as long as the
    // callbacks do, even after the capture resets its own pointers.
    auto stream = device.build_input_stream(
        config,
        [running, ring, channels](const pulse::SampleBlock& block) {
            capture_data_callback(block, *running, *ring, channels);
        },
        [stream_failed](const pulse::StreamError& error) { capture_error_callback(error, *stream_failed); });
    if (!stream) {
        return fail(std::move(stream.error()));
    }
    if (auto played = stream->play(); !played) {
        return fail(std::move(played.error()));  // the stream is destroyed on the way out
    }
    return std::pair<pulse::Stream, std::uint32_t>(std::move(*stream), rate);
}

Result<AudioCapture> AudioCapture::start(const CaptureRequest& request) {
    pulse::Host host = pulse::default_host();

    AudioSource source;
    if (request.requested_source) {
        source = *request.requested_source;
    } else {
        auto device = host.default_output_device();
        std::optional<AudioSource> described;
        if (device) {
            described = AudioSource::describe(*device, AudioSourceKind::OutputDevice);
        }
        if (!described) {
            return fail("No audio capture sources are available");
        }
        source = std::move(*described);
    }

    auto ring = std::make_shared<CaptureRing>(request.ring_capacity);
    auto running = std::make_shared<std::atomic<bool>>(true);
    auto stream_failed = std::make_shared<std::atomic<bool>>(false);

    // Any kind other than InputDevice is looked up as an output device, opened with its output
    // config and reported as a loopback device when not found.
    const bool input = source.kind == AudioSourceKind::InputDevice;
    const AudioSourceKind device_kind = input ? AudioSourceKind::InputDevice : AudioSourceKind::OutputDevice;
    auto devices = host.devices();
    if (!devices) {
        return fail(std::move(devices.error()));
    }
    auto device = find_device_for_source(*devices, source.identity, device_kind);
    if (!device) {
        return fail(input ? fmt::format("Input device '{}' not found", source.label)
                         : fmt::format("Loopback device '{}' not found", source.label));
    }
    auto config = input ? device->default_input_config() : device->default_output_config();
    if (!config) {
        return fail(std::move(config.error()));
    }
    // The logged label comes from the device just found, falling back to "Unknown"; the stored
    // source keeps the description it was resolved from.
    const auto redescribed = AudioSource::describe(*device, device_kind);
    const std::string label = redescribed ? redescribed->label : std::string("Unknown");

    auto built = build_stream(*device, *config, label, ring, running, stream_failed);
    if (!built) {
        return fail(std::move(built.error()));
    }
    audio_log().info("Audio capture started");

    AudioCapture capture;
    capture.stream = std::move(built->first);
    capture.capture_source = std::move(source);
    capture.ring = std::move(ring);
    capture.running = std::move(running);
    capture.stream_failed = std::move(stream_failed);
    capture.sample_rate = built->second;
    return capture;
}

CaptureStatus AudioCapture::health() const {
    if (stream_failed != nullptr && stream_failed->load(std::memory_order_acquire)) {
        return CaptureStatus::failed("Capture stream stopped unexpectedly");
    }
    return CaptureStatus::active();
}

// Stops this capture's own stream before taking over the other's; the moved-from shared pointers
// are empty, so the other's destructor does nothing.
AudioCapture& AudioCapture::operator=(AudioCapture&& other) noexcept {
    if (this != &other) {
        stop();
        stream = std::move(other.stream);
        capture_source = std::move(other.capture_source);
        ring = std::move(other.ring);
        running = std::move(other.running);
        stream_failed = std::move(other.stream_failed);
        sample_rate = other.sample_rate;
    }
    return *this;
}

AudioCapture::~AudioCapture() { stop(); }

void AudioCapture::stop() {
    if (running == nullptr) {
        return;  // moved from
    }
    // running is cleared first, so callbacks arriving while the stream is torn down skip the ring.
    running->store(false, std::memory_order_release);
    audio_log().info("Audio capture stopped");
    // Assigning a default stream releases the open one before the shared state is dropped.
    stream = pulse::Stream();
    ring.reset();
    running.reset();
    stream_failed.reset();
}

}  // namespace corvanite::audio
