#pragma once
// Background rediscovery of the audio sources every 2 s, polled once per redraw on the
// main thread without blocking. Each discovery runs on its own detached, short-lived
// thread "audio-source-discovery" and sends one message over a one-slot channel; a list
// only reaches the caller when it was made for the selection that is current when it arrives.

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "audio/audio_source.hpp"
#include "audio/one_slot_channel.hpp"

namespace corvanite::audio {

// What one discovery thread sends: the selection it was started for, and its list.
struct DiscoveryMessage {
    std::optional<AudioSourceIdentity> selection;
    std::vector<AudioSource> sources;
};

using EnumerateSources = std::function<std::vector<AudioSource>()>;

struct AudioSourceDiscovery {
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kInterval{2};

    // The first background discovery starts 2 s after `now`. `enumerate` is what a
    // discovery thread runs (the default host's sources unless a test says otherwise).
    explicit AudioSourceDiscovery(Clock::time_point now = Clock::now(),
                                  EnumerateSources enumerate = enumerate_audio_sources);

    // A new list for the current selection, or none.
    std::optional<std::vector<AudioSource>> poll(Clock::time_point now,
                                                 const std::optional<AudioSourceIdentity>& selection);

    std::optional<OneSlotReceiver<DiscoveryMessage>> receiver;  // present while a discovery is in flight
    Clock::time_point next_due;
    bool due = false;
    EnumerateSources enumerate;
};

// The body of a discovery thread: enumerate, send, end (a message nobody takes is dropped).
void discovery_thread_main(OneSlotSender<DiscoveryMessage> sender, std::optional<AudioSourceIdentity> selection,
                           const EnumerateSources& enumerate);

}  // namespace corvanite::audio
