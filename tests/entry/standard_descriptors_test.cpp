#include "entry/standard_descriptors.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "support/in_child.hpp"

namespace corvanite::entry {
namespace {

using testing::in_child;

bool is_dev_null(int fd) {
    struct stat held {};
    struct stat null {};
    return ::fstat(fd, &held) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(held.st_mode) &&
           held.st_rdev == null.st_rdev;
}

// In a child with `closed` shut: 0 when each closed descriptor reads or writes
// /dev/null afterwards as its role asks, the open ones are the same files as before, and
// a file opened next takes a number above 2.
int check_after_closing(const std::vector<int>& closed) {
    struct stat before[3] {};
    for (int fd = 0; fd < 3; ++fd) {
        if (::fstat(fd, &before[fd]) != 0) {
            return 10 + fd;  // the test itself needs the three open
        }
    }
    for (const int fd : closed) {
        ::close(fd);
    }
    open_closed_standard_descriptors();
    for (int fd = 0; fd < 3; ++fd) {
        const bool was_closed = std::find(closed.begin(), closed.end(), fd) != closed.end();
        struct stat now {};
        if (::fstat(fd, &now) != 0) {
            return 20 + fd;
        }
        if (was_closed) {
            const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
            if (!is_dev_null(fd) || mode != (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) ||
                (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0) {
                return 30 + fd;
            }
        } else if (now.st_dev != before[fd].st_dev || now.st_ino != before[fd].st_ino) {
            return 40 + fd;
        }
    }
    const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return next > STDERR_FILENO ? 0 : 50;
}

TEST(StandardDescriptors, EachClosedOneReadsOrWritesDevNullAndTheOthersStayAsTheyWere) {
    const std::vector<std::vector<int>> cases = {{}, {STDOUT_FILENO}, {STDERR_FILENO}, {STDIN_FILENO}, {1, 2}, {0, 1, 2}};
    for (const auto& closed : cases) {
        SCOPED_TRACE(::testing::PrintToString(closed));
        EXPECT_EQ(in_child([&] { return check_after_closing(closed); }), 0);
    }
}

}  // namespace
}  // namespace corvanite::entry
