/*
 * Runs enumeration off the main thread and hands the result back through a one-slot channel that
 * poll checks on each call. poll first collects any finished message, then starts a new discovery
 * when the interval has passed or a result proved unusable. A new discovery starts only while no
 * receiver is held, so at most one is in flight.
 */
#include "audio/audio_source_discovery.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "diagnostics/logger.hpp"

namespace corvanite::audio {

namespace {
// Linux thread names hold at most 15 characters plus the terminator.
constexpr const char* kDiscoveryThreadOsName = "audio-source-di";  // "audio-source-discovery", cut to 15
}

AudioSourceDiscovery::AudioSourceDiscovery(Clock::time_point now, EnumerateSources enumerate_sources)
    : next_due(now + kInterval), enumerate(std::move(enumerate_sources)) {}

void discovery_thread_main(OneSlotSender<DiscoveryMessage> sender, std::optional<AudioSourceIdentity> selection,
                           const EnumerateSources& enumerate) {
    auto sources = enumerate();
    sender.send(DiscoveryMessage{std::move(selection), std::move(sources)});
}

std::optional<std::vector<AudioSource>> AudioSourceDiscovery::poll(
    Clock::time_point now, const std::optional<AudioSourceIdentity>& selection) {
    auto& log = diagnostics::logger("corvanite::audio");
    std::optional<std::vector<AudioSource>> result;
    if (receiver) {
        std::optional<DiscoveryMessage> message;
        switch (receiver->try_receive(message)) {
            case TryReceive::Received:
                receiver.reset();
                if (message->selection == selection) {
                    result = std::move(message->sources);
                } else {
                    // The stale list is dropped and a fresh discovery starts in this same poll
                    // instead of after the interval.
                    due = true;  // made for another selection
                }
                break;
            case TryReceive::Empty:
                break;
            case TryReceive::Disconnected:
                receiver.reset();
                due = true;
                log.warn("Audio-source discovery worker stopped unexpectedly");
                break;
        }
    }
    if (now >= next_due) {
        next_due = now + kInterval;
        due = true;
    }
    if (!receiver && due) {
        // A list received earlier in this same poll is dropped when a new discovery starts here;
        // the newer one reaches the caller later.
        result.reset();
        auto [sender, new_receiver] = make_one_slot_channel<DiscoveryMessage>();
        try {
            // The thread takes its own copies of the selection and of enumerate, so it uses
            // nothing owned by this object.
            std::thread thread([sender = std::move(sender), selection, enumerate = enumerate]() mutable {
                pthread_setname_np(pthread_self(), kDiscoveryThreadOsName);
                try {
                    discovery_thread_main(std::move(sender), std::move(selection), enumerate);
                } catch (...) {
                    // The thread ends without sending; the poll sees the sender gone and says so.
                }
            });
            thread.detach();
            receiver.emplace(std::move(new_receiver));
            due = false;
        } catch (const std::system_error& e) {
            log.warn("Could not start audio-source discovery: {}", e.what());
            // When no thread can be created, the next attempt waits a full interval rather than
            // retrying on every poll.
            due = false;
            next_due = now + kInterval;
        }
    }
    return result;
}

}  // namespace corvanite::audio
