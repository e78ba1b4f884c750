#pragma once
// Another process that holds an exclusive `flock` on a file until it is destroyed, as
// `flock corvanite.log sleep 60` does: a forked child that takes the lock, reports it
// through a pipe and waits to be killed.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace corvanite::testing {

class FlockHolder {
public:
    explicit FlockHolder(const std::filesystem::path& path) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
            const char held = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)::write(ready[1], &held, 1);
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        char held = 'n';
        holding_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 'y';
        ::close(ready[0]);
    }
    ~FlockHolder() { release(); }
    FlockHolder(const FlockHolder&) = delete;
    FlockHolder& operator=(const FlockHolder&) = delete;

    // Whether the lock was taken and the holder still runs (so still holds it).
    bool holding() {
        if (holding_ && ::waitpid(pid_, nullptr, WNOHANG) != 0) {
            holding_ = false;
            pid_ = -1;
        }
        return holding_;
    }
    // Ends the holder, which frees the lock.
    void release() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        holding_ = false;
    }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

}  // namespace corvanite::testing
