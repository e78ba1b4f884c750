/*
 * Runs one hop of partial tracking. Existing tracks, ascending by frequency, are matched against
 * the ascending peak list with one forward cursor. Unmatched tracks are then aged and halved, and
 * tracks at the miss limit are removed. New tracks are born from strong unclaimed peaks, evicting
 * the weakest track when the list is full, and the list is re-sorted. `peak_claimed_` is shared by
 * matching and births, so a peak that extends a track never also starts one.
 */
#include "analysis/partials/partial_tracker.hpp"

#include "core/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace corvanite {
namespace {

constexpr std::size_t kPeakReserve = 4096;  // an 8192-point spectrum has fewer peaks than this
constexpr float kSpectrumSize = 8192.0f;

// Stops at the maximum so `age` and `missed` never wrap back to 0.
std::uint32_t saturating_increment(std::uint32_t value) {
    return value == std::numeric_limits<std::uint32_t>::max() ? value : value + 1;
}

}  // namespace

bool is_trackable_peak(const SpectralPeak& peak) {
    return std::isfinite(peak.frequency_hz) && peak.frequency_hz > 0.0f && std::isfinite(peak.amplitude) &&
           peak.amplitude >= 0.0f && std::isfinite(peak.confidence) && peak.confidence >= 0.0f &&
           peak.confidence <= 1.0f;
}

// Two bins of the 8192-point spectrum: at 48000 Hz, 2 * 48000 / 8192 ≈ 11.72 Hz.
PartialTracker::PartialTracker(float sample_rate_hz) : min_half_width_hz_(2.0f * sample_rate_hz / kSpectrumSize) {
    tracks_.reserve(kPartialTrackCapacity);
    track_matched_.reserve(kPartialTrackCapacity);
    peak_claimed_.reserve(kPeakReserve);
}

void PartialTracker::update(std::span<const SpectralPeak> peaks) {
    // Zeroed flags for this hop; `assign` reuses the capacity reserved in the constructor.
    peak_claimed_.assign(peaks.size(), 0);
    track_matched_.assign(tracks_.size(), 0);
    match(peaks);
    age_unmatched();
    // Erasing after aging kills a track on the update that brings it to the limit; `erase_if`
    // keeps the survivors in order.
    std::erase_if(tracks_, [](const PartialTrack& t) { return t.missed >= kPartialMissLimit; });
    if (!peaks.empty()) {
        give_births(peaks);
    }
    // Births are appended and evictions swap the last track into the freed slot, so order is lost;
    // `match` needs ascending order for its cursor.
    sort_by_frequency();
}

void PartialTracker::match(std::span<const SpectralPeak> peaks) {
    const std::size_t peak_count = peaks.size();
    std::size_t cursor = 0;
    for (std::size_t k = 0; k < tracks_.size(); ++k) {
        const float f = tracks_[k].frequency_hz;
        // The half-width is a quarter tone or two bins, whichever is larger. At 48 kHz a 440 Hz
        // track gets 12.9 Hz, but a 200 Hz track gets 11.72 Hz instead of 5.86 Hz.
        const float w = std::max(kQuarterToneRatio * f, min_half_width_hz_);
        const float lower = f - w;
        const float upper = f + w;

        // `lower` never decreases as `f` grows, so a peak below this track's window is below every
        // later one's; the cursor never moves back. Invalid peaks are skipped too.
        while (cursor < peak_count && !(is_trackable_peak(peaks[cursor]) && peaks[cursor].frequency_hz >= lower)) {
            ++cursor;
        }
        // Later tracks keep `track_matched_` at 0 and are aged as misses.
        if (cursor == peak_count) {
            return;  // this track and every later one find nothing
        }

        // The nearest unclaimed valid peak inside the window among peaks [cursor, end).
        auto nearest = [&](std::size_t end) -> std::optional<std::size_t> {
            std::optional<std::size_t> best;
            float best_distance = 0.0f;
            for (std::size_t j = cursor; j < end; ++j) {
                const auto& peak = peaks[j];
                if (!is_trackable_peak(peak)) {
                    continue;
                }
                // Peaks ascend, so nothing further can fall inside the window.
                if (peak.frequency_hz > upper) {
                    break;
                }
                // Peaks already taken by lower tracks are passed over.
                if (peak.frequency_hz < lower || peak_claimed_[j] != 0) {
                    continue;
                }
                const float distance = std::abs(peak.frequency_hz - f);
                // The strict comparison keeps the lower peak on a tie.
                if (!best.has_value() || distance < best_distance) {
                    best = j;
                    best_distance = distance;
                }
            }
            return best;
        };

        std::optional<std::size_t> best = nearest(peak_count);
        if (!best.has_value()) {
            continue;
        }
        if (k + 1 < tracks_.size()) {
            const float peak_hz = peaks[*best].frequency_hz;
            // Tracks at 440 and 452 Hz with a peak at 450 Hz: the peak is nearer 452, so the 440
            // track searches only below that peak's index. Equal distances leave the peak with
            // this track.
            if (std::abs(peak_hz - tracks_[k + 1].frequency_hz) < std::abs(peak_hz - f)) {
                // The peak belongs to the next track; look for one below it.
                best = nearest(*best);
                if (!best.has_value()) {
                    continue;
                }
            }
        }

        const auto& peak = peaks[*best];
        peak_claimed_[*best] = 1;
        track_matched_[k] = 1;
        auto& track = tracks_[k];
        track.frequency_hz = peak.frequency_hz;
        track.amplitude = peak.amplitude;
        track.age = saturating_increment(track.age);
        track.missed = 0;
    }
}

// `track_matched_` indices still line up with `tracks_`, because matching never adds or removes
// tracks. An unmatched track keeps its frequency.
void PartialTracker::age_unmatched() {
    for (std::size_t k = 0; k < tracks_.size(); ++k) {
        if (track_matched_[k] == 0) {
            auto& track = tracks_[k];
            track.missed = saturating_increment(track.missed);
            track.amplitude *= kPartialMissDecay;
            track.age = saturating_increment(track.age);
        }
    }
}

void PartialTracker::give_births(std::span<const SpectralPeak> peaks) {
    float strongest = 0.0f;
    for (const auto& peak : peaks) {
        if (is_trackable_peak(peak)) {
            strongest = std::max(strongest, peak.amplitude);
        }
    }
    // The threshold is 1% of the strongest valid peak, matched or not, with a floor of 0.001. A
    // strongest peak of 0.5 gives 0.005; one of 0.05 gives 0.0005, raised to 0.001.
    const float threshold = std::max(kPartialBirthRelative * strongest, kPartialBirthFloor);

    // The weakest track changes only when the list does, so it is searched again only then.
    std::optional<std::size_t> weakest;
    for (std::size_t j = 0; j < peaks.size(); ++j) {
        const auto& peak = peaks[j];
        if (!is_trackable_peak(peak) || peak.confidence < kPartialBirthConfidence || peak_claimed_[j] != 0 ||
            peak.amplitude < threshold) {
            continue;
        }
        if (tracks_.size() >= kPartialTrackCapacity) {
            if (!weakest.has_value()) {
                weakest = 0;
                for (std::size_t k = 1; k < tracks_.size(); ++k) {
                    if (total_order_less(tracks_[k].amplitude, tracks_[*weakest].amplitude)) {
                        weakest = k;
                    }
                }
            }
            // Only a strictly louder peak evicts. A track born earlier in this hop can itself be
            // the weakest.
            if (!(peak.amplitude > tracks_[*weakest].amplitude)) {
                continue;
            }
            // Swap-remove: the new track then takes the last slot.
            tracks_[*weakest] = tracks_.back();
            tracks_.pop_back();
        }
        // The list has changed, so the next full-list birth searches for the weakest again.
        weakest.reset();
        // Ids come from a counter that only grows.
        tracks_.push_back(PartialTrack{next_id_, peak.frequency_hz, peak.amplitude, 0, 0});
        ++next_id_;
    }
}

// Stable insertion sort in IEEE total order: the list is short and nearly sorted from hop
// to hop, and unlike std::stable_sort it needs no temporary buffer.
void PartialTracker::sort_by_frequency() {
    for (std::size_t i = 1; i < tracks_.size(); ++i) {
        const PartialTrack moving = tracks_[i];
        std::size_t j = i;
        // The strict comparison leaves tracks with equal frequencies in their existing order.
        while (j > 0 && total_order_less(moving.frequency_hz, tracks_[j - 1].frequency_hz)) {
            tracks_[j] = tracks_[j - 1];
            --j;
        }
        tracks_[j] = moving;
    }
}

}  // namespace corvanite
