#include "diagnostics/logger.hpp"

#include <mutex>
#include <string>

#include <spdlog/sinks/stdout_sinks.h>

namespace corvanite::diagnostics {

spdlog::logger& logger(std::string_view target) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::string name(target);
    if (auto existing = spdlog::get(name)) {
        return *existing;
    }
    auto made = std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::stderr_sink_mt>());
    made->set_level(spdlog::level::info);
    spdlog::register_logger(made);
    return *made;
}

}  // namespace corvanite::diagnostics
