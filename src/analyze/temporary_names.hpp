#pragma once
// Names of temporary files that must not outlive an interrupted run. A run registers
// the name of each named temporary file while it exists; `InterruptCleanup` catches
// SIGINT and SIGTERM, removes every registered file and ends the process with the
// signal's usual status. Unnamed temporary files need no entry: the system drops them
// with the process, even after SIGKILL.

#include <signal.h>

#include <array>
#include <cstddef>
#include <filesystem>

namespace corvanite::analyze {

// At most this many names are registered at a time (a run has at most six temporary
// files: four outputs and two matrix row scratches).
inline constexpr std::size_t kMaxTemporaryNames = 16;

// A registered name; unregisters on destruction (the file itself is left alone).
// Move-only; a moved-from entry holds nothing.
class TemporaryName {
public:
    TemporaryName() = default;
    // Registers `path`; false when every slot is taken or the path is too long, in
    // which case the name is not covered by the interrupt cleanup.
    bool set(const std::filesystem::path& path);
    void clear();
    ~TemporaryName() { clear(); }
    TemporaryName(TemporaryName&& other) noexcept;
    TemporaryName& operator=(TemporaryName&& other) noexcept;
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;

private:
    int slot_ = -1;
};

// Removes every registered file (async-signal-safe: only unlink). Returns how many
// removals were tried.
std::size_t remove_registered_temporaries();

// While alive, SIGINT and SIGTERM remove the registered files and then end the process
// by the same signal with its default action. A signal the process ignores stays ignored.
class InterruptCleanup {
public:
    InterruptCleanup();
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

private:
    std::array<struct sigaction, 2> previous_{};
    std::array<bool, 2> installed_{};
};

// Blocks SIGINT and SIGTERM on the calling thread while alive, so a group of renames
// is not cut in the middle; a pending signal arrives when the block ends.
class InterruptBlock {
public:
    InterruptBlock();
    ~InterruptBlock();
    InterruptBlock(const InterruptBlock&) = delete;
    InterruptBlock& operator=(const InterruptBlock&) = delete;

private:
    sigset_t previous_{};
};

}  // namespace corvanite::analyze
