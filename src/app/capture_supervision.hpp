#pragma once
// Capture supervision: the capture of the selected source watched every redraw, a dead one
// dropped and rebuilt every 2 s, a switch to a newly selected source, and the source list
// taken from the background discovery. The analysis restarts and the calibration
// invalidations these cause are the Application's (hooks), so that this logic runs against
// scripted captures and a fake clock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/frame_pacing.hpp"
#include "app/panel/control_panel_state.hpp"
#include "audio/audio_capture.hpp"
#include "core/error.hpp"

namespace corvanite::app {

inline constexpr std::uint64_t kCaptureRingCapacity = 65536;
inline constexpr std::chrono::seconds kCaptureRetryInterval{2};

// What the shell reads of a running capture. Destroying it stops the stream.
class LiveCapture {
public:
    virtual ~LiveCapture() = default;
    virtual audio::CaptureStatus health() const = 0;
    virtual bool stream_failed() const = 0;
    virtual const audio::AudioSource& source() const = 0;
    virtual std::shared_ptr<audio::CaptureRing> ring() const = 0;
    virtual std::uint32_t sample_rate() const = 0;
};

using CaptureFactory = std::function<Result<std::unique_ptr<LiveCapture>>(const audio::CaptureRequest&)>;

// Opens real captures with AudioCapture::start.
CaptureFactory audio_capture_factory();

struct SupervisionHooks {
    std::function<void()> restart_analysis;                      // restart_scene_analysis
    std::function<void(CalibrationState)> invalidate_calibration;  // with a stale reason
};

struct CaptureSupervisor {
    CaptureFactory open;
    std::unique_ptr<LiveCapture> capture;
    std::optional<audio::AudioSource> capture_source;  // the source the capture was opened on
    bool rebuild_pending = false;
    Clock::time_point retry_at{};
};

// Logs "{reason}; dropping the dead capture and recovering the same source", invalidates
// the calibration (stream changed) unless a rebuild was pending already, marks the rebuild
// pending (status Reconnecting), destroys the capture and restarts the analysis (which
// then only stops the old worker).
void recover_dead_capture(CaptureSupervisor& s, ControlPanelState& panel, std::string_view reason,
                          const SupervisionHooks& hooks);

// What the redraw does with the result of the discovery poll: a new list goes to the panel;
// the stored source follows its fresh entry, or, when that entry has the same identity but
// differs otherwise, the capture is dropped as changed.
void take_discovered_sources(CaptureSupervisor& s, ControlPanelState& panel,
                             std::optional<std::vector<audio::AudioSource>> fresh, const SupervisionHooks& hooks);

// The rest of the per-redraw supervision, after the discovery result was taken: the
// capture's health, the rebuild every 2 s, the switch to the selected source.
void supervise_capture(CaptureSupervisor& s, ControlPanelState& panel, Clock::time_point now,
                       const SupervisionHooks& hooks);

}  // namespace corvanite::app
