#include "graphics/gui/gui_glyphs.hpp"

#include <imgui_internal.h>

#include <algorithm>

namespace corvanite {

namespace {

// Pairs of first and last code points, zero-terminated; the atlas keeps the pointer.
constexpr ImWchar kFixedRanges[] = {
    0x0020, 0x00FF,  // Basic Latin and Latin-1 (×, ±, °, ², ...)
    0x0370, 0x03FF,  // Greek (σ, ...)
    0x2010, 0x205E,  // General Punctuation (– — ‘ ’ “ ” • … ′)
    0x2070, 0x209F,  // super- and subscripts (₁, ₂)
    0x2190, 0x21FF,  // arrows (→, ↔)
    0x2200, 0x22FF,  // mathematical operators (−, √, ≈, ≤, ...)
    0xFFFD, 0xFFFD,  // the replacement mark of characters no font has
    0,
};

}  // namespace

const ImWchar* fixed_glyph_ranges() { return kFixedRanges; }

GuiGlyphs::GuiGlyphs() {
    for (const ImWchar* r = kFixedRanges; r[0] != 0; r += 2) {
        for (unsigned c = r[0]; c <= r[1]; ++c) {
            known_.set(c);
        }
    }
    // Control characters are never drawn.
    for (unsigned c = 0; c < 0x20; ++c) {
        known_.set(c);
    }
}

bool GuiGlyphs::note(std::string_view text) {
    bool added = false;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;  // ASCII: always in the atlas
            continue;
        }
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        p += n > 0 ? n : 1;
        if (c >= known_.size() || known_.test(c)) {
            continue;
        }
        known_.set(c);
        noted_.push_back(static_cast<ImWchar>(c));
        added = true;
    }
    changed_ = changed_ || added;
    return added;
}

const std::vector<ImWchar>& GuiGlyphs::take_ranges() {
    ranges_.clear();
    for (const ImWchar* r = kFixedRanges; r[0] != 0; ++r) {
        ranges_.push_back(*r);
    }
    std::vector<ImWchar> sorted = noted_;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) {
            ++j;
        }
        ranges_.push_back(sorted[i]);
        ranges_.push_back(sorted[j]);
        i = j + 1;
    }
    ranges_.push_back(0);
    changed_ = false;
    return ranges_;
}

}  // namespace corvanite
