/*
 * Pushes the STFT-domain rings whose items combine several frame fields, each only when the frame
 * moved its STFT epoch. Onset envelope and flux prefer the frame's own record only when its sample
 * index equals the epoch, so a record from an earlier epoch is never pushed under a new one.
 */
#include "analysis/history/history_pushes.hpp"

#include "analysis/history/history_placeholders.hpp"

namespace corvanite {

void push_stereo_phase_diff(HistoryRing<SingleArrayEntry>& ring, const FramePush& push) {
    if (ring.enabled() && push.stft_moved) {
        const AnalysisFrame& frame = push.frame;
        // The phase-difference array is shared with the frame through its pointer, not copied.
        ring.push_bounded(SingleArrayEntry{frame.stft_stereo_phase_diff, frame.stft_epoch, frame.hop_size,
                                           frame.sample_rate_hz});
    }
}

void push_onset_envelope(HistoryRing<OnsetEnvelopeRecord>& ring, const FramePush& push) {
    if (!ring.enabled() || !push.stft_moved) {
        return;
    }
    const AnalysisFrame& frame = push.frame;
    // Otherwise a record stamped at the epoch is built from the frame's separate onset values, so
    // the ring gains one item per epoch either way.
    if (frame.onset_envelope && frame.onset_envelope->sample_index == frame.stft_epoch) {
        ring.push_bounded(*frame.onset_envelope);
        return;
    }
    OnsetEnvelopeRecord record{};
    record.sample_index = frame.stft_epoch;
    record.hop_size = frame.hop_size;
    record.sample_rate_hz = frame.sample_rate_hz;
    record.left = frame.onset_left;
    record.right = frame.onset_right;
    record.mono = frame.onset_mono;
    ring.push_bounded(record);
}

void push_onset_flux_spectrum(HistoryRing<OnsetFluxSpectrumRecord>& ring, const FramePush& push) {
    if (!ring.enabled() || !push.stft_moved) {
        return;
    }
    const AnalysisFrame& frame = push.frame;
    if (frame.onset_flux_spectrum && frame.onset_flux_spectrum->stamp.sample_index == frame.stft_epoch) {
        ring.push_bounded(*frame.onset_flux_spectrum);
    } else {
        // The fallback is zeros stamped at this epoch, keeping one item per STFT epoch in the
        // ring.
        ring.push_bounded(onset_flux_placeholder(frame.stft_epoch, frame.hop_size, frame.sample_rate_hz));
    }
}

void push_spectral_stats(HistoryRing<SpectralStatsEntry>& ring, const FramePush& push) {
    if (ring.enabled() && push.stft_moved) {
        const AnalysisFrame& f = push.frame;
        ring.push_bounded(SpectralStatsEntry{f.stft_epoch, f.hop_size, f.sample_rate_hz, f.centroid_left_hz,
                                             f.centroid_right_hz, f.rolloff_left_hz, f.rolloff_right_hz,
                                             f.flatness_left, f.flatness_right});
    }
}

}  // namespace corvanite
