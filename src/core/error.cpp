/*
 * Reads and joins an Error's message chain, and builds errors from system error numbers.
 */
#include "core/error.hpp"

#include <system_error>

namespace corvanite {

namespace {
// Lets message() and root_message() return a reference when a default-constructed error has no
// messages.
const std::string& empty_string() {
    static const std::string empty;
    return empty;
}
}  // namespace

const std::string& Error::message() const {
    return messages_.empty() ? empty_string() : messages_.front();
}

const std::string& Error::root_message() const {
    return messages_.empty() ? empty_string() : messages_.back();
}

Error system_error(int err) {
    const std::error_code code(err, std::generic_category());
    return Error::with_cause(code.message(), code);
}

std::string Error::chain(std::string_view separator) const {
    std::string out;
    for (std::size_t i = 0; i < messages_.size(); ++i) {
        // No separator goes before the first message, so ["a", "b"] gives "a: b".
        if (i > 0) {
            out += separator;
        }
        out += messages_[i];
    }
    return out;
}

}  // namespace corvanite
