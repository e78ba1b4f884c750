#pragma once
// The tonality record of the frame (product TonalityHmsStereo): the newest pair of the two
// ears' tonality frames (ECMA-418-2 hearing model, tu_HMS).

#include "analysis/values/shared_arrays.hpp"
#include "analysis/values/window_stamp.hpp"

namespace corvanite {

// One ear's tonality frame in the published form.
struct TonalityEarSummary {
    SharedF32 specific_tonality;        // 53 values, bands at 0.5 ... 26.5 Bark_HMS, tu_HMS per Bark_HMS
    float tonality = 0.0f;              // tu_HMS: the largest specific tonality
    float mean_tonality = 0.0f;         // running mean over the qualifying frames
    float ewma_tonality = 0.0f;         // exponential mean, time constant 20 s
    float dominant_frequency_hz = 0.0f;
};

struct TonalityHmsRecord {
    TonalityEarSummary left;
    TonalityEarSummary right;
    SharedF32 band_centres_hz;  // 53 centre frequencies of the bands
    WindowStamp stamp;          // the longest tonality block (8192 samples at 48 kHz) ending at the frame
};

}  // namespace corvanite
