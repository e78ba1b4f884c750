#pragma once
// The renderer of the program: GraphicsState on the window.

#include "app/renderer.hpp"

namespace corvanite::app {

RendererFactory graphics_renderer_factory();

}  // namespace corvanite::app
