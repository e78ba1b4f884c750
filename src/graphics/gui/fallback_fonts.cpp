/*
 * Finds system fonts for characters the embedded fonts lack. fontconfig sorts scalable sans-serif
 * faces by how well they cover the wanted characters. Each candidate file is then read and checked
 * with stb_truetype, and a face is kept only when it draws at least one character still missing.
 * `remaining` shrinks as faces are kept, so each later face must add something new. The search
 * ends at `limit`, when every character is covered, or when the sorted list runs out.
 */
#include "graphics/gui/fallback_fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

// The same font reader as the atlas's builder (its own copy, private to this file), so a
// face is taken only when the atlas can draw from it.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>

namespace corvanite {

namespace {

// Font files larger than this are not read (the largest CJK collections are about 30 MB).
constexpr std::uintmax_t kMaxFontFileBytes = 64u << 20;

// Deleters so that fontconfig objects are destroyed on every return path.
struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct CharSetFree {
    void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};
struct FontSetFree {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

// Opening at the end (ate) makes tellg give the file size. The result is empty when the file
// cannot be opened, is empty, exceeds kMaxFontFileBytes, or fails to read, and the caller treats
// empty as "skip this face".
std::vector<unsigned char> read_font_file(const char* path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return {};
    }
    const std::streamoff size = in.tellg();
    if (size <= 0 || static_cast<std::uintmax_t>(size) > kMaxFontFileBytes) {
        return {};
    }
    std::vector<unsigned char> data(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(data.data()), size)) {
        return {};
    }
    return data;
}

}  // namespace

bool font_has_glyph(std::span<const unsigned char> data, int index, ImWchar c) {
    // A negative offset means the index is past the faces of a collection, or the data is not a
    // font.
    const int offset = stbtt_GetFontOffsetForIndex(data.data(), index);
    if (offset < 0) {
        return false;
    }
    stbtt_fontinfo info;
    if (stbtt_InitFont(&info, data.data(), offset) == 0) {
        return false;
    }
    // Glyph index 0 is the missing-glyph slot, so zero means the face cannot draw `c`.
    return stbtt_FindGlyphIndex(&info, c) != 0;
}

std::vector<FallbackFont> find_fallback_fonts(std::span<const ImWchar> wanted, std::size_t limit) {
    std::vector<FallbackFont> found;
    // A failed FcInit (no configuration) gives no fonts, the same as empty input or a zero limit.
    if (wanted.empty() || limit == 0 || FcInit() == FcFalse) {
        return found;
    }
    std::unique_ptr<FcCharSet, CharSetFree> chars(FcCharSetCreate());
    for (ImWchar c : wanted) {
        FcCharSetAddChar(chars.get(), c);
    }
    std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, chars.get());
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // Configuration and default substitution fill out the pattern before sorting.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    // Trimmed: each listed font adds characters the ones before it lack.
    std::unique_ptr<FcFontSet, FontSetFree> fonts(FcFontSort(nullptr, pattern.get(), FcTrue, nullptr, &result));
    if (!fonts) {
        return found;
    }
    std::vector<ImWchar> remaining(wanted.begin(), wanted.end());
    for (int i = 0; i < fonts->nfont && !remaining.empty() && found.size() < limit; ++i) {
        FcPattern* font = fonts->fonts[i];
        FcChar8* file = nullptr;
        FcCharSet* covers = nullptr;
        int index = 0;
        FcBool colour = FcFalse;
        FcBool scalable = FcFalse;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetCharSet(font, FC_CHARSET, 0, &covers) != FcResultMatch) {
            continue;
        }
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        FcPatternGetBool(font, FC_COLOR, 0, &colour);
        FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
        // fontconfig's charset is only a quick prefilter; the stb check below decides whether the
        // atlas can really draw the characters.
        if (colour == FcTrue || scalable == FcFalse ||
            std::none_of(remaining.begin(), remaining.end(), [&](ImWchar c) { return FcCharSetHasChar(covers, c); })) {
            continue;
        }
        // The upper bits of FC_INDEX can carry a named-instance number, so the mask keeps only the
        // face number.
        FallbackFont candidate{reinterpret_cast<const char*>(file), index & 0xffff, {}};
        candidate.data = read_font_file(candidate.file.c_str());
        if (candidate.data.empty()) {
            continue;
        }
        const auto drawn = [&](ImWchar c) { return font_has_glyph(candidate.data, candidate.index, c); };
        // remove_if moves the characters this face draws to the end. When none move, the face adds
        // nothing and is skipped; otherwise those characters are erased from `remaining`.
        const auto kept = std::remove_if(remaining.begin(), remaining.end(), drawn);
        if (kept == remaining.end()) {
            continue;
        }
        remaining.erase(kept, remaining.end());
        found.push_back(std::move(candidate));
    }
    return found;
}

}  // namespace corvanite
