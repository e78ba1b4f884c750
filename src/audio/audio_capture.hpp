#pragma once
// The running capture of one audio source: a record stream on the source's device (an
// output device is captured as loopback) whose blocks are converted into a CaptureRing,
// and the stream's health.
//
// start, health and destruction run on the main thread; the data and error callbacks on
// the audio stream's thread. The data callback only tests `running` and writes the ring:
// it never allocates, locks or logs. The error callback logs and sets `stream_failed`,
// which is never cleared: a failed capture is replaced, never repaired.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "audio/audio_source.hpp"
#include "audio/capture_ring.hpp"
#include "audio/capture_status.hpp"
#include "audio/pulse/host.hpp"
#include "core/error.hpp"

namespace corvanite::audio {

struct CaptureRequest {
    std::optional<AudioSource> requested_source;  // none: the default output device, as loopback
    std::uint64_t ring_capacity = 65536;          // samples per channel
};

class AudioCapture {
public:
    // Opens the source. Errors: "No audio capture sources are available", "Input device '{}'
    // not found", "Loopback device '{}' not found" (the source's label), or the audio
    // layer's own error unchanged. On failure nothing remains running.
    static Result<AudioCapture> start(const CaptureRequest& request);

    // Builds and starts the stream; used by start alone.
    static Result<std::pair<pulse::Stream, std::uint32_t>> build_stream(
        const pulse::Device& device, const pulse::SupportedStreamConfig& config, const std::string& label,
        const std::shared_ptr<CaptureRing>& ring, const std::shared_ptr<std::atomic<bool>>& running,
        const std::shared_ptr<std::atomic<bool>>& stream_failed);

    // Active, or Failed with "Capture stream stopped unexpectedly" once the stream failed.
    CaptureStatus health() const;

    AudioCapture(AudioCapture&&) noexcept = default;
    AudioCapture& operator=(AudioCapture&& other) noexcept;
    // Clears `running`, logs "Audio capture stopped", stops the stream.
    ~AudioCapture();

    pulse::Stream stream;
    AudioSource capture_source;
    std::shared_ptr<CaptureRing> ring;
    std::shared_ptr<std::atomic<bool>> running;
    std::shared_ptr<std::atomic<bool>> stream_failed;
    std::uint32_t sample_rate = 0;

private:
    AudioCapture() = default;
    void stop();
};

// One block from the stream thread: written to the ring while `running` is set, else dropped.
void capture_data_callback(const pulse::SampleBlock& block, const std::atomic<bool>& running, CaptureRing& ring,
                           std::uint16_t channel_count);
// A stream error: logged at Error, then `stream_failed` is set.
void capture_error_callback(const pulse::StreamError& error, std::atomic<bool>& stream_failed);

}  // namespace corvanite::audio
