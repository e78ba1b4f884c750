/*
 * Keeps a fixed table of temporary file names that a signal handler can remove without allocating
 * or locking. `TemporaryName::set` claims a slot by moving it atomically from free to filling,
 * copies the name, then marks it active; the handler only unlinks active slots, so it never reads
 * a half-copied name. `InterruptCleanup` installs that handler for SIGINT and SIGTERM; after
 * removing the files it restores the default action, unblocks the signal and raises it again so
 * the process ends with that signal. `InterruptBlock` masks both signals on the calling thread
 * until it is destroyed.
 */
#include "analyze/temporary_names.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <utility>

namespace corvanite::analyze {

namespace {

// The limit counts the terminating NUL: a 4095-byte name fits, a 4096-byte one is refused by
// `set`.
constexpr std::size_t kMaxName = 4096;

enum SlotState : int { kFree = 0, kFilling = 1, kActive = 2 };

// Fixed storage, so the signal handler never reads memory that is being freed.
struct Slot {
    std::atomic<int> state{kFree};
    char name[kMaxName]{};
};
std::array<Slot, kMaxTemporaryNames> g_slots;

constexpr std::array<int, 2> kSignals = {SIGINT, SIGTERM};

// Runs with both signals masked (see the handler's `sa_mask`). The default action is restored so
// the re-raised signal ends the process instead of re-entering here, and the signal is unblocked
// because it stays blocked while its handler runs, so `raise` would otherwise only leave it
// pending.
extern "C" void on_interrupt(int signal_number) {
    remove_registered_temporaries();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
}

}  // namespace

bool TemporaryName::set(const std::filesystem::path& path) {
    // Releasing any slot already held first keeps each entry at one name at most; when `set` fails
    // the entry holds none.
    clear();
    const std::string& text = path.native();
    if (text.size() >= kMaxName) {
        return false;
    }
    for (std::size_t i = 0; i < g_slots.size(); ++i) {
        int expected = kFree;
        // The compare-exchange lets only one thread claim a free slot; a slot in any other state
        // is skipped.
        if (g_slots[i].state.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(g_slots[i].name, text.c_str(), text.size() + 1);
            // Marked active only after the name and its NUL are copied, so the handler never
            // unlinks a partial name.
            g_slots[i].state.store(kActive);
            slot_ = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

void TemporaryName::clear() {
    if (slot_ >= 0) {
        // Freeing only changes the state; the old bytes stay but are no longer read.
        g_slots[static_cast<std::size_t>(slot_)].state.store(kFree);
        slot_ = -1;
    }
}

TemporaryName::TemporaryName(TemporaryName&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

TemporaryName& TemporaryName::operator=(TemporaryName&& other) noexcept {
    // Without the self check, `clear` would free the slot the entry is about to keep.
    if (this != &other) {
        clear();
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

std::size_t remove_registered_temporaries() {
    std::size_t tried = 0;
    for (Slot& slot : g_slots) {
        if (slot.state.load() == kActive) {
            ::unlink(slot.name);
            // Counts attempts, not successful removals; unlink errors are ignored.
            ++tried;
        }
    }
    return tried;
}

InterruptCleanup::InterruptCleanup() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], nullptr, &previous_[i]);
        // An ignored signal keeps its disposition and `installed_` stays false, so the destructor
        // leaves it alone.
        if (previous_[i].sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        for (int other : kSignals) {
            sigaddset(&action.sa_mask, other);
        }
        // Recorded so the destructor restores only the handlers this object actually replaced.
        installed_[i] = sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

InterruptCleanup::~InterruptCleanup() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (installed_[i]) {
            sigaction(kSignals[i], &previous_[i], nullptr);
        }
    }
}

InterruptBlock::InterruptBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : kSignals) {
        sigaddset(&set, signal_number);
    }
    // The old mask is saved and set back whole, so nested blocks restore the outer one.
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

InterruptBlock::~InterruptBlock() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace corvanite::analyze
