#pragma once
// A stereo buffer of post-gain samples that the sample loop fills for a stage that
// works on the raw signal (broadcast loudness, roughness, tonality); the stage empties
// it at the hop. Storage is reserved once; filling never allocates while a stage
// empties the buffer every hop.

#include <cstdint>
#include <vector>

namespace corvanite {

struct StereoSampleBuffer {
    std::vector<float> left;
    std::vector<float> right;
    // Set by the stage's construction when its model exists: only then does the loop fill it.
    bool active = false;

    void reserve(std::uint64_t samples) {
        left.reserve(samples);
        right.reserve(samples);
    }
    void push(float l, float r) {
        left.push_back(l);
        right.push_back(r);
    }
    // Drops the contents and keeps the storage.
    void clear() {
        left.clear();
        right.clear();
    }
};

}  // namespace corvanite
