#pragma once
// The listener calibration: a captured signal has no absolute level, so the listener declares
// how loud the program sounds (dB SPL) and the system derives the level of a full-scale sine
// that makes the program's running RMS read as that level.
//
// `ProgramLevelTracker` keeps a smoothed estimate of the program's mean square (3 s time
// constant) with a status telling whether it is usable yet; `VirtualSplAnchor` turns an RMS and
// a declared level into a validated full-scale-sine level. Both are plain computations, called
// once per displayed frame by the application shell on its own thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

enum class ProgramLevelStatus : std::uint8_t {
    Empty = 0,     // no estimate: new, restarted, no level available, or a 0.5 s stall
    NoSignal = 1,  // the newest mean square was not finite or below 1e-12
    Warming = 2,   // an estimate from less than 3 s of usable audio
    Ready = 3,     // an estimate from 3 s or more of usable audio
    Count,
};
static_assert(static_cast<std::size_t>(ProgramLevelStatus::Count) == 4);

// The result of one tracker update.
struct ProgramLevelEstimate {
    std::optional<float> rms;    // present only when the update produced or kept an estimate
    float usable_seconds = 0.0f;  // 0 whenever `rms` is empty
    ProgramLevelStatus status = ProgramLevelStatus::Empty;
};

class ProgramLevelTracker {
public:
    // Folds in the mean square of the newest program audio (empty when there were no samples to
    // measure) at the stream position `position` (samples per channel ever written). The step
    // folded in is the number of new samples over the rate, at most 0.25 s; `elapsed_seconds`
    // (since the previous call) only counts towards the 0.5 s stall limit. A position that goes
    // backwards or an invalid rate restarts the tracker.
    ProgramLevelEstimate update(std::optional<float> mean_square, std::uint64_t position, float sample_rate_hz,
                                float elapsed_seconds);

    std::optional<std::uint64_t> last_position() const { return last_position_; }
    std::optional<float> smoothed_mean_square() const { return smoothed_mean_square_; }
    float usable_seconds() const { return usable_seconds_; }
    float stall_seconds() const { return stall_seconds_; }
    ProgramLevelStatus status() const { return status_; }

private:
    ProgramLevelEstimate restart(std::uint64_t position);
    ProgramLevelEstimate discard(ProgramLevelStatus status);

    std::optional<std::uint64_t> last_position_;
    std::optional<float> smoothed_mean_square_;
    float usable_seconds_ = 0.0f;
    float stall_seconds_ = 0.0f;
    ProgramLevelStatus status_ = ProgramLevelStatus::Empty;
};

struct VirtualSplAnchorError {
    enum Kind : std::uint8_t {
        ProgramLevelNotFinite,
        NoUsableProgramSignal,
        DeclaredLevelNotFinite,
        DeclaredLevelOutOfRange,
        InvalidAnchor,  // carries the calibration validation's message
        KindCount,
    };

    Kind kind = ProgramLevelNotFinite;
    std::string validation_message;  // only for InvalidAnchor

    // The text the shell displays.
    std::string message() const;
};

struct VirtualSplAnchor {
    float full_scale_sine_spl = 96.0f;  // dB SPL of a full-scale sine

    // The full-scale-sine level at which `program_rms` (relative to digital full scale) reads as
    // `declared_level_db_spl` (25 ... 100 dB SPL), validated as a calibration with the default
    // clamp bounds.
    static std::expected<VirtualSplAnchor, VirtualSplAnchorError> from_program_level(float program_rms,
                                                                                     float declared_level_db_spl);
};

}  // namespace corvanite
