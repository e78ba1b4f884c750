/*
 * Builds the GUI font atlas from four roles (regular, small, bold and mono), each added as a named
 * font with other faces merged in behind it. `refresh` rebuilds only after `note` has flagged a
 * new character. It clears the atlas and calls `load`, which runs `find_fallbacks` and then
 * `add_all` with the ranges from `take_ranges`, and only then builds the atlas. `find_fallbacks`
 * asks for system fonts only for characters that neither DejaVu Sans nor a known fallback draws,
 * and `looked_up_` ensures each character is asked for once. The fonts in `fallbacks_` are merged
 * into every role on each rebuild.
 */
#include "graphics/gui/gui_fonts.hpp"

#include <imgui.h>

#include <algorithm>
#include <span>
#include <string_view>

#include "scene/panel_fonts.hpp"

namespace corvanite {

namespace embedded {
extern const unsigned char dejavu_sans[];
extern const unsigned int dejavu_sans_size;
extern const unsigned char dejavu_sans_bold[];
extern const unsigned int dejavu_sans_bold_size;
extern const unsigned char dejavu_sans_mono[];
extern const unsigned int dejavu_sans_mono_size;
}  // namespace embedded

namespace {

// At most this many system fonts are merged (each is read at every build of the atlas).
constexpr std::size_t kMaxFallbackFonts = 4;

// One face in memory; `index` picks the face inside a collection file and is 0 for the embedded
// fonts.
struct FontData {
    const unsigned char* data;
    unsigned int size;
    int index = 0;
};

const FontData kSans{embedded::dejavu_sans, embedded::dejavu_sans_size};
const FontData kSansBold{embedded::dejavu_sans_bold, embedded::dejavu_sans_bold_size};
const FontData kSansMono{embedded::dejavu_sans_mono, embedded::dejavu_sans_mono_size};

// Adds `font` at `pixels` as a new font named `name` (how the panels find it,
// panel::find_font), or merged into the last added font when `name` is empty. The atlas
// keeps the pointers to the data and the ranges.
ImFont* add(ImFontAtlas& atlas, const FontData& font, float pixels, std::string_view name, const ImWchar* ranges) {
    ImFontConfig config;
    // Names longer than the config's buffer are cut to leave room for the terminator.
    const std::size_t length = std::min(name.size(), sizeof(config.Name) - 1);
    std::copy_n(name.data(), length, config.Name);
    config.Name[length] = '\0';
    // A merged font adds its glyphs to the font added just before it, so the calls must come in
    // order.
    config.MergeMode = name.empty();
    config.FontNo = font.index;
    config.FontDataOwnedByAtlas = false;  // the bytes live in the binary or in GuiFontAtlas
    // Glyphs are rasterized at twice the horizontal resolution and once vertically.
    config.OversampleH = 2;
    config.OversampleV = 1;
    // The API takes a non-const pointer; because ownership is off, the atlas never frees these
    // bytes.
    return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(font.data), int(font.size), pixels, &config, ranges);
}

struct FontRole {
    const FontData* face;
    float pixels;
    std::string_view name;
    bool takes_sans;  // also draws what only DejaVu Sans has
};

GuiFonts add_all(ImFontAtlas& atlas, const ImWchar* ranges, std::span<const FallbackFont> fallbacks) {
    // Order matters: the first font added becomes the default, and each index matches the field
    // order of `GuiFonts` (regular, small, bold, mono).
    const FontRole roles[] = {
        {&kSans, kGuiFontSize, "corvanite regular", false},
        {&kSans, kGuiSmallFontSize, panel::kSmallFontName, false},
        {&kSansBold, kGuiFontSize, panel::kStrongFontName, true},
        {&kSansMono, kGuiMonoFontSize, panel::kMonospaceFontName, true},
    };
    ImFont* made[4] = {};
    for (std::size_t i = 0; i < std::size(roles); ++i) {
        const FontRole& role = roles[i];
        // The named font comes first; every add with an empty name after it merges into this role.
        made[i] = add(atlas, *role.face, role.pixels, role.name, ranges);
        // Regular and small are DejaVu Sans already, so only bold and mono take it as a merge.
        if (role.takes_sans) {
            add(atlas, kSans, role.pixels, {}, ranges);
        }
        // Each fallback is merged into every role at that role's size; with two fallbacks the
        // atlas holds 4 + 2 + 8 = 14 fonts.
        for (const FallbackFont& f : fallbacks) {
            add(atlas, FontData{f.data.data(), static_cast<unsigned int>(f.data.size()), f.index}, role.pixels, {},
                ranges);
        }
    }
    return GuiFonts{made[0], made[1], made[2], made[3]};
}

// Checks face 0 of the embedded DejaVu Sans, the same bytes the roles use.
bool sans_has(ImWchar c) {
    return font_has_glyph(std::span<const unsigned char>(kSans.data, kSans.size), 0, c);
}

}  // namespace

GuiFonts load_gui_fonts(ImFontAtlas& atlas) { return add_all(atlas, fixed_glyph_ranges(), {}); }

GuiFonts GuiFontAtlas::load(ImFontAtlas& atlas) {
    find_fallbacks();
    // `take_ranges` returns its `ranges_` member, so the pointer the atlas keeps stays valid until
    // the next rebuild; it also clears `changed`, so it must run after the early return in
    // `refresh`.
    return add_all(atlas, glyphs_.take_ranges().data(), fallbacks_);
}

bool GuiFontAtlas::refresh(ImFontAtlas& atlas, GuiFonts& fonts) {
    // Without new characters the atlas and `fonts` stay untouched.
    if (!glyphs_.changed()) {
        return false;
    }
    // `Clear` frees the old fonts, so the old `GuiFonts` pointers dangle until `fonts` is
    // reassigned on the next line.
    atlas.Clear();
    fonts = load(atlas);
    atlas.Build();
    return true;
}

void GuiFontAtlas::find_fallbacks() {
    const auto covered = [this](ImWchar c) {
        return std::any_of(fallbacks_.begin(), fallbacks_.end(),
                           [c](const FallbackFont& f) { return font_has_glyph(f.data, f.index, c); });
    };
    std::vector<ImWchar> wanted;
    for (ImWchar c : glyphs_.noted()) {
        // A character is asked about once, even when no font was found for it, so later rebuilds
        // skip it.
        if (looked_up_.test(c)) {
            continue;
        }
        looked_up_.set(c);
        // Only characters drawn neither by DejaVu Sans nor by a fallback already in use are
        // wanted.
        if (!sans_has(c) && !covered(c)) {
            wanted.push_back(c);
        }
    }
    if (wanted.empty() || fallbacks_.size() >= kMaxFallbackFonts) {
        return;
    }
    // Asks for at most the free slots; with one fallback known, up to 3 more.
    for (FallbackFont& f : find_fallback_fonts(wanted, kMaxFallbackFonts - fallbacks_.size())) {
        // A font counts as known by file and face index, so two faces of one collection can both
        // be used.
        const bool known = std::any_of(fallbacks_.begin(), fallbacks_.end(), [&](const FallbackFont& g) {
            return g.file == f.file && g.index == f.index;
        });
        if (!known) {
            fallbacks_.push_back(std::move(f));
        }
    }
}

}  // namespace corvanite
