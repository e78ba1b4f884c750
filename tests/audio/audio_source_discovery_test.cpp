/*
 * Tests AudioSourceDiscovery, which is driven only by poll(now, selection) with a caller-supplied
 * time. No discovery starts before two seconds after creation. Once one starts, a worker thread
 * runs the enumeration and `receiver` is held until its list comes back through a one-slot
 * channel, and the next run is set two seconds after the start. A list gathered for a selection
 * that has since changed is dropped and a new run starts at once. A worker that ends without
 * sending is also restarted at once. The channel's own send and receive rules are tested last.
 */
#include "audio/audio_source_discovery.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace corvanite::audio {
namespace {

using Clock = AudioSourceDiscovery::Clock;
using namespace std::chrono_literals;

// Builds an available output device whose label and id are the same string, so each test can tell
// sources apart by one name.
AudioSource source(std::string id) {
    return AudioSource{id, AudioSourceIdentity{AudioSourceIdentity::ById{id, AudioSourceKind::OutputDevice}},
                       AudioSourceKind::OutputDevice, true};
}

// Polls at a fixed instant until the in-flight discovery has answered (real threads run).
std::optional<std::vector<AudioSource>> poll_until_idle(AudioSourceDiscovery& d, Clock::time_point now,
                                                        const std::optional<AudioSourceIdentity>& selection) {
    // Gives up after 5000 polls of about 1 ms each. The loop stops early on a list, or when no
    // receiver is held, because then nothing is in flight to wait for.
    for (int i = 0; i < 5000; ++i) {
        auto list = d.poll(now, selection);
        if (list || !d.receiver) {
            return list;
        }
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

TEST(AudioSourceDiscovery, FirstDiscoveryStartsTwoSecondsAfterCreation) {
    std::atomic<int> runs{0};
    const auto t0 = Clock::now();
    AudioSourceDiscovery d(t0, [&] {
        ++runs;
        return std::vector<AudioSource>{source("a")};
    });
    // One millisecond short of the two-second delay, so no worker has been started yet.
    EXPECT_FALSE(d.poll(t0 + 1999ms, std::nullopt).has_value());
    EXPECT_FALSE(d.receiver.has_value());
    // At exactly two seconds a worker starts, but the list arrives on its thread, so this poll
    // still returns nothing.
    EXPECT_FALSE(d.poll(t0 + 2s, std::nullopt).has_value());
    EXPECT_TRUE(d.receiver.has_value());
    // The next run is scheduled two seconds after this start: t0 + 2s + 2s.
    EXPECT_EQ(d.next_due, t0 + 4s);
    const auto list = poll_until_idle(d, t0 + 2s, std::nullopt);
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(runs.load(), 1);
    // Taking the list clears `due`.
    EXPECT_FALSE(d.due);
}

TEST(AudioSourceDiscovery, ListForAStaleSelectionIsDroppedAndRedone) {
    std::atomic<int> runs{0};
    const auto t0 = Clock::now();
    // Each run labels its one source "run1", "run2", and so on, so the test can tell which run
    // produced a list.
    AudioSourceDiscovery d(t0, [&] { return std::vector<AudioSource>{source("run" + std::to_string(++runs))}; });
    const auto old_selection = std::optional<AudioSourceIdentity>(source("a").identity);
    const auto new_selection = std::optional<AudioSourceIdentity>(source("b").identity);
    d.poll(t0 + 2s, old_selection);  // started for "a"
    ASSERT_TRUE(d.receiver.has_value());
    // Waiting for the first run and then sleeping gives the worker time to place its list in the
    // slot before the selection changes.
    while (runs.load() == 0) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(20ms);  // the first list waits in the slot
    // The user picked "b" meanwhile: the list is dropped and a new discovery starts at once.
    EXPECT_FALSE(d.poll(t0 + 2s, new_selection).has_value());
    EXPECT_TRUE(d.receiver.has_value());
    const auto list = poll_until_idle(d, t0 + 2s, new_selection);
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 1u);
    // "run2" shows that the list from the first run was discarded.
    EXPECT_EQ(list->front().label, "run2");
    EXPECT_EQ(d.next_due, t0 + 4s);  // the restart did not wait for the timer
}

TEST(AudioSourceDiscovery, WorkerThatEndsWithoutSendingIsRestartedAtOnce) {
    std::atomic<int> runs{0};
    const auto t0 = Clock::now();
    // The first run throws, so its worker ends without sending anything.
    AudioSourceDiscovery d(t0, [&]() -> std::vector<AudioSource> {
        if (++runs == 1) {
            throw std::runtime_error("enumeration broke");
        }
        return {source("a")};
    });
    d.poll(t0 + 2s, std::nullopt);
    // The dead worker is noticed and a new one starts within the same instant.
    const auto list = [&] {
        std::optional<std::vector<AudioSource>> got;
        for (int i = 0; i < 5000 && !got; ++i) {
            got = d.poll(t0 + 2s, std::nullopt);
            std::this_thread::sleep_for(1ms);
        }
        return got;
    }();
    ASSERT_TRUE(list.has_value());
    // Two runs: the one that threw and its restart.
    EXPECT_EQ(runs.load(), 2);
}

// The slot holds at most one message. Dropping either end is visible from the other end.
TEST(OneSlotChannel, OneMessageEitherEndMayLeave) {
    auto [tx, rx] = make_one_slot_channel<int>();
    std::optional<int> got;
    EXPECT_EQ(rx.try_receive(got), TryReceive::Empty);
    EXPECT_TRUE(tx.send(7));
    EXPECT_FALSE(tx.send(8));  // the slot holds one message
    EXPECT_EQ(rx.try_receive(got), TryReceive::Received);
    EXPECT_EQ(got, 7);
    {
        auto [tx2, rx2] = make_one_slot_channel<int>();
        { auto gone = std::move(tx2); }
        // With no message left and no sender, the receiver reports Disconnected rather than Empty.
        EXPECT_EQ(rx2.try_receive(got), TryReceive::Disconnected);
    }
    auto [tx3, rx3] = make_one_slot_channel<int>();
    { auto gone = std::move(rx3); }
    // A send fails once the receiver is gone.
    EXPECT_FALSE(tx3.send(1));
}

}  // namespace
}  // namespace corvanite::audio
