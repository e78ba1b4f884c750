/*
 * Follows a smoothed program level from successive mean-square readings tied to a sample position,
 * and turns a program RMS and a declared sound pressure level into an SPL anchor.
 * ProgramLevelTracker::update keys everything to the position: a first, backward or invalid-rate
 * call restarts, an unchanged position is a stall that keeps the estimate for up to 0.5 s, and
 * each advance smooths the reading and counts usable time towards Ready.
 * VirtualSplAnchor::from_program_level checks its inputs in a fixed order and reports the first
 * failure as a VirtualSplAnchorError, whose message comes from the table indexed by kind.
 */
#include "analysis/listener_calibration.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "analysis/values/psychoacoustic_calibration.hpp"

namespace corvanite {
namespace {

constexpr float kStallLimitSeconds = 0.5f;
constexpr float kReadySeconds = 3.0f;
constexpr float kLongestStepSeconds = 0.25f;
constexpr float kSmoothingSeconds = 3.0f;
constexpr float kSilentMeanSquare = 1e-12f;

// Holds one text per Kind in enum order; only the InvalidAnchor text ends open, so the validation
// detail can follow it.
constexpr std::array<std::string_view, VirtualSplAnchorError::KindCount> kAnchorErrorMessages{
    "program level is not finite",
    "no usable program signal",
    "declared level is not finite",
    "declared level is outside the control range",
    "resulting anchor is invalid: ",
};

bool valid_rate(float sample_rate_hz) { return std::isfinite(sample_rate_hz) && sample_rate_hz > 0.0f; }

}  // namespace

ProgramLevelEstimate ProgramLevelTracker::restart(std::uint64_t position) {
    last_position_ = position;
    stall_seconds_ = 0.0f;
    return discard(ProgramLevelStatus::Empty);
}

ProgramLevelEstimate ProgramLevelTracker::discard(ProgramLevelStatus status) {
    smoothed_mean_square_.reset();
    usable_seconds_ = 0.0f;
    status_ = status;
    return ProgramLevelEstimate{std::nullopt, 0.0f, status};
}

ProgramLevelEstimate ProgramLevelTracker::update(std::optional<float> mean_square, std::uint64_t position,
                                                 float sample_rate_hz, float elapsed_seconds) {
    // The very first call only records the position: its reading is not used and it reports Empty.
    if (!last_position_ || position < *last_position_ || !valid_rate(sample_rate_hz)) {
        return restart(position);
    }

    if (position == *last_position_) {
        const float elapsed = std::isfinite(elapsed_seconds) ? std::max(elapsed_seconds, 0.0f) : 0.0f;
        stall_seconds_ += elapsed;
        if (stall_seconds_ >= kStallLimitSeconds) {
            // stall_seconds_ is not reset here, so a stall that goes on keeps discarding on every
            // later call until the position moves.
            return discard(ProgramLevelStatus::Empty);
        }
        std::optional<float> rms;
        if (smoothed_mean_square_) {
            rms = std::sqrt(*smoothed_mean_square_);
        }
        return ProgramLevelEstimate{rms, usable_seconds_, status_};
    }

    const std::uint64_t previous = *last_position_;
    last_position_ = position;
    stall_seconds_ = 0.0f;

    if (!mean_square) {
        return discard(ProgramLevelStatus::Empty);
    }
    const float value = *mean_square;
    if (!std::isfinite(value) || value < kSilentMeanSquare) {
        // Silence below 1e-12 or a non-finite reading clears the smoothed level and the usable
        // time, so warming starts over.
        return discard(ProgramLevelStatus::NoSignal);
    }

    float step = static_cast<float>(static_cast<double>(position - previous) / static_cast<double>(sample_rate_hz));
    if (!std::isfinite(step)) {
        step = 0.0f;
    }
    // The cap makes a long gap count as at most 0.25 s: 512 samples at 48000 Hz give 0.0107 s, and
    // at least 12 advancing updates are needed to reach 3 s.
    step = std::min(step, kLongestStepSeconds);

    if (smoothed_mean_square_) {
        const float alpha = std::exp(-step / kSmoothingSeconds);
        const float estimate = *smoothed_mean_square_;
        // One-pole smoothing with a 3 s time constant: a 0.25 s step gives alpha = exp(-0.0833) =
        // 0.920, moving the estimate 8% of the way to the new reading.
        smoothed_mean_square_ = (value - estimate) * (1.0f - alpha) + estimate;
    } else {
        smoothed_mean_square_ = value;
    }
    usable_seconds_ = std::min(usable_seconds_ + step, kReadySeconds);
    status_ = usable_seconds_ < kReadySeconds ? ProgramLevelStatus::Warming : ProgramLevelStatus::Ready;
    return ProgramLevelEstimate{std::sqrt(*smoothed_mean_square_), usable_seconds_, status_};
}

std::string VirtualSplAnchorError::message() const {
    // A kind outside the table falls back to the first text.
    std::string text(kAnchorErrorMessages[kind < KindCount ? kind : ProgramLevelNotFinite]);
    if (kind == InvalidAnchor) {
        text += validation_message;
    }
    return text;
}

std::expected<VirtualSplAnchor, VirtualSplAnchorError> VirtualSplAnchor::from_program_level(
    float program_rms, float declared_level_db_spl) {
    const auto failure = [](VirtualSplAnchorError::Kind kind, std::string detail = {}) {
        return std::unexpected(VirtualSplAnchorError{kind, std::move(detail)});
    };
    if (!std::isfinite(program_rms)) {
        return failure(VirtualSplAnchorError::ProgramLevelNotFinite);
    }
    if (program_rms < 1e-6f) {
        return failure(VirtualSplAnchorError::NoUsableProgramSignal);
    }
    if (!std::isfinite(declared_level_db_spl)) {
        return failure(VirtualSplAnchorError::DeclaredLevelNotFinite);
    }
    if (declared_level_db_spl < 25.0f || declared_level_db_spl > 100.0f) {
        return failure(VirtualSplAnchorError::DeclaredLevelOutOfRange);
    }
    // 3.0103 dB: the level of a full-scale sine above its RMS.
    const float anchor = declared_level_db_spl + std::log10(program_rms) * -20.0f - 3.0103f;
    const PsychoacousticCalibration calibration{kSplClampMinDb, kSplClampMaxDb, anchor};
    if (const auto problem = calibration.validate()) {
        return failure(VirtualSplAnchorError::InvalidAnchor, std::string(*problem));
    }
    return VirtualSplAnchor{anchor};
}

}  // namespace corvanite
