/*
 * Runs each case in a forked child through in_child and compares the child's result, which the
 * tests expect to be 128 plus the signal number when a signal kills it. One case checks that
 * survive_closed_pipes turns a write to a reader-less pipe from a fatal SIGPIPE into an EPIPE
 * failure. The other checks that a program started by exec afterwards still gets the default
 * SIGPIPE action.
 */
#include "entry/closed_pipes.hpp"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/in_child.hpp"

namespace corvanite::entry {
namespace {

using testing::in_child;

// Returns 0 only when the write fails with EPIPE, 2 when no pipe could be made and 3 for any other
// outcome; under the default SIGPIPE action the child dies inside write and returns nothing.
int write_to_a_pipe_without_reader() {
    int fds[2];
    if (::pipe(fds) != 0) {
        return 2;
    }
    ::close(fds[0]);
    // The read end was closed just before, so this write has no reader.
    const ssize_t n = ::write(fds[1], "record\n", 7);
    return n < 0 && errno == EPIPE ? 0 : 3;
}

TEST(ClosedPipes, AWriteToAPipeWithoutReaderFailsInsteadOfEndingTheProcess) {
    EXPECT_EQ(in_child(write_to_a_pipe_without_reader), 128 + SIGPIPE);  // the default
    EXPECT_EQ(in_child([] {
                  survive_closed_pipes();
                  return write_to_a_pipe_without_reader();
              }),
              0);
}

TEST(ClosedPipes, ProgramsStartedAfterwardsHaveTheDefaultAction) {
    // The shell sends SIGPIPE to itself; it reaches exit 0 only if the setting made before execl
    // still holds in the new program.
    EXPECT_EQ(in_child([] {
                  survive_closed_pipes();
                  ::execl("/bin/sh", "sh", "-c", "kill -PIPE $$; exit 0", static_cast<char*>(nullptr));
                  // Reached only when execl fails.
                  return 4;
              }),
              128 + SIGPIPE);
}

}  // namespace
}  // namespace corvanite::entry
