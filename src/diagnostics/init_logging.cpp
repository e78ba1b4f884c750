#include "diagnostics/init_logging.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "diagnostics/level_filter.hpp"
#include "diagnostics/logger.hpp"
#include "diagnostics/rolling_log.hpp"
#include "platform/dirs.hpp"

namespace corvanite::diagnostics {

namespace {

std::once_flag g_path_once;
std::optional<std::filesystem::path> g_log_path;

void publish_log_path(std::optional<std::filesystem::path> path) {
    std::call_once(g_path_once, [&] {
        g_log_path = std::move(path);
    });
}

// The rotation size: 2 MiB, or a smaller whole number of bytes named by
// CORVANITE_TEST_LOG_ROTATION_BYTES, a seam for tests that watch several processes
// rotate a shared log without writing megabytes. It can only lower the size.
std::uint64_t rotation_limit_bytes() {
    const auto text = platform::env_nonempty("CORVANITE_TEST_LOG_ROTATION_BYTES");
    if (!text) {
        return kRollingLogLimitBytes;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    const bool whole = ec == std::errc{} && end == text->data() + text->size();
    return whole && value > 0 && value < kRollingLogLimitBytes ? value : kRollingLogLimitBytes;
}

}  // namespace

const std::optional<std::filesystem::path>& diagnostic_log_path() {
    // Written once before any other thread exists; read-only afterwards (none until then).
    return g_log_path;
}

bool colour_forced_by_environment() {
    if (platform::env_nonempty("NO_COLOR")) {
        return false;
    }
    auto force = platform::env_nonempty("CLICOLOR_FORCE");
    return force.has_value() && *force != "0";
}

LogFileStatus init_logging() {
    LogFileStatus status;
    RollingLog log;
    if (auto dir = platform::log_directory()) {
        const std::filesystem::path file = *dir / "corvanite.log";
        std::error_code ec;
        std::filesystem::create_directories(*dir, ec);
        if (ec) {
            status.reason = fmt::format("failed to open {}: {}", file.string(), ec.message());
        } else if (auto opened = RollingLog::open(file, rotation_limit_bytes())) {
            log = std::move(*opened);
            status.path = file;
        } else {
            status.reason = opened.error().message();
        }
    } else {
        status.reason = "LOCALAPPDATA is not set, so there is no per-user log directory";
    }
    publish_log_path(status.path);

    const char* spec = std::getenv("SPDLOG_LEVEL");
    install_log_writer(std::move(log), LevelFilter::from_spec(spec != nullptr ? spec : ""),
                       colour_forced_by_environment());
    return status;
}

}  // namespace corvanite::diagnostics
