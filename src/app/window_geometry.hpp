#pragma once
// The stored window state: the window's last normal geometry and whether it was maximized
// or fullscreen (client size in physical pixels; the outer position, both or neither).

#include <cstdint>
#include <optional>

namespace corvanite::app {

struct WindowGeometry {
    std::optional<std::int32_t> x;
    std::optional<std::int32_t> y;
    std::uint32_t width = 1280;
    std::uint32_t height = 720;
    bool maximized = false;
    bool fullscreen = false;
    bool operator==(const WindowGeometry&) const = default;
};

}  // namespace corvanite::app
