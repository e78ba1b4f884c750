/*
 * Tests the per-user GUI single-instance lock by forking helper processes that try to take it. The
 * tests check that a second acquire is refused while one process holds the lock. After a clean
 * release the file is left empty; a killed holder leaves its pid behind, so the next acquire
 * reports the lock as abandoned. Holder runs acquire in a child, sends one status byte back over a
 * pipe, and keeps the lock until its command pipe is closed or it is killed. Other cases check
 * where the lock file lives for various environment variables and the per-uid tmp fallback. They
 * also check how open_lock_file and ensure_private_directory treat links, FIFOs, folders, foreign
 * owners and permissions.
 */
#include "gui_instance/gui_instance_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace corvanite::gui_instance {
namespace {

using corvanite::testing::ScopedEnv;
using corvanite::testing::TempDir;

// Builds the exact refusal chain acquire should return. It quotes the lock file's full path, so
// the assertion also checks which file the lock used.
std::string refusal_naming(const std::filesystem::path& lock_file) {
    return "another Corvanite GUI instance is already active (per-user lock \"" + lock_file.string() + "\")";
}

// Reads the file as raw bytes, so the trailing newline after a stored pid is part of the
// comparison.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Another process that takes the lock and holds it until told to exit cleanly or killed.
class Holder {
public:
    // The up pipe carries one status byte from the child to the parent. The down pipe never
    // carries data: the parent only closes it to tell the child to release the lock.
    Holder() {
        int up[2];
        int down[2];
        EXPECT_EQ(::pipe(up), 0);
        EXPECT_EQ(::pipe(down), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            // 'h' means held fresh, 'a' means held after taking over an abandoned lock, and 'e'
            // means acquire failed, whether refused or by error.
            char status = 'e';
            {
                auto lock = GuiInstanceLock::acquire();
                if (lock) {
                    status = lock->abandoned() ? 'a' : 'h';
                }
                (void)!::write(up[1], &status, 1);
                // This read blocks until the parent closes its write end (end of file) or the
                // child is killed. The child closed its own copy of down[1] just above, which is
                // what lets end of file arrive.
                char order = 0;
                (void)!::read(down[0], &order, 1);
            }  // the lock is released here, as at the end of a run
            ::_exit(status == 'e' ? 1 : 0);
        }
        ::close(up[1]);
        ::close(down[0]);
        // Only the write end of down is kept. Closing it later is the release signal.
        to_child_ = down[1];
        char status = 0;
        // Blocks until the child has written its status, so a constructed Holder has always
        // finished its acquire attempt.
        EXPECT_EQ(::read(up[0], &status, 1), 1);
        ::close(up[0]);
        status_ = status;
    }
    // Kills any child still running, so a failed assertion never leaves a process holding the lock
    // into later tests.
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
        // The close above makes the child's blocking read return, so it leaves the scope that
        // releases the lock and exits; waitpid then reaps it.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Setting -1 marks the child as reaped, so the destructor does not signal it again.
        pid_ = -1;
    }
    // SIGKILL stops the child before its lock goes out of scope, so the lock is never released
    // normally and its pid stays in the file. This is how a crashed instance is simulated.
    void kill_hard() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(to_child_);
        pid_ = -1;
    }

private:
    // The destructor only acts while this is positive, so -1 means there is no child to reap.
    pid_t pid_ = -1;
    int to_child_ = -1;
    char status_ = 0;
};

// The lock in a configuration folder of its own (created by the first acquire).
class GuiInstanceLockTest : public ::testing::Test {
protected:
    // Each test gets its own temporary folder as LOCALAPPDATA, so tests do not share a lock file.
    // base_ is declared before env_ so that its path exists when env_ is initialised.
    TempDir base_;
    ScopedEnv env_{{{"LOCALAPPDATA", base_.path().string()}}};
    std::filesystem::path lock_file() const { return base_.path() / "Corvanite" / "Corvanite.GuiInstance.v1.lock"; }
};

TEST_F(GuiInstanceLockTest, ASecondProcessIsRefusedWhileTheFirstHoldsIt) {
    Holder first;
    ASSERT_EQ(first.status(), 'h');
    // The holder writes its pid and a newline into the file, for example "4321\n".
    EXPECT_EQ(slurp(lock_file()), std::to_string(first.pid()) + "\n");
    auto second = GuiInstanceLock::acquire();
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().chain(), refusal_naming(lock_file()));
    // The refusal leaves the holder's lock in place.
    Holder third;
    EXPECT_EQ(third.status(), 'e');
}

TEST_F(GuiInstanceLockTest, AfterACleanExitTheNextStartIsNotAbandoned) {
    Holder first;
    ASSERT_EQ(first.status(), 'h');
    first.exit_cleanly();
    // A clean release leaves the file empty, so no pid remains for the next start to report as
    // abandoned.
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
        // Taking over an abandoned lock rewrites the file with this process's pid.
        EXPECT_EQ(slurp(lock_file()), std::to_string(::getpid()) + "\n");
        // A moved lock is held once and released once.
        GuiInstanceLock moved = std::move(*next);
        EXPECT_TRUE(moved.abandoned());
        Holder refused;
        EXPECT_EQ(refused.status(), 'e');
    }
    // Both the moved-to and the moved-from lock are destroyed at the brace above. A new holder
    // then gets 'h' rather than 'a', so that release emptied the file.
    Holder after;
    EXPECT_EQ(after.status(), 'h');
}

TEST_F(GuiInstanceLockTest, TheLockFileIsTheUsersAloneAndNoLinkIsFollowed) {
    {
        auto lock = GuiInstanceLock::acquire();
        ASSERT_TRUE(lock.has_value());
    }
    struct stat st {};
    // lstat reports a symbolic link itself rather than its target, so the mode checked is the lock
    // file's own.
    ASSERT_EQ(::lstat(lock_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::filesystem::remove(lock_file());
    // A dangling link now stands where the lock file was. acquire must fail rather than create the
    // target through the link.
    std::filesystem::create_symlink(base_.path() / "elsewhere", lock_file());
    auto lock = GuiInstanceLock::acquire();
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error().message(),
              "failed to create or open Corvanite GUI singleton mutex \"Global\\\\Corvanite.GuiInstance.v1\"");
    // The link's target was not created.
    EXPECT_FALSE(std::filesystem::exists(base_.path() / "elsewhere"));
}

TEST(GuiInstanceLockPlaces, EveryStartThatFindsTheSameSettingsFolderIsRefused) {
    // The first run and a second one started another way (from an ssh or su shell, cron)
    // that still finds the same configuration folder.
    TempDir home;
    // Places config under home, so the second case's LOCALAPPDATA resolves to
    // home/config/Corvanite.
    const std::string config_base = (home / "config").string();
    struct Case {
        const char* what;
        testing::EnvVars first;
        testing::EnvVars second;
        std::filesystem::path lock_file;
    };
    // Each case gives the holder's environment, this process's environment and the lock path
    // expected in the refusal. In the first case the runtime folder is ignored, and both runs
    // resolve to HOME/.config.
    const Case cases[] = {
        {"desktop with a runtime folder, then a shell without one",
         {{"HOME", home.path().string()}, {"XDG_RUNTIME_DIR", (home / "run").string()}},
         {{"HOME", home.path().string()}},
         home / ".config" / "Corvanite" / "Corvanite.GuiInstance.v1.lock"},
        {"two different runtime folders",
         {{"LOCALAPPDATA", config_base}, {"XDG_RUNTIME_DIR", (home / "run-a").string()}},
         {{"LOCALAPPDATA", config_base}, {"XDG_RUNTIME_DIR", (home / "run-b").string()}},
         home / "config" / "Corvanite" / "Corvanite.GuiInstance.v1.lock"},
        {"XDG_CONFIG_HOME naming the default place",
         {{"HOME", home.path().string()}},
         {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", (home / ".config").string()}},
         home / ".config" / "Corvanite" / "Corvanite.GuiInstance.v1.lock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // first_env is applied before Holder forks, so the child inherits it. second_env is
        // applied after the fork, so only this process's acquire sees it.
        ScopedEnv first_env(c.first);
        Holder first;
        ASSERT_EQ(first.status(), 'h');
        ScopedEnv second_env(c.second);
        auto second = GuiInstanceLock::acquire();
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error().chain(), refusal_naming(c.lock_file));
        // Releasing here lets the next case's holder take a fresh lock.
        first.exit_cleanly();
    }
}

TEST(GuiInstanceLockPlaces, AnotherSettingsFolderHasALockOfItsOwn) {
    TempDir a;
    TempDir b;
    ScopedEnv first_env({{"LOCALAPPDATA", a.path().string()}});
    Holder first;
    ASSERT_EQ(first.status(), 'h');
    ScopedEnv second_env({{"LOCALAPPDATA", b.path().string()}});
    auto second = GuiInstanceLock::acquire();
    // On failure, prints the error chain to show why the second folder's lock was refused.
    ASSERT_TRUE(second.has_value()) << second.error().chain();
    EXPECT_TRUE(std::filesystem::is_regular_file(b / "Corvanite" / "Corvanite.GuiInstance.v1.lock"));
}

TEST(GuiInstanceLockPlaces, TheConfigurationFolderElseAPrivateTmpFolder) {
    // The fallback folder is named after the uid, for example /tmp/corvanite-1000 for uid 1000.
    const std::filesystem::path fallback = "/tmp/corvanite-" + std::to_string(::getuid());
    struct Case {
        testing::EnvVars env;
        std::filesystem::path directory;
        bool shared_tmp;
    };
    // Config variables are tried in order: LOCALAPPDATA, then APPDATA, then an absolute
    // XDG_CONFIG_HOME, then HOME/.config. XDG_RUNTIME_DIR alone and a relative XDG_CONFIG_HOME
    // with no HOME both end in the tmp fallback, which is the only case marked shared_tmp.
    const Case cases[] = {
        {{{"LOCALAPPDATA", "/l"}, {"XDG_RUNTIME_DIR", "/run/user/7"}}, "/l/Corvanite", false},
        {{{"APPDATA", "/a"}}, "/a/Corvanite", false},
        {{{"HOME", "/h"}, {"XDG_RUNTIME_DIR", "/run/user/7"}}, "/h/.config/Corvanite", false},
        {{{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/x/Corvanite", false},
        {{{"XDG_RUNTIME_DIR", "/run/user/7"}}, fallback, true},
        {{{"XDG_CONFIG_HOME", "relative"}}, fallback, true},
        {{}, fallback, true},
    };
    for (const auto& c : cases) {
        ScopedEnv env(c.env);
        const GuiInstanceLockPlace place = gui_instance_lock_place();
        EXPECT_EQ(place.directory, c.directory);
        EXPECT_EQ(place.shared_tmp, c.shared_tmp) << c.directory;
    }
}

TEST(GuiInstanceLockPlaces, AConfigurationFolderThatCannotBeMadeLeavesTheLockInTheTmpFolder) {
    TempDir base;
    // A regular file stands where the configuration folder's parent should be, so the lock cannot
    // be made under LOCALAPPDATA.
    std::ofstream(base / "file") << "not a folder";
    ScopedEnv env({{"LOCALAPPDATA", (base / "file").string()}});
    const std::filesystem::path fallback = "/tmp/corvanite-" + std::to_string(::getuid());
    // The tmp folder is shared with every other run of this user, so a holder killed earlier
    // may have left its pid there: the lock is then taken over as abandoned, which is held too.
    Holder first;
    ASSERT_TRUE(first.status() == 'h' || first.status() == 'a') << first.status();
    auto second = GuiInstanceLock::acquire();
    ASSERT_FALSE(second.has_value());
    // The refusal names the lock inside the tmp fallback folder.
    EXPECT_EQ(second.error().chain(), refusal_naming(fallback / "Corvanite.GuiInstance.v1.lock"));
}

TEST(GuiInstanceLockPlaces, AnotherUsersCopyIsNotRefused) {
    // Switching to another uid needs root, so other users skip this test.
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to start a process as another user";
    }
    TempDir base;
    ScopedEnv env({{"LOCALAPPDATA", base.path().string()}});
    auto held = GuiInstanceLock::acquire();
    ASSERT_TRUE(held.has_value());
    // 65534 is used as both the uid and the gid for the child.
    constexpr uid_t kOtherUser = 65534;
    const std::filesystem::path fallback = "/tmp/corvanite-" + std::to_string(kOtherUser);
    // Records whether the other user's tmp folder already existed, so the child removes only a
    // folder this test created.
    const bool existed = std::filesystem::exists(fallback);
    const pid_t child = ::fork();
    if (child == 0) {
        // The other user has no configuration folder here: the lock lands in its own /tmp folder.
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) {
            ::_exit(2);
        }
        ::unsetenv("LOCALAPPDATA");
        ::unsetenv("HOME");
        // Exit code 2 means the identity switch failed, 1 means acquire was refused or abandoned,
        // and 0 means a fresh lock. A fresh lock is expected because the other uid's file differs
        // from the one held here.
        int status = 1;
        {
            auto lock = GuiInstanceLock::acquire();
            status = lock && !lock->abandoned() ? 0 : 1;
        }
        if (!existed) {
            std::error_code ignored;
            std::filesystem::remove_all(fallback, ignored);
        }
        ::_exit(status);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// What may stand under the lock file's name, and whether it is used.
TEST(OpenLockFile, OnlyARegularFileOfThisUserIsUsedAndNothingIsFollowed) {
    TempDir dir;
    const std::filesystem::path name = dir / "Corvanite.GuiInstance.v1.lock";
    const std::filesystem::path target = dir / "target";
    // The message expected for the FIFO case and the foreign-owner case.
    const std::string not_trusted = name.string() + " is not a regular file owned by this user";
    struct Case {
        const char* what;
        std::function<bool()> plant;  // false: the case cannot be set up here
        std::optional<std::string> error;  // none: accepted
    };
    // Both link cases must fail with exactly the ELOOP error text and nothing else in the chain.
    const std::string loop_message = std::error_code(ELOOP, std::generic_category()).message();
    const Case cases[] = {
        {"missing: created", [] { return true; }, std::nullopt},
        {"a regular file of this user", [&] { return bool(std::ofstream(name) << "123\n"); }, std::nullopt},
        {"a link to a file of this user",
         [&] {
             std::ofstream(target) << "keep";
             std::filesystem::create_symlink(target, name);
             return true;
         },
         loop_message},
        {"a dangling link",
         [&] {
             std::filesystem::create_symlink(target, name);
             return true;
         },
         loop_message},
        {"a FIFO", [&] { return ::mkfifo(name.c_str(), 0600) == 0; }, not_trusted},
        {"a folder", [&] { return std::filesystem::create_directory(name); },
         std::error_code(EISDIR, std::generic_category()).message()},
        {"another user's file",
         [&] {
             std::ofstream(name) << "";
             // This case only counts when root can give the file to uid 65534; otherwise plant
             // returns false and the case is skipped.
             return ::getuid() == 0 && ::chown(name.c_str(), 65534, 65534) == 0;
         },
         not_trusted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Clears whatever the previous case planted. Errors are ignored because the name may not
        // exist.
        std::filesystem::remove_all(name, ec);
        std::filesystem::remove(target, ec);
        if (!c.plant()) {
            continue;
        }
        // Remembers whether a target existed, so the checks below can tell if open created or
        // changed anything through a link.
        const bool had_target = std::filesystem::exists(target);
        auto opened = open_lock_file(name);
        // Nothing is created or changed through a link.
        EXPECT_EQ(std::filesystem::exists(target), had_target);
        if (had_target) {
            EXPECT_EQ(slurp(target), "keep");
        }
        if (!c.error) {
            ASSERT_TRUE(opened.has_value()) << opened.error().chain();
            // The returned descriptor must have close-on-exec set, so programs started by the
            // process do not inherit it.
            EXPECT_GE(::fcntl(*opened, F_GETFD) & FD_CLOEXEC, 1);
            ::close(*opened);
            continue;
        }
        ASSERT_FALSE(opened.has_value());
        // The error chain is exactly the cause, with no file-context prefix.
        EXPECT_EQ(opened.error().chain(), *c.error);
    }
    // A file it creates is its owner's alone.
    std::filesystem::remove_all(name);
    auto created = open_lock_file(name);
    ASSERT_TRUE(created.has_value());
    ::close(*created);
    struct stat st {};
    ASSERT_EQ(::lstat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A missing folder is created with owner-only access. A folder open to all, owned by another uid,
// or reached through a link is refused.
TEST(GuiInstanceLockDirectory, OnlyAPrivateFolderOfThisUserIsUsed) {
    TempDir dir;
    const auto fresh = dir / "fresh";
    ASSERT_TRUE(ensure_private_directory(fresh).has_value());
    // owner_all is mode 0700.
    EXPECT_EQ(std::filesystem::status(fresh).permissions(), std::filesystem::perms::owner_all);

    const auto open_to_all = dir / "open";
    std::filesystem::create_directory(open_to_all);
    std::filesystem::permissions(open_to_all, std::filesystem::perms::all);
    const auto foreign = dir / "foreign";
    std::filesystem::create_directory(foreign);
    std::filesystem::permissions(foreign, std::filesystem::perms::owner_all);
    // Giving the folder to uid+1 makes it another user's.
    ASSERT_EQ(::chown(foreign.c_str(), ::getuid() + 1, ::getgid()), 0);
    const auto link = dir / "link";
    // The link points at a folder that itself passed the check, so it is refused only for being a
    // link.
    std::filesystem::create_directory_symlink(fresh, link);
    for (const auto& refused : {open_to_all, foreign, link}) {
        auto checked = ensure_private_directory(refused);
        ASSERT_FALSE(checked.has_value()) << refused;
        // All three refusals use the same message.
        EXPECT_EQ(checked.error().message(), refused.string() + " is not a private folder of this user");
    }
}

}  // namespace
}  // namespace corvanite::gui_instance
