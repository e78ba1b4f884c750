/*
 * Resolves per-user folders from environment variables by trying candidate bases in a fixed order
 * and appending the program's subfolders to the first usable one. env_nonempty is the shared test
 * that a variable is set and not empty; env_absolute adds that the value must be an absolute path,
 * and only the XDG variables go through it.
 */
#include "platform/dirs.hpp"

#include <cstdlib>
#include <system_error>

namespace corvanite::platform {

namespace {

// Example: XDG_CONFIG_HOME=cfg gives none, so config_directory falls through to HOME;
// XDG_CONFIG_HOME=/cfg gives /cfg/Corvanite.
std::optional<std::filesystem::path> env_absolute(const char* name) {
    auto value = env_nonempty(name);
    if (!value) {
        return std::nullopt;
    }
    std::filesystem::path path(*value);
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

}  // namespace

std::optional<std::string> env_nonempty(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

Result<std::filesystem::path> config_directory() {
    if (auto base = env_nonempty("LOCALAPPDATA")) {
        return std::filesystem::path(*base) / "Corvanite";
    }
    if (auto base = env_nonempty("APPDATA")) {
        return std::filesystem::path(*base) / "Corvanite";
    }
    if (auto base = env_absolute("XDG_CONFIG_HOME")) {
        return *base / "Corvanite";
    }
    if (auto home = env_nonempty("HOME")) {
        return std::filesystem::path(*home) / ".config" / "Corvanite";
    }
    // Reached only when LOCALAPPDATA, APPDATA, an absolute XDG_CONFIG_HOME and HOME are all
    // unavailable; the cause carries the no-such-file error code.
    return fail(Error::with_cause("LOCALAPPDATA and APPDATA are unavailable",
                                  std::make_error_code(std::errc::no_such_file_or_directory)));
}

// Unlike config_directory, APPDATA is not consulted, and a missing base gives none rather than an
// error.
std::optional<std::filesystem::path> log_directory() {
    if (auto base = env_nonempty("LOCALAPPDATA")) {
        return std::filesystem::path(*base) / "Corvanite" / "logs";
    }
    if (auto base = env_absolute("XDG_STATE_HOME")) {
        return *base / "Corvanite" / "logs";
    }
    if (auto home = env_nonempty("HOME")) {
        return std::filesystem::path(*home) / ".local" / "state" / "Corvanite" / "logs";
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> pictures_capture_directory() {
    if (auto base = env_nonempty("USERPROFILE")) {
        return std::filesystem::path(*base) / "Pictures" / "Corvanite";
    }
    if (auto home = env_nonempty("HOME")) {
        return std::filesystem::path(*home) / "Pictures" / "Corvanite";
    }
    return std::nullopt;
}

}  // namespace corvanite::platform
