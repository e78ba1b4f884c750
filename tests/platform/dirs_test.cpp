/*
 * Checks how config_directory, log_directory and pictures_capture_directory derive their folders
 * from environment variables, each ending in the program's own subfolder. Config tries
 * LOCALAPPDATA, APPDATA, an absolute XDG_CONFIG_HOME, then HOME/.config. Logs use LOCALAPPDATA's
 * folder plus logs, else an absolute XDG_STATE_HOME, else HOME/.local/state. Pictures use
 * USERPROFILE, then HOME. Empty or relative values count as absent.
 */
#include "platform/dirs.hpp"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace corvanite::platform {
namespace {

using testing::ScopedEnv;
using Vars = testing::EnvVars;

TEST(Dirs, WindowsVariablesFirstThenXdgPlacesEmptyCountsAsAbsent) {
    struct Case {
        Vars vars;
        std::optional<std::string> config;
        std::optional<std::string> logs;
        std::optional<std::string> pictures;
    };
    // Each row gives an environment followed by the expected config, logs and pictures paths.
    // nullopt means that call must fail.
    const Case cases[] = {
        {{{"LOCALAPPDATA", "/l"}, {"APPDATA", "/a"}, {"HOME", "/h"}, {"USERPROFILE", "/u"}},
         "/l/Corvanite", "/l/Corvanite/logs", "/u/Pictures/Corvanite"},
        {{{"APPDATA", "/a"}, {"HOME", "/h"}}, "/a/Corvanite", "/h/.local/state/Corvanite/logs", "/h/Pictures/Corvanite"},
        {{{"LOCALAPPDATA", ""}, {"APPDATA", ""}, {"USERPROFILE", ""}, {"HOME", "/h"}},
         "/h/.config/Corvanite", "/h/.local/state/Corvanite/logs", "/h/Pictures/Corvanite"},
        {{{"XDG_CONFIG_HOME", "/xc"}, {"XDG_STATE_HOME", "/xs"}, {"HOME", "/h"}},
         "/xc/Corvanite", "/xs/Corvanite/logs", "/h/Pictures/Corvanite"},
        {{{"XDG_CONFIG_HOME", "rel"}, {"XDG_STATE_HOME", "rel"}, {"HOME", "/h"}},
         "/h/.config/Corvanite", "/h/.local/state/Corvanite/logs", "/h/Pictures/Corvanite"},
        {{{"LOCALAPPDATA", ""}, {"HOME", ""}}, std::nullopt, std::nullopt, std::nullopt},
        // Each variable alone.
        {{{"LOCALAPPDATA", "/l"}}, "/l/Corvanite", "/l/Corvanite/logs", std::nullopt},
        {{{"APPDATA", "/a"}}, "/a/Corvanite", std::nullopt, std::nullopt},
        {{{"XDG_CONFIG_HOME", "/xc"}}, "/xc/Corvanite", std::nullopt, std::nullopt},
        {{{"HOME", "/h"}}, "/h/.config/Corvanite", "/h/.local/state/Corvanite/logs", "/h/Pictures/Corvanite"},
        {{{"USERPROFILE", "/u"}}, std::nullopt, std::nullopt, "/u/Pictures/Corvanite"},
        // An empty variable passes to the next place, never to a relative folder.
        {{{"LOCALAPPDATA", ""}, {"APPDATA", "/a"}}, "/a/Corvanite", std::nullopt, std::nullopt},
        {{{"APPDATA", ""}, {"XDG_CONFIG_HOME", "/xc"}}, "/xc/Corvanite", std::nullopt, std::nullopt},
        {{{"XDG_CONFIG_HOME", ""}, {"XDG_STATE_HOME", ""}, {"HOME", "/h"}},
         "/h/.config/Corvanite", "/h/.local/state/Corvanite/logs", "/h/Pictures/Corvanite"},
        // HOME missing altogether.
        {{}, std::nullopt, std::nullopt, std::nullopt},
        {{{"XDG_CONFIG_HOME", "rel"}}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each failure is traced by its expected config path, or by "(none)".
        SCOPED_TRACE(c.config.value_or("(none)"));
        ScopedEnv env(c.vars);
        auto config = config_directory();
        if (c.config) {
            ASSERT_TRUE(config.has_value());
            EXPECT_EQ(config->string(), *c.config);
        } else {
            ASSERT_FALSE(config.has_value());
            // The config failure names only the two Windows variables, even when XDG_CONFIG_HOME
            // and HOME are missing too.
            EXPECT_EQ(config.error().message(), "LOCALAPPDATA and APPDATA are unavailable");
        }
        auto logs = log_directory();
        // For logs and pictures only presence and the path text are compared; their error messages
        // are not.
        EXPECT_EQ(logs ? std::optional<std::string>(logs->string()) : std::nullopt, c.logs);
        auto pictures = pictures_capture_directory();
        EXPECT_EQ(pictures ? std::optional<std::string>(pictures->string()) : std::nullopt, c.pictures);
    }
}

}  // namespace
}  // namespace corvanite::platform
