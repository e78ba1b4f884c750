/*
 * Builds and advances a partial tracker and a vibrato analyser per ear, and publishes their
 * records. `build_partial_stages` creates the trackers when partial tracks are wanted or vibrato
 * is enabled, creates the analysers only when vibrato is enabled, and reserves the shared item
 * list once. `run_partial_tracks` feeds each tracker this hop's peaks from the STFT state.
 * `run_vibrato` then reads the items back from those same trackers, so it must run after
 * `run_partial_tracks` in the same hop. One item list serves both ears in turn: it is refilled and
 * copied out for one ear before the next ear overwrites it.
 */
#include "analysis/engine/stages/partial_stages.hpp"


#include <cstddef>

namespace corvanite {
namespace {

// A pitch history spans this many hops; the vibrato record's window covers it.
constexpr std::uint64_t kVibratoWindowHops = kVibratoHistoryLength;

// Clearing keeps the list's capacity, so each refill reuses the storage reserved in
// `build_partial_stages`.
void fill_track_items(const PartialTracker& tracker, std::vector<PartialTrackItem>& items) {
    items.clear();
    for (const auto& track : tracker.tracks()) {
        items.push_back(to_item(track));
    }
}

}  // namespace

void build_partial_stages(PartialStageState& state, const StageSetup& setup) {
    if (setup.wants.partial_tracks_wanted || setup.stage_flags.vibrato_enabled) {
        state.partial_trackers.emplace(
            std::array<PartialTracker, 2>{PartialTracker(setup.sample_rate), PartialTracker(setup.sample_rate)});
    }
    if (setup.stage_flags.vibrato_enabled) {
        state.vibrato.emplace(std::array<VibratoAnalyzer, 2>{VibratoAnalyzer(setup.sample_rate, setup.hop_size),
                                                             VibratoAnalyzer(setup.sample_rate, setup.hop_size)});
    }
    state.track_items.reserve(kPartialTrackCapacity);
}

void run_partial_tracks(PartialStageState& partials, HopInputs& inputs, const StageContext& context,
                        const StftStageState& stft, AnalysisFrame& frame) {
    auto& state = partials;
    // Hops without an 8192-point spectrum leave the trackers untouched, so they advance only once
    // per such spectrum.
    if (!inputs.stft_8192.has_value() || !state.partial_trackers.has_value()) {
        return;
    }
    auto& trackers = *state.partial_trackers;
    for (std::size_t ear = 0; ear < 2; ++ear) {
        trackers[ear].update(stft.peaks[ear]);
    }
    // The trackers have already advanced at this point, so the vibrato stage sees unbroken tracks
    // even when partial tracks are never published.
    if (!context.wants().partial_tracks_wanted) {
        return;
    }
    const StftFrame& spectrum = *inputs.stft_8192;
    PartialTracksRecord record;
    fill_track_items(trackers[0], state.track_items);
    // The copy must be taken here, before the next call refills the same list with the right ear's
    // tracks.
    record.left = share_copy(state.track_items);
    fill_track_items(trackers[1], state.track_items);
    record.right = share_copy(state.track_items);
    record.stamp =
        WindowStamp::ending_at(spectrum.sample_index, spectrum.size, spectrum.hop_size, spectrum.sample_rate_hz);
    frame.partial_tracks = std::move(record);
    inputs.updated = true;
}

void run_vibrato(PartialStageState& partials, HopInputs& inputs, const StageContext& context, AnalysisFrame& frame) {
    auto& state = partials;
    if (!inputs.stft_8192.has_value() || !state.partial_trackers.has_value() || !state.vibrato.has_value()) {
        return;
    }
    std::array<VibratoEstimate, 2> estimates;
    for (std::size_t ear = 0; ear < 2; ++ear) {
        fill_track_items((*state.partial_trackers)[ear], state.track_items);
        estimates[ear] = (*state.vibrato)[ear].update(state.track_items);
    }
    if (!context.wants().vibrato_wanted) {
        return;
    }
    const StftFrame& spectrum = *inputs.stft_8192;
    // The stamp spans `kVibratoWindowHops` hops ending at the spectrum's last sample, rather than
    // the single FFT window.
    frame.vibrato = VibratoRecord{
        estimates[0], estimates[1],
        WindowStamp::ending_at(spectrum.sample_index, kVibratoWindowHops * spectrum.hop_size, spectrum.hop_size,
                               spectrum.sample_rate_hz)};
    inputs.updated = true;
}

}  // namespace corvanite
