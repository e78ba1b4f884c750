#include "gui_instance/gui_instance_lock.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace corvanite::gui_instance {
namespace {

using corvanite::testing::ScopedEnv;
using corvanite::testing::TempDir;

constexpr const char* kRefused =
    "another Corvanite GUI instance is already active (per-user lock \"Global\\\\Corvanite.GuiInstance.v1\")";

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Another process that takes the lock and holds it until told to exit cleanly or killed.
class Holder {
public:
    Holder() {
        int up[2];
        int down[2];
        EXPECT_EQ(::pipe(up), 0);
        EXPECT_EQ(::pipe(down), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            char status = 'e';
            {
                auto lock = GuiInstanceLock::acquire();
                if (lock) {
                    status = lock->abandoned() ? 'a' : 'h';
                }
                (void)!::write(up[1], &status, 1);
                char order = 0;
                (void)!::read(down[0], &order, 1);
            }  // the lock is released here, as at the end of a run
            ::_exit(status == 'e' ? 1 : 0);
        }
        ::close(up[1]);
        ::close(down[0]);
        to_child_ = down[1];
        char status = 0;
        EXPECT_EQ(::read(up[0], &status, 1), 1);
        ::close(up[0]);
        status_ = status;
    }
    ~Holder() {
        if (pid_ > 0) {
            kill_hard();
        }
    }
    char status() const { return status_; }
    pid_t pid() const { return pid_; }
    // Lets the holder release the lock and exit normally.
    void exit_cleanly() {
        ::close(to_child_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        pid_ = -1;
    }
    void kill_hard() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(to_child_);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    char status_ = 0;
};

class GuiInstanceLockTest : public ::testing::Test {
protected:
    TempDir runtime_;
    ScopedEnv env_{{{"XDG_RUNTIME_DIR", runtime_.path().string()}}};
    std::filesystem::path lock_file() const { return runtime_.path() / "Corvanite.GuiInstance.v1.lock"; }
};

TEST_F(GuiInstanceLockTest, ASecondProcessIsRefusedWhileTheFirstHoldsIt) {
    Holder first;
    ASSERT_EQ(first.status(), 'h');
    EXPECT_EQ(slurp(lock_file()), std::to_string(first.pid()) + "\n");
    auto second = GuiInstanceLock::acquire();
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().chain(), kRefused);
    // The refusal leaves the holder's lock in place.
    Holder third;
    EXPECT_EQ(third.status(), 'e');
}

TEST_F(GuiInstanceLockTest, AfterACleanExitTheNextStartIsNotAbandoned) {
    Holder first;
    ASSERT_EQ(first.status(), 'h');
    first.exit_cleanly();
    EXPECT_EQ(slurp(lock_file()), "");
    auto next = GuiInstanceLock::acquire();
    ASSERT_TRUE(next.has_value());
    EXPECT_FALSE(next->abandoned());
}

TEST_F(GuiInstanceLockTest, AfterTheHolderIsKilledTheNextStartReportsItAbandoned) {
    Holder first;
    ASSERT_EQ(first.status(), 'h');
    first.kill_hard();
    {
        auto next = GuiInstanceLock::acquire();
        ASSERT_TRUE(next.has_value());
        EXPECT_TRUE(next->abandoned());
        EXPECT_EQ(slurp(lock_file()), std::to_string(::getpid()) + "\n");
        // A moved lock is held once and released once.
        GuiInstanceLock moved = std::move(*next);
        EXPECT_TRUE(moved.abandoned());
        Holder refused;
        EXPECT_EQ(refused.status(), 'e');
    }
    Holder after;
    EXPECT_EQ(after.status(), 'h');
}

TEST_F(GuiInstanceLockTest, TheLockFileIsTheUsersAloneAndNoLinkIsFollowed) {
    {
        auto lock = GuiInstanceLock::acquire();
        ASSERT_TRUE(lock.has_value());
    }
    struct stat st {};
    ASSERT_EQ(::lstat(lock_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::filesystem::remove(lock_file());
    std::filesystem::create_symlink(runtime_.path() / "elsewhere", lock_file());
    auto lock = GuiInstanceLock::acquire();
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error().message(),
              "failed to create or open Corvanite GUI singleton mutex \"Global\\\\Corvanite.GuiInstance.v1\"");
    EXPECT_FALSE(std::filesystem::exists(runtime_.path() / "elsewhere"));
}

TEST(GuiInstanceLockDirectory, RuntimeFolderWhenAbsoluteElseAPrivateTmpFolder) {
    const std::string fallback = "/tmp/corvanite-" + std::to_string(::getuid());
    struct Case {
        std::optional<std::string> runtime;
        std::string expected;
    };
    const Case cases[] = {{"/run/user/7", "/run/user/7"}, {"", fallback}, {"relative", fallback}, {std::nullopt, fallback}};
    for (const auto& c : cases) {
        ScopedEnv env({{"XDG_RUNTIME_DIR", c.runtime}});
        EXPECT_EQ(gui_instance_lock_directory().string(), c.expected);
    }
}

TEST(GuiInstanceLockDirectory, OnlyAPrivateFolderOfThisUserIsUsed) {
    TempDir dir;
    const auto fresh = dir / "fresh";
    ASSERT_TRUE(ensure_private_directory(fresh).has_value());
    EXPECT_EQ(std::filesystem::status(fresh).permissions(), std::filesystem::perms::owner_all);

    const auto open_to_all = dir / "open";
    std::filesystem::create_directory(open_to_all);
    std::filesystem::permissions(open_to_all, std::filesystem::perms::all);
    const auto foreign = dir / "foreign";
    std::filesystem::create_directory(foreign);
    std::filesystem::permissions(foreign, std::filesystem::perms::owner_all);
    ASSERT_EQ(::chown(foreign.c_str(), ::getuid() + 1, ::getgid()), 0);
    const auto link = dir / "link";
    std::filesystem::create_directory_symlink(fresh, link);
    for (const auto& refused : {open_to_all, foreign, link}) {
        auto checked = ensure_private_directory(refused);
        ASSERT_FALSE(checked.has_value()) << refused;
        EXPECT_EQ(checked.error().message(), refused.string() + " is not a private folder of this user");
    }
}

}  // namespace
}  // namespace corvanite::gui_instance
