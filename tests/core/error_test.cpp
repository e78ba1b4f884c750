/*
 * Checks that an Error keeps its chain outermost first: message() is the last context added and
 * root_message() the innermost text. Plain formatting prints only the outer message, while the
 * {:#} form joins the whole chain with ": ". with_context wraps only a failed Result.
 */
#include "core/error.hpp"

#include <system_error>

#include <gtest/gtest.h>

namespace corvanite {
namespace {

TEST(Error, ChainIsOutermostFirstAndFormatsBothWays) {
    Error e = Error::with_cause("permission denied", std::make_error_code(std::errc::permission_denied));
    // Each context call adds a new outer message, so "analyze" ends up outermost and "permission
    // denied" stays the root.
    e.context("failed to write out.csv").context("analyze");
    EXPECT_EQ(e.message(), "analyze");
    EXPECT_EQ(e.root_message(), "permission denied");
    EXPECT_EQ(fmt::format("{}", e), "analyze");
    EXPECT_EQ(fmt::format("{:#}", e), "analyze: failed to write out.csv: permission denied");
    ASSERT_NE(e.cause_as<std::error_code>(), nullptr);
    EXPECT_EQ(*e.cause_as<std::error_code>(), std::errc::permission_denied);
    // cause_as gives null when the stored cause is not of the type asked for.
    EXPECT_EQ(e.cause_as<int>(), nullptr);
}

TEST(Error, WithContextWrapsOnlyFailures) {
    Result<int> ok = 3;
    EXPECT_EQ(with_context(ok, "outer").value(), 3);
    Result<int> bad = fail("inner");
    auto wrapped = with_context(bad, "outer");
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error().chain(), "outer: inner");
}

}  // namespace
}  // namespace corvanite
