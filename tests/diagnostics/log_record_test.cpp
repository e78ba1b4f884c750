/*
 * Checks the layout of one log line: "[UTC timestamp to the second, level, target] message",
 * ending in a line feed. Level names are padded to five characters, and critical is shown as
 * ERROR. Each further line of a message is indented by four spaces, even when it is empty. Control
 * characters other than the line feed are escaped, and the colour option wraps only the level
 * name.
 */
#include "diagnostics/log_record.hpp"

#include <chrono>

#include <gtest/gtest.h>

namespace corvanite::diagnostics {
namespace {

// 2026-12-14T17:15:49.750Z
std::chrono::system_clock::time_point sample_time() {
    using namespace std::chrono;
    // The sample instant has 750 ms past the second. The expected lines show :49Z, so the
    // milliseconds are dropped, not rounded up to :50.
    return system_clock::time_point(sys_days(year(2026) / December / 14).time_since_epoch() + hours(17) +
                                    minutes(15) + seconds(49) + milliseconds(750));
}

TEST(LogRecord, LayoutPaddingAndContinuationLines) {
    EXPECT_EQ(format_log_record(sample_time(), spdlog::level::info, "corvanite", "Diagnostic log: /x"),
              "[2026-12-14T17:15:49Z INFO  corvanite] Diagnostic log: /x\n");
    EXPECT_EQ(format_log_record(sample_time(), spdlog::level::warn, "corvanite::audio", "a"),
              "[2026-12-14T17:15:49Z WARN  corvanite::audio] a\n");
    EXPECT_EQ(format_log_record(sample_time(), spdlog::level::err, "t", "a"), "[2026-12-14T17:15:49Z ERROR t] a\n");
    EXPECT_EQ(format_log_record(sample_time(), spdlog::level::critical, "t", "a"), "[2026-12-14T17:15:49Z ERROR t] a\n");
    EXPECT_EQ(format_log_record(sample_time(), spdlog::level::debug, "t", "a"), "[2026-12-14T17:15:49Z DEBUG t] a\n");
    EXPECT_EQ(format_log_record(sample_time(), spdlog::level::trace, "t", "a"), "[2026-12-14T17:15:49Z TRACE t] a\n");
    // The trailing line feed is added once per record, and the empty third line still gets its
    // four-space indent.
    EXPECT_EQ(format_log_record(sample_time(), spdlog::level::err, "corvanite", "one\ntwo\n\nfour"),
              "[2026-12-14T17:15:49Z ERROR corvanite] one\n    two\n    \n    four\n");
}

// A file name or a name read from a file cannot move the cursor, clear the screen or
// forge a record: every control character but the line feed is escaped, C1 ones too.
TEST(LogRecord, ControlCharactersInTheMessageAreEscaped) {
    EXPECT_EQ(format_log_record(sample_time(), spdlog::level::warn, "t", "preset \x1b[2J\rX\tY\x7f\xC2\x9B" "1m\nZ"),
              "[2026-12-14T17:15:49Z WARN  t] preset \\u{1b}[2J\\rX\\tY\\u{7f}\\u{9b}1m\n    Z\n");
}

TEST(LogRecord, ColourOnlyWrapsTheLevelName) {
    // The padded "WARN " sits inside the colour escape and its reset, so the column width matches
    // the uncoloured output.
    EXPECT_EQ(format_log_record(sample_time(), spdlog::level::warn, "t", "m", true),
              "[2026-12-14T17:15:49Z \x1b[33mWARN \x1b[0m t] m\n");
}

}  // namespace
}  // namespace corvanite::diagnostics
