/*
 * Checks the text of the fatal report. The outermost message comes first, then each deeper cause
 * on its own line after "  caused by: ". Next comes a blank line and either the log file's path or
 * a note that no log could be written, and the report ends with a version line. Control characters
 * in every chain entry are escaped, but line feeds stay.
 */
#include "diagnostics/fatal_report.hpp"

#include <gtest/gtest.h>

namespace corvanite::diagnostics {
namespace {

TEST(FatalReport, LayoutWithAndWithoutALogFile) {
    Error two("failed to open take.wav");
    two = Error("inner cause").context("failed to open take.wav");
    EXPECT_EQ(fatal_report_text(two, std::filesystem::path("/logs/corvanite.log")),
              "failed to open take.wav\n  caused by: inner cause\n\n\nLog file:\n/logs/corvanite.log\n\ncorvanite 0.1.0");
    EXPECT_EQ(fatal_report_text(Error("alone"), std::nullopt),
              "alone\n\nNo log file could be written for this run.\n\ncorvanite 0.1.0");
    // Three nested contexts give one "caused by" line per inner entry, in the order outer to
    // inner.
    Error three = Error("c").context("b").context("a");
    EXPECT_EQ(fatal_report_text(three, std::nullopt),
              "a\n  caused by: b\n  caused by: c\n\nNo log file could be written for this run.\n\ncorvanite 0.1.0");
}

TEST(FatalReport, LineFeedsStayAndOtherControlCharactersAreEscaped) {
    EXPECT_EQ(fatal_report_text(Error("first\n\nthird"), std::nullopt),
              "first\n\nthird\n\nNo log file could be written for this run.\n\ncorvanite 0.1.0");
    EXPECT_EQ(fatal_report_text(Error("\x1b]0;title\x07\r").context("failed to open a\x1b[2Jb.wav"), std::nullopt),
              "failed to open a\\u{1b}[2Jb.wav\n  caused by: \\u{1b}]0;title\\u{7}\\r\n\nNo log file could be written "
              "for this run.\n\ncorvanite 0.1.0");
}

}  // namespace
}  // namespace corvanite::diagnostics
