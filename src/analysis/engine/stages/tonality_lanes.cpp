/*
 * Runs each ear's tonality analyser on its own thread, and the ring slots are indexed by three
 * running counters: `posted_` (written by the engine), each lane's `finished`, and `taken_`
 * (engine only). A counter maps to a slot modulo `kTonalityRingSlots`. When a lane has caught up,
 * it sleeps on its own `wake` until a wake batch of slots is posted, the engine raises `wanted_`
 * past it, or shutdown begins. It then analyses posted slots in passes of up to `kLaneBatch`. The
 * engine sleeps on `engine_wake_` until both lanes reach `engine_target_`.
 */
#include "analysis/engine/stages/tonality_lanes.hpp"

#include <pthread.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "core/contract.hpp"
#include "core/fp_env.hpp"

namespace corvanite {
namespace {

// The OS keeps 15 characters of a thread name.
constexpr std::array<const char*, 2> kLaneOsNames = {"corvanite-ton-l", "corvanite-ton-r"};

// The band groups a lane analyses itself and those its helper takes: about half of the
// block analysis each (the front end and the frames stay with the lane).
constexpr std::array<std::size_t, 2> kLaneGroups = {0, 3};
constexpr std::array<std::size_t, 2> kHelperGroups = {1, 2};
// A lane without a helper analyses every group.
constexpr std::array<std::size_t, tonality::kGroupCount> kAllGroups = {0, 1, 2, 3};

}  // namespace

TonalityLanes::TonalityLanes(tonality::TonalityAnalyzer& left, tonality::TonalityAnalyzer& right,
                             std::size_t hop_samples, bool helpers) {
    for (TonalityHopSlot& slot : ring_) {
        slot.samples[0].reserve(hop_samples);
        slot.samples[1].reserve(hop_samples);
    }
    lanes_[0].analyzer = &left;
    lanes_[1].analyzer = &right;
    // The MXCSR is read once, on the constructing thread, before any lane starts, and each lambda
    // gets its own copy of the value.
    const std::uint32_t mxcsr = read_fp_control();
    for (std::size_t ear = 0; ear < 2; ++ear) {
        Lane& lane = lanes_[ear];
        lane.ear = ear;
        if (helpers) {
            lane.helper_bank = tonality::TonalityFftBank::create();
            lane.helper.emplace();
        }
        try {
            // The lane's ear, helper and bank are set before its thread starts, because the thread
            // reads them at once; `lane` refers into `lanes_`, which lives as long as `this`.
            lane.thread = std::thread([this, &lane, mxcsr] {
                write_fp_control(mxcsr);
                pthread_setname_np(pthread_self(), kLaneOsNames[lane.ear]);
                lane_loop(lane);
            });
        } catch (const std::system_error& error) {
            // If the right lane fails to spawn, the left one is already running; `stop` joins it
            // before the exception leaves the constructor, since destroying a joinable
            // `std::thread` calls `std::terminate`. A failed first spawn finds no joinable thread.
            stop();
            throw ContractStop(std::string("failed to spawn tonality lane thread: ") + error.code().message());
        }
    }
}

TonalityLanes::~TonalityLanes() { stop(); }

void TonalityLanes::stop() {
    {
        // Setting `shutdown_` under the mutex means a lane cannot miss the notify between checking
        // its predicate and blocking.
        std::lock_guard lock(mutex_);
        shutdown_.store(true);
    }
    for (Lane& lane : lanes_) {
        lane.wake.notify_one();
    }
    for (Lane& lane : lanes_) {
        if (lane.thread.joinable()) {
            lane.thread.join();
        }
    }
}

void TonalityLanes::lane_loop(Lane& lane) {
    std::uint64_t next = 0;
    for (;;) {
        // A lane sleeps only when nothing new is posted. For example, with next 10 it stays asleep
        // until `posted_` reaches 18, unless the engine raises `wanted_` to 11 or more.
        if (posted_.load() == next) {
            std::unique_lock lock(mutex_);
            lane.sleeping.store(true);
            lane.wake.wait(lock, [&] {
                return shutdown_.load() || posted_.load() - next >= kLaneWakeBatch || wanted_.load() > next;
            });
            lane.sleeping.store(false);
        }
        if (shutdown_.load()) {
            return;
        }
        const std::uint64_t posted = posted_.load(std::memory_order_acquire);
        while (next < posted && !shutdown_.load(std::memory_order_relaxed)) {
            // For example, with next 5 and posted 20, the lane runs [5, 13) and then [13, 20).
            const std::uint64_t end = std::min(posted, next + kLaneBatch);
            run_batch(lane, next, end);
            next = end;
            // Raised only after the batch's frames are in their slots, so a slot below both
            // counters is complete for the engine.
            lane.finished.store(next);
            if (engine_sleeping_.load()) {
                std::lock_guard lock(mutex_);
                // `engine_target_` is written by the engine under this same mutex, so it is read
                // here under the lock.
                if (finished_by_both() >= engine_target_) {
                    engine_wake_.notify_one();
                }
            }
        }
    }
}

void TonalityLanes::run_batch(Lane& lane, std::uint64_t first, std::uint64_t end) {
    tonality::TonalityAnalyzer& analyzer = *lane.analyzer;
    const std::size_t count = static_cast<std::size_t>(end - first);
    auto slot_at = [&](std::size_t i) -> TonalityHopSlot& { return ring_[(first + i) % kTonalityRingSlots]; };
    // Resampled samples at the end of each hop, and each group's results made by then.
    std::array<std::uint64_t, kLaneBatch> resampled{};
    std::array<std::array<std::uint64_t, tonality::kGroupCount>, kLaneBatch> made{};
    try {
        for (std::size_t i = 0; i < count; ++i) {
            // The front end runs over every hop of the pass first; `resampled` records where each
            // hop ends, so that the group analyses can stop at each hop's end.
            analyzer.push_front_end(slot_at(i).samples[lane.ear]);
            resampled[i] = analyzer.resampled_total;
        }
        // Group by group, so that a group's transforms and buffers stay in the caches across
        // the hops of the pass (the groups do not read each other's state).
        auto analyse = [&](std::span<const std::size_t> groups, tonality::TonalityFftBank& bank) {
            for (const std::size_t g : groups) {
                for (std::size_t i = 0; i < count; ++i) {
                    analyzer.analyse_group_blocks(g, resampled[i], bank);
                    made[i][g] = analyzer.groups[g].results_made;
                }
            }
        };
        if (lane.helper) {
            lane.helper->run_pair([&] { analyse(kLaneGroups, analyzer.fft_bank); },
                                  [&] { analyse(kHelperGroups, lane.helper_bank); });
        } else {
            analyse(kAllGroups, analyzer.fft_bank);
        }
        for (std::size_t i = 0; i < count; ++i) {
            // The frames of hop i come only from the results made up to its end. The swap hands
            // them to the slot and gives the analyser the slot's emptied list.
            analyzer.produce_frames(made[i]);
            // The slot's list was emptied when it was last taken; the analyser keeps that storage.
            analyzer.frames.swap(slot_at(i).made[lane.ear]);
        }
        analyzer.trim_band_buffers();
    } catch (...) {
        // A failure anywhere in the pass is stored in the pass's first slot only. Frames already
        // swapped into earlier slots stay, and `lane_loop` still advances `finished` past the
        // whole pass.
        slot_at(0).failure[lane.ear] = std::current_exception();
        analyzer.frames.clear();
    }
}

std::uint64_t TonalityLanes::finished_by_both() const {
    return std::min(lanes_[0].finished.load(), lanes_[1].finished.load());
}

void TonalityLanes::nudge(Lane& lane, bool force) {
    // A lane that has not yet set `sleeping` is not woken here; its wait predicate sees the new
    // counters itself.
    if (!lane.sleeping.load()) {
        return;
    }
    const std::uint64_t finished = lane.finished.load();
    // For example, finished 3 and posted 11 leave 8 slots waiting, which is enough to wake the
    // lane without `force`.
    if (force || posted_.load() - finished >= kLaneWakeBatch) {
        std::lock_guard lock(mutex_);
        lane.wake.notify_one();
    }
}

TonalityHopSlot& TonalityLanes::back() {
    // With all 32 slots posted and none taken, this stops on the contract instead of waiting.
    contract(in_ring() < kTonalityRingSlots, "tonality ring overfilled");
    return ring_[posted_.load(std::memory_order_relaxed) % kTonalityRingSlots];
}

void TonalityLanes::post() {
    // Only the engine's thread writes `posted_`, so the load followed by the store is not a race.
    posted_.store(posted_.load(std::memory_order_relaxed) + 1);
    for (Lane& lane : lanes_) {
        nudge(lane, false);
    }
}

void TonalityLanes::wait_until_finished(std::uint64_t count) {
    if (finished_by_both() >= count) {
        return;
    }
    // `wanted_` only ever rises.
    if (wanted_.load() < count) {
        wanted_.store(count);
    }
    for (Lane& lane : lanes_) {
        nudge(lane, true);
    }
    std::unique_lock lock(mutex_);
    engine_target_ = count;
    engine_sleeping_.store(true);
    engine_wake_.wait(lock, [&] { return finished_by_both() >= count; });
    engine_sleeping_.store(false);
}

bool TonalityLanes::front_finished(bool wait) {
    contract(in_ring() > 0, "no tonality slot in the ring");
    if (wait) {
        // Half a ring at a time: the engine then fills the other half while the lanes run.
        wait_until_finished(std::min<std::uint64_t>(posted_.load(), taken_ + kTonalityRingSlots / 2));
    }
    // The front slot is number `taken_`; it is finished once both lanes' counters are above it.
    return finished_by_both() > taken_;
}

void TonalityLanes::take_front() {
    TonalityHopSlot& slot = front();
    for (std::size_t ear = 0; ear < 2; ++ear) {
        // `clear` keeps each list's storage, so the next `post_tonality_hop` swap and the lane's
        // frame swap reuse it.
        slot.samples[ear].clear();
        slot.made[ear].clear();
        slot.failure[ear] = nullptr;
    }
    slot.frame = AnalysisFrame{};
    // Raising `taken_` is what lets `back` hand this slot out again.
    ++taken_;
}

}  // namespace corvanite
