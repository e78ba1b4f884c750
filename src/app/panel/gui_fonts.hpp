#pragma once
// The fonts the panel and the overlays draw with; a missing one falls back to the
// current font.

struct ImFont;

namespace corvanite::app {

struct GuiFonts {
    ImFont* small = nullptr;
    ImFont* bold = nullptr;
    ImFont* mono = nullptr;
};

}  // namespace corvanite::app
