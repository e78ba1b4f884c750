/*
 * Attaches an extra spdlog sink with a "%l %v" pattern to the backend of one named diagnostics
 * logger for the object's lifetime, so a test can read back everything that target logged through
 * text().
 */
#pragma once
// Collects what one logging target writes while it lives, as "level message" lines.

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include "diagnostics/logger.hpp"

namespace corvanite::testing {

class LogCapture {
public:
    explicit LogCapture(std::string target)
        : target_(std::move(target)), sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) {
        sink_->set_pattern("%l %v");
        diagnostics::logger(target_).backend().sinks().push_back(sink_);
    }
    ~LogCapture() {
        auto& sinks = diagnostics::logger(target_).backend().sinks();
        // Removes only this object's sink, matched by pointer, and leaves any other sinks on the
        // logger in place.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() {
        sink_->flush();
        return stream_.str();
    }

private:
    std::string target_;
    // Declared before sink_ so it is constructed first: the sink's constructor takes a reference
    // to this stream, and the sink is destroyed before it.
    std::ostringstream stream_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace corvanite::testing
