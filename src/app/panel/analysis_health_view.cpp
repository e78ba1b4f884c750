/*
 * Draws an analysis health snapshot as monospaced ImGui text. It shows the age of the last
 * publish, then a three-column table of rates and totals for publishing, overruns, backlog,
 * skipped samples and emitted frames (labelled clones), then a four-column table of per-node
 * timings. Each cell goes through mono_text with FrameText formatting, so the fixed widths line
 * the columns up.
 */
#include "app/panel/analysis_health_view.hpp"

#include <imgui.h>

#include <string_view>

#include "app/panel/health_format.hpp"
#include "app/panel/panel_text.hpp"
#include "core/frame_text.hpp"

namespace corvanite::app {

namespace {

constexpr ImGuiTableFlags kGridFlags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit;

// Starts a row and fills one column per text, so each call here passes exactly as many texts as
// its table has columns.
void cells(const GuiFonts& fonts, std::initializer_list<std::string_view> texts) {
    ImGui::TableNextRow();
    for (const std::string_view text : texts) {
        ImGui::TableNextColumn();
        mono_text(fonts, text);
    }
}

void label_row(const GuiFonts& fonts, const char* name, std::string_view rate, std::string_view total) {
    cells(fonts, {name, rate, total});
}

void counters_grid(const AnalysisHealthSnapshot& h, const GuiFonts& fonts) {
    // ImGui expects EndTable only after BeginTable returned true, hence the early return with
    // nothing drawn.
    if (!ImGui::BeginTable("analysis_health_counters", 3, kGridFlags)) {
        return;
    }
    cells(fonts, {"metric", FrameText("{:>9}", "rate"), FrameText("{:>7}", "total")});
    label_row(fonts, "publish", FrameText("{:>7.0f}/s", h.publish_rate),
              FrameText("{:>7}", format_count(h.published_frames)));
    label_row(fonts, "overrun", FrameText("{:>7}/s", format_rate(h.overrun_rate)),
              FrameText("{:>7}", format_count(h.overrun_samples)));
    label_row(fonts, "backlog", FrameText("{:>7}/s", format_rate(h.backlog_rate)),
              FrameText("{:>7}", format_count(h.backlog_samples)));
    label_row(fonts, "skipped", FrameText("{:>7}/s", format_rate(h.skipped_rate)),
              FrameText("{:>7}", format_count(h.skipped_samples)));
    label_row(fonts, "clones", FrameText("{:>7.1f}/s", h.emitted_rate),
              FrameText("{:>7}", format_count(h.frames_emitted)));
    ImGui::EndTable();
}

void nodes_grid(const AnalysisHealthSnapshot& h, const GuiFonts& fonts) {
    mono_text(fonts, "nodes");
    // An empty stage list shows -- instead of an empty table.
    if (h.stage_rates.empty()) {
        mono_text(fonts, "--");
        return;
    }
    // Four padded columns are wider than the panel's default width: the grid scrolls
    // sideways on its own instead of cutting off the last columns.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row = ImGui::GetTextLineHeight() + 2.0f * style.CellPadding.y;
    // The height covers one row per stage plus the header, then room for the horizontal scrollbar.
    // For example, 3 stages, 13 px text and 2 px vertical padding give 17 × 4 + 14 (ScrollbarSize)
    // + 2 = 84 px.
    const float height = row * static_cast<float>(h.stage_rates.size() + 1) + style.ScrollbarSize + 2.0f;
    if (!ImGui::BeginTable("analysis_health_nodes", 4, kGridFlags | ImGuiTableFlags_ScrollX, ImVec2(0.0f, height))) {
        return;
    }
    cells(fonts, {"node", FrameText("{:>10}", "avg"), FrameText("{:>10}", "max(s)"), FrameText("{:>7}", "c/s")});
    for (const StageRateRow& row : h.stage_rates) {
        cells(fonts, {row.stage, FrameText("{:>7.2f} ms", row.mean_ms), FrameText("{:>7.2f} ms", row.max_ms),
                      FrameText("{:>7.1f}", row.runs_per_second)});
    }
    ImGui::EndTable();
}

}  // namespace

void analysis_health_view(const AnalysisHealthSnapshot& health, const GuiFonts& fonts) {
    mono_text(fonts, FrameText("{:<9} {:>6}", "age", format_duration(health.last_publish_age)));
    counters_grid(health, fonts);
    ImGui::Separator();
    nodes_grid(health, fonts);
}

}  // namespace corvanite::app
