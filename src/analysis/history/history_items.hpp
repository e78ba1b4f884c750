#pragma once
// The items of the array rings of the history store. Record rings hold the frame's
// records themselves.

#include <complex>
#include <cstdint>

#include "analysis/values/shared_arrays.hpp"

namespace corvanite {

// The presentation byte of a store that belongs to no analysis run.
inline constexpr std::uint8_t kNoPresentation = 0xff;

// The epoch that an array item carries: the frame's STFT epoch or its CQT epoch.
enum class EpochDomain : std::uint8_t { Stft, Cqt };

// A two-channel array product at one epoch: the frame's arrays, shared.
template <typename T>
struct HistoryEntryOf {
    SharedArray<T> left;
    SharedArray<T> right;
    std::uint64_t sample_index = 0;  // the epoch of the item's domain (STFT or CQT)
    std::uint64_t hop_size = 0;
    float sample_rate_hz = 0.0f;
};

using HistoryEntry = HistoryEntryOf<float>;
using ComplexHistoryEntry = HistoryEntryOf<std::complex<float>>;

// One array for both channels (the stereo phase difference).
struct SingleArrayEntry {
    SharedF32 values;
    std::uint64_t sample_index = 0;
    std::uint64_t hop_size = 0;
    float sample_rate_hz = 0.0f;
};

// The six spectral statistics of one STFT epoch.
struct SpectralStatsEntry {
    std::uint64_t sample_index = 0;
    std::uint64_t hop_size = 0;
    float sample_rate_hz = 0.0f;
    float centroid_left_hz = 0.0f;
    float centroid_right_hz = 0.0f;
    float rolloff_left_hz = 0.0f;
    float rolloff_right_hz = 0.0f;
    float flatness_left = 0.0f;
    float flatness_right = 0.0f;
};

}  // namespace corvanite
