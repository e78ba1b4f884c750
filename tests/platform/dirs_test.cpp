#include "platform/dirs.hpp"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace corvanite::platform {
namespace {

// Sets the variables for one case and restores the test's own environment afterwards.
class ScopedEnv {
public:
    explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& vars) {
        for (const char* name : {"LOCALAPPDATA", "APPDATA", "USERPROFILE", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "HOME"}) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            ::unsetenv(name);
        }
        for (const auto& [name, value] : vars) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            }
        }
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

using Vars = std::map<std::string, std::optional<std::string>>;

TEST(Dirs, WindowsVariablesFirstThenXdgPlacesEmptyCountsAsAbsent) {
    struct Case {
        Vars vars;
        std::optional<std::string> config;
        std::optional<std::string> logs;
        std::optional<std::string> pictures;
    };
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
    };
    for (const auto& c : cases) {
        ScopedEnv env(c.vars);
        auto config = config_directory();
        if (c.config) {
            ASSERT_TRUE(config.has_value());
            EXPECT_EQ(config->string(), *c.config);
        } else {
            ASSERT_FALSE(config.has_value());
            EXPECT_EQ(config.error().message(), "LOCALAPPDATA and APPDATA are unavailable");
        }
        auto logs = log_directory();
        EXPECT_EQ(logs ? std::optional<std::string>(logs->string()) : std::nullopt, c.logs);
        auto pictures = pictures_capture_directory();
        EXPECT_EQ(pictures ? std::optional<std::string>(pictures->string()) : std::nullopt, c.pictures);
    }
}

}  // namespace
}  // namespace corvanite::platform
