/*
 * Keeps a live capture behind the panel's selected audio source. The redraw first passes a
 * discovery result to take_discovered_sources, then calls supervise_capture. That function shows
 * the capture's health, rebuilds a dead capture at most once per retry interval and opens a
 * capture on a newly selected source. All of them share the CaptureSupervisor and the
 * ControlPanelState, and captures are opened only through the supervisor's factory. Effects on the
 * analysis and the calibration go out through the hooks.
 */
#include "app/capture_supervision.hpp"

#include <fmt/format.h>

#include "diagnostics/logger.hpp"

namespace corvanite::app {

namespace {

class AudioCaptureAdapter final : public LiveCapture {
public:
    explicit AudioCaptureAdapter(audio::AudioCapture capture) : capture_(std::move(capture)) {}
    audio::CaptureStatus health() const override { return capture_.health(); }
    // With no stream_failed flag the stream counts as not failed; otherwise the flag is loaded on
    // each call.
    bool stream_failed() const override { return capture_.stream_failed && capture_.stream_failed->load(); }
    const audio::AudioSource& source() const override { return capture_.capture_source; }
    std::shared_ptr<audio::CaptureRing> ring() const override { return capture_.ring; }
    std::uint32_t sample_rate() const override { return capture_.sample_rate; }

private:
    audio::AudioCapture capture_;
};

// Identity alone decides whether two entries are the same source; take_discovered_sources checks
// the remaining fields separately with eq.
bool same_identity(const audio::AudioSource& a, const audio::AudioSource& b) { return a.identity == b.identity; }

}  // namespace

CaptureFactory audio_capture_factory() {
    return [](const audio::CaptureRequest& request) -> Result<std::unique_ptr<LiveCapture>> {
        auto capture = audio::AudioCapture::start(request);
        if (!capture) {
            return fail(std::move(capture.error()));
        }
        return std::make_unique<AudioCaptureAdapter>(std::move(*capture));
    };
}

void recover_dead_capture(CaptureSupervisor& s, ControlPanelState& panel, std::string_view reason,
                          const SupervisionHooks& hooks) {
    diagnostics::logger("corvanite").warn("{}; dropping the dead capture and recovering the same source", reason);
    // When a rebuild is already pending, the calibration was invalidated when it began, so it is
    // not invalidated again.
    if (!s.rebuild_pending) {
        hooks.invalidate_calibration(CalibrationState::StaleStreamChanged);
    }
    s.rebuild_pending = true;
    panel.capture_status = audio::CaptureStatus::reconnecting();
    // retry_at is left as it was. If it already lies in the past, as the default epoch value does,
    // supervise_capture tries the rebuild later in the same redraw.
    s.capture.reset();
    hooks.restart_analysis();
}

void take_discovered_sources(CaptureSupervisor& s, ControlPanelState& panel,
                             std::optional<std::vector<audio::AudioSource>> fresh, const SupervisionHooks& hooks) {
    if (!fresh) {
        return;
    }
    panel.set_sources(std::move(*fresh));
    // Only a selection that shares its identity with the captured source is handled here; any
    // other selection is left to supervise_capture's switch.
    if (!panel.selected_source || !s.capture_source || !same_identity(*panel.selected_source, *s.capture_source)) {
        return;
    }
    // If the entries are fully equal, the stored source takes the fresh entry and the capture
    // keeps running. If they share an identity but differ otherwise, the capture is dropped as
    // dead unless a rebuild is already pending.
    if (audio::AudioSource::eq(*panel.selected_source, *s.capture_source)) {
        s.capture_source = panel.selected_source;
    } else if (!s.rebuild_pending) {
        recover_dead_capture(s, panel, "The selected audio source disappeared or changed process identity", hooks);
    }
}

void supervise_capture(CaptureSupervisor& s, ControlPanelState& panel, Clock::time_point now,
                       const SupervisionHooks& hooks) {
    auto& log = diagnostics::logger("corvanite");

    // A failed stream is dropped; its reason is the status text when the status kind is Failed.
    if (s.capture) {
        const audio::CaptureStatus health = s.capture->health();
        panel.capture_status = health;
        if (s.capture->stream_failed()) {
            const std::string reason = health.kind == audio::CaptureStatus::Kind::Failed
                                           ? health.text
                                           : std::string("Audio capture stream failed");
            recover_dead_capture(s, panel, reason, hooks);
        }
    }

    // retry_at moves before the attempt, so a failed open is retried no sooner than one interval
    // later; a failure at t = 10 s next tries at t >= 12 s.
    if (s.rebuild_pending && now >= s.retry_at) {
        s.retry_at = now + kCaptureRetryInterval;
        panel.capture_status = audio::CaptureStatus::reconnecting();
        // With nothing selected the rebuild stays pending and the status reads failed on every
        // attempt until a source is chosen.
        if (!panel.selected_source) {
            panel.capture_status = audio::CaptureStatus::failed("No audio source is selected");
        } else {
            auto opened = s.open(audio::CaptureRequest{*panel.selected_source, kCaptureRingCapacity});
            if (!opened) {
                const std::string chain = opened.error().chain();
                panel.capture_status = audio::CaptureStatus::failed(
                    fmt::format("{} (retrying in {}s)", chain, kCaptureRetryInterval.count()));
                log.error("Audio capture rebuild failed ({}); retrying in {}s", chain, kCaptureRetryInterval.count());
            } else {
                std::unique_ptr<LiveCapture> capture = std::move(*opened);
                log.info("Audio capture recovered on '{}'", capture->source().label);
                s.capture_source = capture->source();
                panel.capture_status = capture->health();
                hooks.invalidate_calibration(CalibrationState::StaleStreamChanged);
                // s.capture is stored before restart_analysis, so the hook runs with the new
                // capture in place; the pending mark clears only after.
                s.capture = std::move(capture);
                hooks.restart_analysis();
                s.rebuild_pending = false;
            }
        }
    }

    // A switch needs no pending rebuild, plus either no source ever captured or a selection whose
    // identity differs from the captured source. After a successful rebuild the identities match,
    // so the same redraw opens no second capture.
    if (!s.rebuild_pending && panel.selected_source &&
        (!s.capture_source || !same_identity(*s.capture_source, *panel.selected_source))) {
        log.info("Switching to audio source: {}", panel.selected_source->label);
        panel.capture_status = audio::CaptureStatus::starting();
        auto opened = s.open(audio::CaptureRequest{*panel.selected_source, kCaptureRingCapacity});
        if (!opened) {
            // On failure any old capture keeps running and its health is shown. The selection
            // reverts to the captured source; with none it becomes empty, so the failed open is
            // not retried on every redraw.
            log.error("Failed to switch audio source: {:#}", opened.error());
            panel.capture_status =
                s.capture ? s.capture->health() : audio::CaptureStatus::failed(opened.error().chain());
            panel.selected_source = s.capture_source;
        } else {
            hooks.invalidate_calibration(CalibrationState::StaleDeviceChanged);
            s.capture_source = (*opened)->source();
            panel.capture_status = (*opened)->health();
            // Reassigning s.capture destroys the previous capture, which stops its stream.
            s.capture = std::move(*opened);
            hooks.restart_analysis();
            s.rebuild_pending = false;
        }
    }
}

}  // namespace corvanite::app
