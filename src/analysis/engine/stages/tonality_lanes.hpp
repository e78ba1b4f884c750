#pragma once
// Both ears' tonality analysers on two threads of their own ("lanes"), fed one hop at a time
// through a ring of hop slots, so that the engine's thread runs the other stages of this and
// the following hops while the ears work.
//
// The engine fills the slot at the back (the hop's samples of both ears, where the hop sits
// on the engine's sample axis, and what the other stages made of the hop) and posts it; each
// lane runs its analyser over its ear's samples of every posted slot in order and leaves the
// frames it made in the slot; the engine takes finished slots from the front, in hop order.
// A slot is touched by the engine only while no lane can reach it (before its post, after
// both lanes finished it); the counters that say so are read and written with acquire and
// release order.
//
// A lane runs the front end of up to `kLaneBatch` posted hops, then the block analyses of its
// band groups, then the frames of each hop in turn: each hop gets exactly the frames that the
// results made up to its own end complete, as if the hops had been analysed one by one. With
// helpers, the ear's work is split once more: a helper thread (an ear-split worker with a
// transform bank of its own) runs the block analyses of two band groups while the lane runs
// those of the other two. Without, the lane runs all four itself (the same values: a
// transform bank is only the groups' scratch space).
//
// Hand-overs are batched: a lane that caught up sleeps until `kLaneWakeBatch` hops wait for
// it (or the engine asks for everything), and the engine, once the ring is full, sleeps until
// half of it has been finished. Both lanes load the MXCSR of the thread that built them, so
// both ears compute under the same flush-to-zero and denormals-are-zero modes as before. A
// failure inside a lane is kept with its slot and raised again on the engine's thread when
// the engine takes that slot; the lane goes on with the next slot.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "analysis/ear_split/ear_split_worker.hpp"
#include "analysis/engine/analysis_frame.hpp"
#include "analysis/tonality/tonality_analyzer.hpp"

namespace corvanite {

// One hop's work for both ears and what the engine keeps of the hop until the ears are done.
struct TonalityHopSlot {
    std::array<std::vector<float>, 2> samples;                  // left, right: the hop's samples
    std::array<std::vector<tonality::TonalityFrame>, 2> made;   // frames each ear made from them
    std::array<std::exception_ptr, 2> failure;                  // an ear's job ended abnormally
    std::uint64_t sample_count = 0;   // engine samples at the hop
    std::uint64_t sample_offset = 0;  // `tonality_sample_offset` at the hop
    AnalysisFrame frame;              // the current frame after the hop's stages
    bool updated = false;             // whether a stage other than tonality published
};

// Slots in the ring: 32 hops (about 0.34 s at 48 kHz) keep both lanes busy across the
// uneven hops of the tonality blocks.
inline constexpr std::size_t kTonalityRingSlots = 32;
// Hops a lane analyses in one pass (one hand-over to its helper and back).
inline constexpr std::uint64_t kLaneBatch = 8;
// Hops that wait for a sleeping lane before the engine wakes it: a whole pass, so that even
// where the lanes keep up with the engine the two ears take 3/8 wake-ups per hop each.
inline constexpr std::uint64_t kLaneWakeBatch = kLaneBatch;

class TonalityLanes {
public:
    // Spawns the two lanes, and with `helpers` a helper for each; stops with "failed to spawn
    // tonality lane thread: ..." if it cannot. Both analysers must outlive the lanes. Each
    // slot's sample lists hold `hop_samples` without growing.
    TonalityLanes(tonality::TonalityAnalyzer& left, tonality::TonalityAnalyzer& right, std::size_t hop_samples,
                  bool helpers);
    // Stops and joins both lanes after the slot each is running; later slots are not run.
    ~TonalityLanes();
    TonalityLanes(const TonalityLanes&) = delete;
    TonalityLanes& operator=(const TonalityLanes&) = delete;

    // The slot to fill for the next hop. When every slot is posted and unfinished, first
    // waits until half of them are finished (they are then taken with `take_front`).
    TonalityHopSlot& back();
    // Hands the back slot to both lanes.
    void post();
    // The slot posted last; the engine may still write its `frame` and `updated`, which the
    // lanes never touch.
    TonalityHopSlot& newest() { return ring_[(posted_.load(std::memory_order_relaxed) - 1) % kTonalityRingSlots]; }

    // Slots posted and not yet taken.
    std::size_t in_ring() const { return static_cast<std::size_t>(posted_ - taken_); }
    // Whether both lanes finished the front slot; with `wait`, waits for them (and wakes a
    // sleeping lane at once). Needs a slot in the ring.
    bool front_finished(bool wait);
    // The front slot; valid after `front_finished` said yes.
    TonalityHopSlot& front() { return ring_[taken_ % kTonalityRingSlots]; }
    // Frees the front slot for reuse (its lists keep their storage).
    void take_front();

private:
    struct Lane {
        tonality::TonalityAnalyzer* analyzer = nullptr;
        std::size_t ear = 0;
        std::atomic<std::uint64_t> finished{0};  // slots this lane finished, in order
        std::atomic<bool> sleeping{false};
        std::condition_variable wake;
        tonality::TonalityFftBank helper_bank;  // the transforms of the helper's groups (with a helper)
        // Declared after the bank it uses, so it stops before the bank is dropped.
        std::optional<EarSplitWorker> helper;
        std::thread thread;
    };

    void lane_loop(Lane& lane);
    // Analyses the posted slots [first, end) of `lane`'s ear.
    void run_batch(Lane& lane, std::uint64_t first, std::uint64_t end);
    // Asks both lanes to leave and joins those that run.
    void stop();
    // Wakes `lane` if it sleeps and `force` or a batch waits for it.
    void nudge(Lane& lane, bool force);
    std::uint64_t finished_by_both() const;
    void wait_until_finished(std::uint64_t count);

    std::array<TonalityHopSlot, kTonalityRingSlots> ring_;
    std::array<Lane, 2> lanes_;
    std::mutex mutex_;                         // guards the sleeps and wake-ups only
    std::atomic<std::uint64_t> posted_{0};     // written by the engine's thread
    std::atomic<std::uint64_t> wanted_{0};     // the engine asks the lanes to run up to here
    std::atomic<bool> engine_sleeping_{false};
    std::uint64_t engine_target_ = 0;          // slots both lanes must finish to wake the engine
    std::condition_variable engine_wake_;
    std::atomic<bool> shutdown_{false};
    std::uint64_t taken_ = 0;                  // engine's thread only
};

}  // namespace corvanite
