#pragma once
// How each ring of the history store takes its item from an emitted frame. The array rings
// push when their domain's epoch moved; the record rings push a record the first time its
// sample index appears. One function per ring (the array and record rings share templates);
// the ring table names them.

#include <optional>

#include "analysis/engine/analysis_frame.hpp"
#include "analysis/history/history_items.hpp"
#include "analysis/history/history_ring.hpp"

namespace corvanite {

// One frame on its way into the store, with which epochs it moved.
struct FramePush {
    const AnalysisFrame& frame;
    bool stft_moved = false;
    bool cqt_moved = false;

    bool moved(EpochDomain domain) const { return domain == EpochDomain::Stft ? stft_moved : cqt_moved; }
    std::uint64_t epoch(EpochDomain domain) const {
        return domain == EpochDomain::Stft ? frame.stft_epoch : frame.cqt_epoch;
    }
};

namespace history_push_detail {

template <typename Member>
struct FrameMember;
template <typename T>
struct FrameMember<StereoArray<T> AnalysisFrame::*> {
    using Item = HistoryEntryOf<T>;
};
template <typename Record>
struct FrameMember<std::optional<Record> AnalysisFrame::*> {
    using Item = Record;
};

}  // namespace history_push_detail

// The ring item of a frame field: `HistoryEntryOf<T>` for a `StereoArray<T>`, the record
// for an optional record.
template <auto Field>
using FrameFieldItem = typename history_push_detail::FrameMember<decltype(Field)>::Item;

// The frame's two arrays of `Field` at the new epoch of `Domain`.
template <auto Field, EpochDomain Domain>
[[gnu::always_inline]] inline void push_array(HistoryRing<FrameFieldItem<Field>>& ring, const FramePush& push) {
    if (ring.enabled() && push.moved(Domain)) {
        const auto& arrays = push.frame.*Field;
        ring.push_bounded(
            {arrays.left, arrays.right, push.epoch(Domain), push.frame.hop_size, push.frame.sample_rate_hz});
    }
}

// The frame's record of `Field`, when it holds one whose sample index the ring's newest item
// does not already have.
template <auto Field>
[[gnu::always_inline]] inline void push_record(HistoryRing<FrameFieldItem<Field>>& ring, const FramePush& push) {
    const auto& record = push.frame.*Field;
    if (!ring.enabled() || !record) {
        return;
    }
    if (ring.empty() || ring.back().stamp.sample_index != record->stamp.sample_index) {
        ring.push_bounded(*record);
    }
}

// The rings whose item is made from several frame fields, all at a new STFT epoch.
void push_stereo_phase_diff(HistoryRing<SingleArrayEntry>& ring, const FramePush& push);
// The frame's envelope record of this epoch, else one made of the frame's onset values.
void push_onset_envelope(HistoryRing<OnsetEnvelopeRecord>& ring, const FramePush& push);
// The frame's flux record of this epoch, else a zero placeholder stamped at the epoch.
void push_onset_flux_spectrum(HistoryRing<OnsetFluxSpectrumRecord>& ring, const FramePush& push);
void push_spectral_stats(HistoryRing<SpectralStatsEntry>& ring, const FramePush& push);

}  // namespace corvanite
