#pragma once
// Stores with hand-made newest items for the percept-layer tests, and the frame record the
// layers read.

#include <memory>
#include <vector>

#include "analysis/history/product_histories.hpp"
#include "scene/chroma_disk2/chroma2_scene.hpp"
#include "scene/chroma_disk2/percept_frame.hpp"

namespace corvanite::percept_test {

// A ring holding exactly the given items (oldest first).
template <typename Item>
HistoryRing<Item> ring_of(std::vector<Item> items) {
    HistoryRing<Item> ring(items.empty() ? 1 : items.size());
    for (Item& item : items) {
        ring.push_bounded(std::move(item));
    }
    return ring;
}

inline WindowStamp warm_stamp(std::uint64_t sample_index = 512, float warmup = 1.0f) {
    WindowStamp s;
    s.sample_index = sample_index;
    s.hop_size = 512;
    s.sample_rate_hz = 48000.0f;
    s.fill_ratio = warmup;
    return s;
}

inline SharedF32 shared(std::vector<float> values) { return std::make_shared<const std::vector<float>>(std::move(values)); }

// A store whose newest pitch-salience item holds these two ears.
inline ProductHistories with_pitches(PitchSalienceResult left, PitchSalienceResult right = {}, float warmup = 1.0f) {
    PitchSalienceRecord r;
    r.left = std::move(left);
    r.right = std::move(right);
    r.stamp = warm_stamp(512, warmup);
    ProductHistories store;
    store.ring<AnalysisProduct::PitchSalienceStereo>() = ring_of<PitchSalienceRecord>({r});
    return store;
}

// A frame over `store`: live at 60 fps unless changed.
inline PerceptFrame frame_over(const ProductHistories& store, float dt = 1.0f / 60.0f, bool two_ears = true) {
    PerceptFrame f;
    f.store = &store;
    f.live = true;
    f.dt = dt;
    f.now = 1.0f;
    f.fps = 60.0f;
    f.two_ears = two_ears;
    return f;
}

// The same frame frozen: every smoothed value takes its target.
inline PerceptFrame frozen(PerceptFrame f) {
    f.live = false;
    f.dt = 0.0f;
    return f;
}

}  // namespace corvanite::percept_test
