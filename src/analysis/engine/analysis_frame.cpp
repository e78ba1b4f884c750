/*
 * Builds the zeroed starting frame that the engine then overwrites hop by hop.
 */
#include "analysis/engine/analysis_frame.hpp"

namespace corvanite {
namespace {

// Zero arrays are immutable, so one array can stand for both channels.
template <typename T>
StereoArray<T> zero_pair(std::size_t length) {
    // The vector's elements are value-initialized, so each array holds `length` zeros, and both
    // channels point at the same storage.
    auto zeros = std::make_shared<const std::vector<T>>(length);
    return {zeros, zeros};
}

}  // namespace

AnalysisFrame AnalysisFrame::create(float sample_rate_hz) {
    AnalysisFrame frame;
    frame.stft_complex = zero_pair<std::complex<float>>(kStftViewBins);
    frame.stft_magnitude = zero_pair<float>(kStftViewBins);
    frame.stft_phase = zero_pair<float>(kStftViewBins);
    frame.stft_phase_delta = zero_pair<float>(kStftViewBins);
    frame.stft_instantaneous_frequency = zero_pair<float>(kStftViewBins);
    // The phase difference is a single array rather than a pair, so it gets its own zeroed vector
    // of 4096 entries.
    frame.stft_stereo_phase_diff = std::make_shared<const std::vector<float>>(kStftViewBins);
    frame.cqt_complex = zero_pair<std::complex<float>>(kCqtViewBins);
    frame.cqt_magnitude = zero_pair<float>(kCqtViewBins);
    frame.octave_fold = zero_pair<float>(kOctaveFoldBins);
    frame.hpcp = zero_pair<float>(kHpcpBins);
    frame.mel_bands = zero_pair<float>(kMelBandCount);
    frame.sample_rate_hz = sample_rate_hz;
    return frame;
}

}  // namespace corvanite
