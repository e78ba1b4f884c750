#pragma once
// Harmonic-sum pitch salience of one ear's spectral peaks over the pitch axis (1296
// bins, 144 per octave from 27.5 Hz): every peak votes, with weights falling by 0.84 per
// harmonic, for the fundamentals (27.5 ... 2000 Hz) of which it could be harmonic 1 ... 12,
// as a Gaussian of three bins' standard deviation. Up to eight local maxima become
// candidates, each with the share of peak weight that lies on its harmonics.

#include <span>
#include <vector>

#include "analysis/engine/records/pitch_salience_record.hpp"
#include "analysis/engine/records/spectral_peaks_record.hpp"

namespace corvanite {

inline constexpr std::size_t kMaxPitchCandidates = 8;

// The pitch axis: 27.5 * 2^(k/144) Hz for k = 0 ... count-1, in f32.
std::vector<float> make_pitch_axis(std::size_t count);

// `salience` and `candidates` are scratch lists reused from hop to hop (the first is
// resized to the axis length); the result holds fresh shared copies.
PitchSalienceResult compute_pitch_salience(std::span<const SpectralPeak> peaks, std::span<const float> pitch_axis,
                                           std::vector<float>& salience, std::vector<PitchCandidate>& candidates);

}  // namespace corvanite
