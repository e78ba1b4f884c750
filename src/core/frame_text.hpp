#pragma once
// Text formatted for one frame's drawing. The panels format their rows anew in every frame;
// a `FrameText` keeps the characters in a buffer inside itself, so formatting a line of up to
// `InlineSize` bytes allocates nothing (a longer one moves to the heap, whole: nothing is cut).
// Always terminated, so it can go wherever a C string is taken.

#include <cstddef>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/format_instances.hpp"

namespace corvanite {

template <std::size_t InlineSize = 128>
class FrameText {
public:
    FrameText() { buffer_.push_back('\0'); }
    template <typename... Args>
    explicit FrameText(fmt::format_string<Args...> format, Args&&... args) {
        fmt::format_to(std::back_inserter(buffer_), format, std::forward<Args>(args)...);
        buffer_.push_back('\0');
    }
    FrameText(FrameText&&) noexcept = default;
    FrameText& operator=(FrameText&&) noexcept = default;

    const char* c_str() const { return buffer_.data(); }
    const char* data() const { return buffer_.data(); }
    std::size_t size() const { return buffer_.size() - 1; }
    std::string_view view() const { return {buffer_.data(), size()}; }
    operator std::string_view() const { return view(); }
    // A copy to keep (this one allocates).
    operator std::string() const { return std::string(view()); }

    friend bool operator==(const FrameText& a, std::string_view b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const FrameText& text) { return out << text.view(); }

private:
    fmt::basic_memory_buffer<char, InlineSize + 1> buffer_;
};

}  // namespace corvanite
