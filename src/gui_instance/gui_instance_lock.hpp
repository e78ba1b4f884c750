#pragma once
// The single-instance lock of GUI and profile runs: only one such run per user at a
// time. It is an exclusive `flock` on the file `Corvanite.GuiInstance.v1.lock` in
// `$XDG_RUNTIME_DIR` (when set to an absolute path; the session's own folder), else in
// `/tmp/corvanite-<uid>` (created 0700 and used only while it is a real folder of this
// user that no one else may enter). The file is created 0600 and never through a link. The lock is per user: a lock that any user could take would let one user
// block all others. The holder writes its process id into the file and a clean release
// empties it, so a lock taken over a non-empty file was abandoned by a holder that died.
// Messages name the lock by its logical name "Global\Corvanite.GuiInstance.v1".
// Main thread only: acquire and release both run there.

#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace corvanite::gui_instance {

inline constexpr std::string_view kGuiInstanceMutexName = "Global\\Corvanite.GuiInstance.v1";
inline constexpr std::string_view kGuiInstanceLockFileName = "Corvanite.GuiInstance.v1.lock";

// The folder of the lock file (not created here).
std::filesystem::path gui_instance_lock_directory();

// Creates `directory` with mode 0700 when it is missing; then succeeds only when it is a
// real folder (not a symbolic link) owned by this user with no access for others.
// Errors: the system's message, or "{} is not a private folder of this user".
Result<void> ensure_private_directory(const std::filesystem::path& directory);

class GuiInstanceLock {
public:
    // Takes the lock without waiting. Errors (the name quoted as a string literal):
    // - "another Corvanite GUI instance is already active (per-user lock {})" while
    //   another process holds it;
    // - "failed to create or open Corvanite GUI singleton mutex {}" around the cause
    //   when the folder or the file cannot be made or opened;
    // - "failed to acquire Corvanite GUI singleton mutex {}" around the system error.
    static Result<GuiInstanceLock> acquire();

    // True when the lock was taken over from a holder that ended without releasing it.
    bool abandoned() const { return abandoned_; }

    GuiInstanceLock(GuiInstanceLock&& other) noexcept;
    GuiInstanceLock& operator=(GuiInstanceLock&& other) noexcept;
    GuiInstanceLock(const GuiInstanceLock&) = delete;
    GuiInstanceLock& operator=(const GuiInstanceLock&) = delete;
    // Releases the lock (empties the file, unlocks, closes). Failures are logged at
    // Error (target `corvanite::gui_instance::platform`) and otherwise ignored.
    ~GuiInstanceLock();

private:
    GuiInstanceLock(int fd, bool abandoned) : fd_(fd), abandoned_(abandoned) {}
    void release();

    int fd_ = -1;
    bool abandoned_ = false;
};

}  // namespace corvanite::gui_instance
