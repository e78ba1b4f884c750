#include "diagnostics/logger.hpp"

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "diagnostics/log_record.hpp"

namespace corvanite::diagnostics {

namespace {

// Formats each record itself and hands it whole to the rolling log, under the sink's lock.
class RollingLogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    void replace(RollingLog log, bool colour) {
        std::lock_guard lock(mutex_);
        log_ = std::move(log);
        colour_ = colour;
    }

protected:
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
    std::shared_ptr<RollingLogSink> sink = std::make_shared<RollingLogSink>();
    LevelFilter filter;
    std::vector<std::shared_ptr<spdlog::logger>> loggers;

    LogHub() {
        const char* spec = std::getenv("SPDLOG_LEVEL");
        filter = LevelFilter::from_spec(spec != nullptr ? spec : "");
    }
};

LogHub& hub() {
    static LogHub* instance = new LogHub();  // never destroyed: threads may log during exit
    return *instance;
}

}  // namespace

spdlog::logger& logger(std::string_view target) {
    LogHub& h = hub();
    std::lock_guard lock(h.mutex);
    for (const auto& existing : h.loggers) {
        if (existing->name() == target) {
            return *existing;
        }
    }
    auto made = std::make_shared<spdlog::logger>(std::string(target), h.sink);
    made->set_level(h.filter.level_for(target));
    h.loggers.push_back(made);
    return *made;
}

void install_log_writer(RollingLog log, LevelFilter filter, bool colour) {
    LogHub& h = hub();
    std::lock_guard lock(h.mutex);
    h.sink->replace(std::move(log), colour);
    h.filter = std::move(filter);
    for (const auto& existing : h.loggers) {
        existing->set_level(h.filter.level_for(existing->name()));
    }
}

}  // namespace corvanite::diagnostics
