#pragma once
// The single-instance lock of GUI and profile runs: only one such run per configuration
// folder (so per user) at a time, however the run was started. It is an exclusive
// `flock` on the file `Corvanite.GuiInstance.v1.lock` beside what it protects: in the
// configuration folder (platform::config_directory, created when missing), found the same
// way from a desktop session, an ssh or su shell or cron. Only when there is no
// configuration folder (or it cannot be made, so no settings can be written either) does
// the lock live in `/tmp/corvanite-<uid>` (created 0700 and used only while it is a real
// folder of this user that no one else may enter).
// The file is created 0600, opened without following a link, and used only while it is a
// regular file owned by this user. The lock is per user: a lock that any user could take
// would let one user block all others. The holder writes its process id into the file
// and a clean release empties it, so a lock taken over a non-empty file was abandoned by
// a holder that died.
// The refusal names the lock file's path; the other messages name the lock by its
// logical name "Global\Corvanite.GuiInstance.v1".
// Main thread only: acquire and release both run there.

#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace corvanite::gui_instance {

inline constexpr std::string_view kGuiInstanceMutexName = "Global\\Corvanite.GuiInstance.v1";
inline constexpr std::string_view kGuiInstanceLockFileName = "Corvanite.GuiInstance.v1.lock";

// Where the lock file lives.
struct GuiInstanceLockPlace {
    std::filesystem::path directory;
    // True for the `/tmp` folder, which anyone could have made first: it must be a private
    // folder of this user. The configuration folder is the user's own (made 0755).
    bool shared_tmp = false;
};

// The configuration folder when there is one, else `/tmp/corvanite-<uid>` (nothing is
// created here).
GuiInstanceLockPlace gui_instance_lock_place();

// Creates `directory` with mode 0700 when it is missing; then succeeds only when it is a
// real folder (not a symbolic link) owned by this user with no access for others.
// Errors: the system's message, or "{} is not a private folder of this user".
Result<void> ensure_private_directory(const std::filesystem::path& directory);

// Opens (creating it 0600 when missing) the lock file at `path` for reading and writing,
// without following a symbolic link and without blocking on a FIFO or device; succeeds
// only when it is a regular file owned by this user. Returns the descriptor (close-on-exec).
// Errors: the system's message (a link is "Too many levels of symbolic links"), or
// "{} is not a regular file owned by this user".
Result<int> open_lock_file(const std::filesystem::path& path);

class GuiInstanceLock {
public:
    // Takes the lock without waiting. Errors:
    // - "another Corvanite GUI instance is already active (per-user lock {})" with the lock
    //   file's path quoted as a string literal, while another process holds it;
    // - "failed to create or open Corvanite GUI singleton mutex {}" around the cause
    //   when the folder or the file cannot be made, opened or trusted;
    // - "failed to acquire Corvanite GUI singleton mutex {}" around the system error
    //   (these two with the logical name quoted as a string literal).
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
