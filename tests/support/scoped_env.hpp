#pragma once
// Sets environment variables for one case and restores the test's own afterwards.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace corvanite::testing {

// Variable name to value; std::nullopt leaves the variable unset.
using EnvVars = std::map<std::string, std::optional<std::string>>;

class ScopedEnv {
public:
    // Unsets every directory variable first, then sets those given.
    explicit ScopedEnv(const EnvVars& vars) {
        for (const char* name : {"LOCALAPPDATA", "APPDATA", "USERPROFILE", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                                 "XDG_RUNTIME_DIR", "HOME"}) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            ::unsetenv(name);
        }
        for (const auto& [name, value] : vars) {
            if (!saved_.contains(name)) {
                const char* old = std::getenv(name.c_str());
                saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            }
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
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
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    EnvVars saved_;
};

}  // namespace corvanite::testing
