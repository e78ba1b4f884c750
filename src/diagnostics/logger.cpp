/*
 * Keeps one process-wide hub that owns a single shared sink, the current level filter and every
 * named logger together with its front. logger() finds a target by name or makes it under the hub
 * mutex, giving it the filter's level. install_log_writer swaps the sink's rolling log and colour
 * choice and re-applies the new filter to every existing logger. Records go from Logger::vlog
 * through spdlog into RollingLogSink, which formats each with format_log_record and hands it whole
 * to the RollingLog.
 */
#include "diagnostics/logger.hpp"

#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "core/format_instances.hpp"
#include "diagnostics/level_filter.hpp"
#include "diagnostics/log_record.hpp"
#include "diagnostics/rolling_log.hpp"

namespace corvanite::diagnostics {

// The casts in should_log and vlog rely on LogLevel matching spdlog's numbering; these checks pin
// three of the values.
static_assert(static_cast<int>(LogLevel::trace) == spdlog::level::trace);
static_assert(static_cast<int>(LogLevel::warn) == spdlog::level::warn);
static_assert(static_cast<int>(LogLevel::off) == spdlog::level::off);

namespace {

// Formats each record itself and hands it whole to the rolling log, under the sink's lock.
class RollingLogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Takes the base sink's mutex so a record being written never meets a half-replaced log; the
    // move assignment closes the old log's file.
    void replace(RollingLog log, bool colour) {
        std::lock_guard lock(mutex_);
        log_ = std::move(log);
        colour_ = colour;
    }

protected:
    // base_sink calls this with mutex_ already held, which is why RollingLog needs no lock of its
    // own.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const std::string_view target(msg.logger_name.data(), msg.logger_name.size());
        const std::string_view message(msg.payload.data(), msg.payload.size());
        log_.write(format_log_record(msg.time, msg.level, target, message, colour_));
    }
    void flush_() override { log_.flush(); }

private:
    RollingLog log_;
    bool colour_ = false;
};

struct LogHub {
    std::mutex mutex;  // guards `filter` and logger creation
    // One sink is shared by every logger, so all of them write through the same RollingLog.
    std::shared_ptr<RollingLogSink> sink = std::make_shared<RollingLogSink>();
    LevelFilter filter;
    std::vector<std::shared_ptr<spdlog::logger>> loggers;
    std::deque<Logger> fronts;  // one per logger, same order; a deque keeps their addresses

    LogHub() {
        const char* spec = std::getenv("SPDLOG_LEVEL");
        // An unset SPDLOG_LEVEL is read as the empty spec.
        filter = LevelFilter::from_spec(spec != nullptr ? spec : "");
    }
};

LogHub& hub() {
    static LogHub* instance = new LogHub();  // never destroyed: threads may log during exit
    return *instance;
}

}  // namespace

bool Logger::should_log(LogLevel level) const {
    // The backend's level was set from the filter, so the filter decision is taken here.
    return backend_->should_log(static_cast<spdlog::level::level_enum>(level));
}

void Logger::vlog(LogLevel level, fmt::string_view format, fmt::format_args args) {
    const auto spd_level = static_cast<spdlog::level::level_enum>(level);
    // Checked before formatting, so a filtered record costs no formatting work.
    if (!backend_->should_log(spd_level)) {
        return;
    }
    spdlog::memory_buf_t text;
    fmt::vformat_to(fmt::appender(text), format, args);
    backend_->log(spd_level, spdlog::string_view_t(text.data(), text.size()));
}

Logger& logger(std::string_view target) {
    LogHub& h = hub();
    std::lock_guard lock(h.mutex);
    // Linear search by name; a logger's index in `loggers` is its front's index in `fronts`.
    for (std::size_t i = 0; i < h.loggers.size(); ++i) {
        if (h.loggers[i]->name() == target) {
            return h.fronts[i];
        }
    }
    auto made = std::make_shared<spdlog::logger>(std::string(target), h.sink);
    made->set_level(h.filter.level_for(target));
    h.loggers.push_back(made);
    // emplace_back on a deque leaves earlier elements in place, so references returned before stay
    // valid.
    return h.fronts.emplace_back(*made);
}

void install_log_writer(RollingLog log, LevelFilter filter, bool colour) {
    LogHub& h = hub();
    std::lock_guard lock(h.mutex);
    h.sink->replace(std::move(log), colour);
    h.filter = std::move(filter);
    for (const auto& existing : h.loggers) {
        // Loggers made later take the new filter in logger(), when they are created.
        existing->set_level(h.filter.level_for(existing->name()));
    }
}

}  // namespace corvanite::diagnostics
