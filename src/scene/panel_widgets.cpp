/*
 * Draws the panel widgets with Dear ImGui and, while a log is set, records each widget's label,
 * rectangle and texts for tests. Each interactive widget draws its item, records it from the
 * toolkit's last-item rectangle, then attaches its hover text. That order matters because
 * record_item and hover_text both act on whatever item came last. Sliders pass edited values
 * through settle_slider_value, and the font helpers look fonts up by name on every call, falling
 * back to the current font.
 */
#include "scene/panel_widgets.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>

namespace corvanite::panel {
namespace {

// Not owned. It is set through set_item_log and stays null unless a test sets it; while it is set,
// every widget in this file appends to it.
ItemLog* g_item_log = nullptr;

void record_text(std::string_view text) {
    if (g_item_log != nullptr) {
        g_item_log->texts.emplace_back(text);
    }
}

void record_item(const char* label) {
    if (g_item_log == nullptr) {
        return;
    }
    // Must run straight after the widget, while it is still the toolkit's last item.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    g_item_log->items.push_back(ItemRecord{label, min.x, min.y, max.x, max.y});
    record_text(label);
}

// The hover pop-up wraps at about 35 em so the long help texts stay readable.
constexpr float kHoverWrapEm = 35.0f;

// "%.6g" shows the value with as many digits as it needs (up to six significant ones) and,
// through its precision of 6, makes the toolkit start a logarithmic scale that begins at 0
// at 1e-6.
constexpr const char* kValueFormat = "%.6g";

}  // namespace

float settle_slider_value(const SliderSpec& spec, float value) {
    // A non-finite value settles at the left end of the range.
    if (!std::isfinite(value)) {
        value = spec.min;
    }
    if (spec.step > 0.0f) {
        // In double, so that the grid points are the nearest floats of their decimal values
        // (0.5 + 6 * 0.05 is 0.8f exactly).
        const double steps = std::round((static_cast<double>(value) - spec.min) / spec.step);
        value = static_cast<float>(static_cast<double>(spec.min) + steps * static_cast<double>(spec.step));
    }
    // Clamping comes after snapping because the grid need not end at max: min 0, max 1, step 0.4
    // and value 1 give round(2.5) = 3 steps, which is 1.2, clamped to 1.
    return std::clamp(value, spec.min, spec.max);
}

std::optional<float> slider(const SliderSpec& spec, float value) {
    float edited = value;
    ImGuiSliderFlags flags = ImGuiSliderFlags_AlwaysClamp;
    if (spec.scale == SliderScale::Logarithmic) {
        flags |= ImGuiSliderFlags_Logarithmic;
    }
    const bool changed = ImGui::SliderFloat(spec.label, &edited, spec.min, spec.max,
                                            spec.format != nullptr ? spec.format : kValueFormat, flags);
    record_item(spec.label);
    hover_text(spec.help);
    // Unchanged frames return nothing, so a stored value is rewritten only once the user edits it.
    if (!changed) {
        return std::nullopt;
    }
    return settle_slider_value(spec, edited);
}

void hover_text(const char* text) {
    if (text == nullptr) {
        return;
    }
    record_text(text);
    // The text is already logged at this point even when the item is not hovered, so the log holds
    // every help text.
    if (!ImGui::IsItemHovered()) {
        return;
    }
    ImGui::BeginTooltip();
    // The wrap position scales with the current font size, so the pop-up's width stays the same in
    // em at any font size.
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * kHoverWrapEm);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void strong_label(const char* text, const char* help) {
    ImFont* strong = find_font(kStrongFontName);
    if (strong != nullptr) {
        ImGui::PushFont(strong);
    }
    ImGui::TextUnformatted(text);
    if (strong != nullptr) {
        ImGui::PopFont();
    }
    record_item(text);
    hover_text(help);
}

void small_text(std::string_view text) {
    ImFont* small = find_font(kSmallFontName);
    if (small != nullptr) {
        ImGui::PushFont(small);
    } else {
        // Without the small font, the whole window is scaled down here and set back to 1.0
        // afterwards.
        ImGui::SetWindowFontScale(0.85f);
    }
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    record_text(text);
    if (small != nullptr) {
        ImGui::PopFont();
    } else {
        ImGui::SetWindowFontScale(1.0f);
    }
}

void separator() { ImGui::Separator(); }

void label(std::string_view text) {
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    record_text(text);
}

void wrapped_label(const char* text) {
    // A wrap position of 0 wraps at the right edge of the window's content region.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    record_text(text);
}

bool section(const char* title, const char* help) {
    const bool open = ImGui::CollapsingHeader(title);
    record_item(title);
    hover_text(help);
    return open;
}

bool button(const char* caption, const char* help) {
    const bool clicked = ImGui::Button(caption);
    record_item(caption);
    hover_text(help);
    return clicked;
}

std::optional<bool> checkbox(const char* label, bool value, const char* help) {
    bool edited = value;
    const bool clicked = ImGui::Checkbox(label, &edited);
    record_item(label);
    hover_text(help);
    return clicked ? std::optional<bool>(edited) : std::nullopt;
}

std::optional<std::size_t> combo(const char* label, std::span<const char* const> rows, std::size_t current,
                                 const char* help) {
    // A current index beyond the last row shows the last row.
    current = std::min(current, rows.size() - 1);
    // The toolkit opens the pop-up inside BeginCombo, after which the last item is no longer
    // the combo's frame: note the frame first.
    const ImVec2 frame_min = ImGui::GetCursorScreenPos();
    const ImVec2 frame_max{frame_min.x + ImGui::CalcItemWidth(), frame_min.y + ImGui::GetFrameHeight()};
    if (g_item_log != nullptr) {
        g_item_log->items.push_back(ItemRecord{label, frame_min.x, frame_min.y, frame_max.x, frame_max.y});
        record_text(label);
        // Every row is logged as text even while the combo is closed; rows are logged as items
        // only while the pop-up is open.
        for (const char* row : rows) {
            record_text(row);
        }
    }
    if (!ImGui::BeginCombo(label, rows[current])) {
        // The help text is attached only while the pop-up is closed; once it is open, the last
        // item is a row.
        hover_text(help);
        return std::nullopt;
    }
    std::optional<std::size_t> picked;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool selected = i == current;
        if (ImGui::Selectable(rows[i], selected)) {
            // The last row clicked in this frame wins, and clicking the current row returns it as
            // well.
            picked = i;
        }
        record_item(rows[i]);
        if (selected) {
            ImGui::SetItemDefaultFocus();
        }
    }
    ImGui::EndCombo();
    return picked;
}

void grid(const char* id, std::span<const GridRow> rows) {
    // When the toolkit does not show the table, nothing is drawn or logged.
    if (!ImGui::BeginTable(id, 2, ImGuiTableFlags_RowBg)) {
        return;
    }
    ImFont* mono = find_font(kMonospaceFontName);
    for (const GridRow& row : rows) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(row.label);
        // Both cells are logged together, label first, then value.
        record_text(row.label);
        record_text(row.value);
        ImGui::TableNextColumn();
        if (mono != nullptr) {
            ImGui::PushFont(mono);
        }
        ImGui::TextUnformatted(row.value.data(), row.value.data() + row.value.size());
        if (mono != nullptr) {
            ImGui::PopFont();
        }
    }
    ImGui::EndTable();
}

ImFont* find_font(std::string_view name) {
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    for (ImFont* font : atlas->Fonts) {
        // Fonts without a config are skipped; the first font whose config name matches exactly is
        // returned.
        if (font->ConfigData != nullptr && std::string_view(font->ConfigData->Name) == name) {
            return font;
        }
    }
    return nullptr;
}

const ItemRecord* ItemLog::find(std::string_view label) const {
    const auto it = std::ranges::find(items, label, &ItemRecord::label);
    // Returns the first record with the label; the pointer holds only until items next changes.
    return it == items.end() ? nullptr : &*it;
}

// Pass null to stop logging; the log must stay alive for as long as it is set.
void set_item_log(ItemLog* log) { g_item_log = log; }

}  // namespace corvanite::panel
