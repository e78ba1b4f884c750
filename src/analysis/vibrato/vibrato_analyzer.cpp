/*
 * Follows one partial track per ear and measures its pitch modulation. Each update appends every
 * listed track's log2 frequency to that track's 256-entry ring buffer and drops the histories of
 * tracks no longer listed. It then picks a track: it keeps the followed one while it stays strong
 * enough, else takes the strongest eligible one. The chosen history, once it holds 64 entries, is
 * unrolled oldest first and detrended by a least-squares line that gives the drift. It is then
 * Hann-windowed and zero-padded into the 256-point FFT, and the strongest local maximum in the
 * search band, refined parabolically, gives rate, depth and confidence.
 */
#include "analysis/vibrato/vibrato_analyzer.hpp"

#include "core/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <utility>

namespace corvanite {
namespace {

constexpr float kBinFraction = 0.00390625f;  // 1 / 256
constexpr double kWindowSumFloor = 2.220446049250313e-16;
constexpr float kFlatCurvature = 1.1920929e-7f;

// A track qualifies only after 24 updates of age and while it is not coasting.
bool eligible(const PartialTrackItem& track) { return track.age >= kVibratoMinTrackAge && !track.coasting; }

// Frequencies at or below 1 Hz map to 0, so zero or negative input never yields -inf or NaN.
float pitch_entry(float frequency_hz) { return std::log2(std::max(frequency_hz, 1.0f)); }

}  // namespace

VibratoAnalyzer::VibratoAnalyzer(float sample_rate_hz, std::uint64_t hop)
    : frame_rate_(std::max(sample_rate_hz, 1.0f) / static_cast<float>(hop)) {
    histories_.reserve(kVibratoHistoryReserve);
    scratch_.reserve(kVibratoHistoryLength);
}

// A linear search by track id. The first match is returned, or null when the track has no history.
PitchHistory* VibratoAnalyzer::find_history(std::uint64_t id) {
    for (auto& history : histories_) {
        if (history.track_id == id) {
            return &history;
        }
    }
    return nullptr;
}

void VibratoAnalyzer::record_history(const PartialTrackItem& track) {
    PitchHistory* history = find_history(track.id);
    if (history == nullptr) {
        // A new history starts with one entry, with write_pos 1 and filled 1.
        history = &histories_.emplace_back();
        history->track_id = track.id;
        history->pitch_log2[0] = pitch_entry(track.frequency_hz);
        history->write_pos = 1;
        history->filled = 1;
    } else {
        history->pitch_log2[history->write_pos] = pitch_entry(track.frequency_hz);
        // The ring wraps after entry 255, and filled stops at 256, so the oldest entry is
        // overwritten from then on.
        history->write_pos = (history->write_pos + 1) % kVibratoHistoryLength;
        history->filled = std::min<std::uint32_t>(history->filled + 1, kVibratoHistoryLength);
    }
    history->last_seen = update_count_;
    history->latest_amplitude = track.amplitude;
    history->latest_frequency_hz = track.frequency_hz;
}

VibratoEstimate VibratoAnalyzer::update(std::span<const PartialTrackItem> tracks) {
    ++update_count_;
    for (const auto& track : tracks) {
        record_history(track);
    }
    // Only tracks listed in this update survive. A track missing from one update loses its history
    // and starts again from a single entry.
    std::erase_if(histories_, [this](const PitchHistory& h) { return h.last_seen != update_count_; });

    // The strongest eligible track; among equal amplitudes the last one listed wins.
    const PartialTrackItem* strongest = nullptr;
    for (const auto& track : tracks) {
        if (eligible(track) && (strongest == nullptr || !total_order_less(track.amplitude, strongest->amplitude))) {
            strongest = &track;
        }
    }

    const PartialTrackItem* chosen = nullptr;
    // Keeps the followed track while it is eligible and at least half as strong as the strongest.
    // With the strongest at 0.8, a followed track at 0.45 stays chosen, while at 0.35 the choice
    // switches.
    if (followed_.has_value() && strongest != nullptr) {
        for (const auto& track : tracks) {
            if (track.id == *followed_) {
                if (eligible(track) && track.amplitude >= kVibratoKeepRatio * strongest->amplitude) {
                    chosen = &track;
                }
                break;
            }
        }
    }
    if (chosen == nullptr) {
        chosen = strongest;
    }
    if (chosen == nullptr) {
        // With no eligible track nothing is followed, and the estimate keeps all its defaults.
        followed_.reset();
        return VibratoEstimate{};
    }

    followed_ = chosen->id;
    // Every listed track was recorded in this update, so the chosen track's history exists here.
    const PitchHistory* history = find_history(chosen->id);
    VibratoEstimate estimate;
    estimate.track = chosen->id;
    estimate.frequency_hz = history->latest_frequency_hz;
    // A short history returns only the track and its latest frequency.
    if (history->filled < kVibratoMinEntries) {
        return estimate;
    }
    estimate_modulation(*history, estimate);
    return estimate;
}

void VibratoAnalyzer::estimate_modulation(const PitchHistory& history, VibratoEstimate& estimate) {
    const std::uint32_t n = history.filled;
    scratch_.resize(n);
    for (std::uint32_t j = 0; j < n; ++j) {
        // Unrolls oldest first. With filled 70 and write_pos 70, j = 0 reads position 0. With
        // filled 256 and write_pos 10, it reads position 10.
        const std::size_t pos = (history.write_pos + kVibratoHistoryLength - n + j) % kVibratoHistoryLength;
        scratch_[j] = history.pitch_log2[pos];
    }

    // Linear trend of the history (the drift), removed before the spectrum.
    const double h = (static_cast<double>(n) - 1.0) / 2.0;
    double sum_xj = 0.0;
    double sum_jj = 0.0;
    double sum_x = 0.0;
    for (std::uint32_t j = 0; j < n; ++j) {
        const double centred = static_cast<double>(j) - h;
        sum_xj += static_cast<double>(scratch_[j]) * centred;
        sum_jj += centred * centred;
        sum_x += static_cast<double>(scratch_[j]);
    }
    // The slope is in log2 units per update. Times 1200 cents per octave and the frame rate, a
    // slope of 0.001 at 93.75 updates per second gives 112.5 cents/s.
    const double slope = sum_jj > 0.0 ? sum_xj / sum_jj : 0.0;
    const double mean = sum_x / static_cast<double>(n);
    estimate.drift_cents_per_s = static_cast<float>(1200.0 * slope * static_cast<double>(frame_rate_));

    const std::span<std::complex<float>> bins = fft_.buffer();
    // The whole buffer is zeroed, so entries from n to 255 act as zero padding.
    std::fill(bins.begin(), bins.end(), std::complex<float>(0.0f, 0.0f));
    double window_sum = 0.0;
    const double span = static_cast<double>(n) - 1.0;
    for (std::uint32_t j = 0; j < n; ++j) {
        // A Hann window spanning n - 1 points. n is at least 64 here, so the divisor is never
        // zero.
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(j) / span);
        window_sum += w;
        const double detrended = static_cast<double>(scratch_[j]) - (slope * (static_cast<double>(j) - h) + mean);
        bins[j] = {static_cast<float>(detrended * w), 0.0f};
    }
    const double s_w = std::max(window_sum, kWindowSumFloor);
    fft_.forward();

    // Search band, in f32 as the bins are.
    const float df = frame_rate_ * kBinFraction;
    // The slowest accepted rate is two cycles across the history. In bins this is ceil(512 / n): 8
    // for n = 64, 2 for n = 256. The top bin is floor(16 / df), 43 at 93.75 updates per second.
    const float r_lo = 2.0f * frame_rate_ / static_cast<float>(n);
    const std::uint32_t lo = std::max<std::uint32_t>(1, saturating_cast<std::uint32_t>(std::ceil(r_lo / df)));
    const std::uint32_t hi = saturating_cast<std::uint32_t>(std::floor(kVibratoMaxRateHz / df));
    // An empty search band returns with only the drift set.
    if (lo >= std::min(hi, kVibratoMaxBin)) {
        return;
    }

    double band_energy = 0.0;
    std::uint32_t best_bin = 0;
    float best_magnitude = 0.0f;
    bool found = false;
    // The scan reaches one bin past each edge, so edge bins can be compared with both neighbours.
    // The bins stay between 0 and 127, and those outer bins also count in band_energy.
    const std::uint32_t first = std::max<std::uint32_t>(lo - 1, 1);
    const std::uint32_t last = std::min(hi, kVibratoMaxBin - 1) + 1;
    for (std::uint32_t k = first; k <= last; ++k) {
        const float m = std::abs(bins[k]);
        band_energy += static_cast<double>(m) * static_cast<double>(m);
        // Strict on the left and non-strict on the right, so on a flat top the lowest bin is
        // taken.
        const bool local_max = m > std::abs(bins[k - 1]) && m >= std::abs(bins[k + 1]);
        if (local_max && (!found || m > best_magnitude)) {
            found = true;
            best_bin = k;
            best_magnitude = m;
        }
    }
    if (band_energy <= 0.0 || !found) {
        return;
    }

    const float a = std::abs(bins[best_bin - 1]);
    const float b = best_magnitude;
    const float g = std::abs(bins[best_bin + 1]);
    const float d = a - 2.0f * b + g;
    // Parabolic vertex offset, clamped to half a bin, and 0 when the curvature is too flat to
    // divide by.
    const float p = std::abs(d) > kFlatCurvature ? std::clamp(0.5f * (a - g) / d, -0.5f, 0.5f) : 0.0f;
    // For example, bin 15 with an offset of 0.2 at df 0.366 gives about 5.57 Hz.
    const float rate = (static_cast<float>(best_bin) + p) * df;
    // Rejects a rate below two cycles per history or above 16 Hz plus half a bin.
    if (std::isnan(rate) || rate < r_lo || rate > df / 2.0f + kVibratoMaxRateHz) {
        return;
    }

    const float peak = b - 0.25f * (a - g) * p;
    // For a Hann-windowed sine, twice the peak over the window sum gives its amplitude in octaves,
    // and times 1200 gives cents.
    const double depth = static_cast<double>(peak) * 2.0 / s_w * 1200.0;
    const double a2 = static_cast<double>(a) * a;
    const double b2 = static_cast<double>(b) * b;
    const double g2 = static_cast<double>(g) * g;
    estimate.depth_cents = static_cast<float>(depth);
    // History fill (n / 256) times the share of band energy in the three bins around the peak,
    // capped at 1. For n = 128 and a share of 0.8 this gives 0.4.
    estimate.confidence = static_cast<float>((static_cast<double>(n) * 0.00390625) *
                                             std::min(1.0, (a2 + b2 + g2) / band_energy));
    // Depth and confidence are kept even below the 2-cent floor; only the rate is set to 0.
    estimate.rate_hz = depth >= kVibratoMinDepthCents ? rate : 0.0f;
}

}  // namespace corvanite
