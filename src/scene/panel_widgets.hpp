#pragma once
// The widgets the scenes' settings panels are made of, drawn with Dear ImGui into the current
// window. A widget never writes the model: it returns the new value when the user changed it,
// and the panel stores that value.
//
// Sliders are horizontal, bound to one f32, with the label beside them and the help text as
// hover text. They always clamp (dragging, a typed number, a stored value outside the range).
// A logarithmic slider whose range starts at 0 has exactly 0 at its left end and begins its
// logarithmic scale at 1e-6. Collapsing sections start closed; the toolkit keeps their open
// state keyed by title within the current ID scope.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/frame_text.hpp"
#include "scene/panel_fonts.hpp"
#include "settings/control_fields.hpp"

struct ImFont;

namespace corvanite::panel {

enum class SliderScale : unsigned char { Linear, Logarithmic };
// Short names for the tables of slider rows.
inline constexpr SliderScale kLinear = SliderScale::Linear;
inline constexpr SliderScale kLog = SliderScale::Logarithmic;

struct SliderSpec {
    const char* label = "";
    float min = 0.0f;
    float max = 1.0f;
    SliderScale scale = SliderScale::Linear;
    float step = 0.0f;            // > 0: values snap to min + k * step
    const char* help = nullptr;   // hover text
    const char* format = nullptr;  // printf format of the value; null: as many digits as it needs
};

// A slider row of a panel table: label, field, scale and help text; the range comes from the
// record's field table, so the sliders and the stored ranges cannot drift apart.
template <typename Record>
struct FieldSlider {
    const char* label;
    float Record::*field;
    SliderScale scale = SliderScale::Linear;
    const char* help = nullptr;
    float step = 0.0f;
    const char* format = nullptr;
};

// The value the slider stores for a new raw value: on the step grid (when it has one) and in range.
float settle_slider_value(const SliderSpec& spec, float value);

// Draws the slider showing `value`; returns the settled new value when the user changed it.
std::optional<float> slider(const SliderSpec& spec, float value);

// The slider description of a table row, its range from `fields` (the field whose member it is).
template <typename Record>
SliderSpec spec_of(const FieldSlider<Record>& row, std::span<const controls::Field<Record>> fields) {
    SliderSpec spec{row.label, 0.0f, 1.0f, row.scale, row.step, row.help, row.format};
    if (const auto* field = controls::find_number_field(fields, row.field)) {
        spec.min = field->min;
        spec.max = field->max;
    }
    return spec;
}

// Draws each row of `rows` against `record` and stores what the user changed.
template <typename Record>
void field_sliders(std::span<const FieldSlider<Record>> rows, std::span<const controls::Field<Record>> fields,
                   Record& record) {
    for (const auto& row : rows) {
        if (auto changed = slider(spec_of(row, fields), record.*row.field)) {
            record.*row.field = *changed;
        }
    }
}

// The last item's hover text (wrapped), shown while it is hovered; nothing for null.
void hover_text(const char* text);
// Bold text (the strong font when the renderer loaded it), with an optional hover text.
void strong_label(const char* text, const char* help = nullptr);
// Text in the small font (the current font scaled down when there is none).
void small_text(std::string_view text);
void separator();
// Plain text, and text wrapped at the window's edge.
void label(std::string_view text);
void wrapped_label(const char* text);
// A collapsing section header that starts closed; true while open.
bool section(const char* title, const char* help = nullptr);
bool button(const char* caption, const char* help = nullptr);
// Returns the new state when clicked.
std::optional<bool> checkbox(const char* label, bool value, const char* help = nullptr);
// A combo box showing rows[current] while closed; returns the picked row.
std::optional<std::size_t> combo(const char* label, std::span<const char* const> rows, std::size_t current,
                                 const char* help = nullptr);

// A striped two-column grid of label and monospace value rows; the values are formatted in
// every frame, into the rows themselves.
struct GridRow {
    const char* label;
    FrameText<> value;
};
void grid(const char* id, std::span<const GridRow> rows);

// The font added under `name` (scene/panel_fonts.hpp); null when the renderer did not add it,
// and the widgets then fall back to the current font.
ImFont* find_font(std::string_view name);

// Test seam: while set, every widget records its label and rectangle after it is drawn, and
// every text it shows or holds as hover text, so tests can drive the panel with the mouse and
// check its texts. Null (the default) records nothing.
struct ItemRecord {
    std::string label;
    float min_x, min_y, max_x, max_y;
};
struct ItemLog {
    std::vector<ItemRecord> items;
    std::vector<std::string> texts;
    const ItemRecord* find(std::string_view label) const;
};
void set_item_log(ItemLog* log);

}  // namespace corvanite::panel
