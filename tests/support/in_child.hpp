#pragma once
// Runs a piece of a test in a forked child, for steps that change the whole process
// (signal actions, standard descriptors) and must not touch the test process itself.

#include <sys/wait.h>
#include <unistd.h>

namespace corvanite::testing {

// Runs `body` in a child process and returns how the child ended: its exit status (what
// `body` returned), or 128 + the signal that ended it.
template <typename Body>
int in_child(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace corvanite::testing
