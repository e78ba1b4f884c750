#pragma once
// Error values with a chain of context messages.
//
// An `Error` holds its messages outermost first and, optionally, a typed cause
// (for example the `std::error_code` of a failed system call, or a reader's own
// error record) that callers can test for with `Error::cause_as<T>()`.
// Each layer adds one message naming its operation (and path, where there is one).
//
// Formatting: `{}` gives the outermost message, `{:#}` the whole chain on one line
// joined by ": ".

#include <any>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "core/format_instances.hpp"

namespace corvanite {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) { messages_.push_back(std::move(message)); }

    template <typename Cause>
    static Error with_cause(std::string message, Cause cause) {
        Error e(std::move(message));
        e.cause_ = std::move(cause);
        return e;
    }

    // Adds an outer message; the existing chain becomes its cause.
    Error& context(std::string message) & {
        messages_.insert(messages_.begin(), std::move(message));
        return *this;
    }
    Error&& context(std::string message) && {
        messages_.insert(messages_.begin(), std::move(message));
        return std::move(*this);
    }

    const std::vector<std::string>& messages() const { return messages_; }
    // The outermost message (empty for a default-constructed error).
    const std::string& message() const;
    // The innermost message.
    const std::string& root_message() const;
    // The chain joined by the separator, outermost first.
    std::string chain(std::string_view separator = ": ") const;

    bool has_cause() const { return cause_.has_value(); }
    template <typename T>
    const T* cause_as() const {
        return std::any_cast<T>(&cause_);
    }

private:
    std::vector<std::string> messages_;
    std::any cause_;
};

template <typename T>
using Result = std::expected<T, Error>;

// The error half of a Result, for `return fail("...")`.
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) {
    return std::unexpected<Error>(std::move(error));
}

// The error of a failed system call: the system's message, with its `std::error_code`
// (generic category) as the typed cause.
Error system_error(int err);

// Wraps the error of a Result with one outer message; a success passes through.
template <typename T>
Result<T> with_context(Result<T> result, std::string message) {
    if (!result) {
        result.error().context(std::move(message));
    }
    return result;
}

}  // namespace corvanite

template <>
struct fmt::formatter<corvanite::Error> {
    bool alternate = false;
    constexpr auto parse(fmt::format_parse_context& ctx) {
        auto it = ctx.begin();
        if (it != ctx.end() && *it == '#') {
            alternate = true;
            ++it;
        }
        return it;
    }
    template <typename FormatContext>
    auto format(const corvanite::Error& e, FormatContext& ctx) const {
        if (alternate) {
            return fmt::format_to(ctx.out(), "{}", e.chain(": "));
        }
        return fmt::format_to(ctx.out(), "{}", e.message());
    }
};
