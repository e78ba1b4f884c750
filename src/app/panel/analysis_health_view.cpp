#include "app/panel/analysis_health_view.hpp"

#include <imgui.h>

#include <string>

#include <fmt/format.h>

#include "app/panel/health_format.hpp"
#include "app/panel/panel_text.hpp"

namespace corvanite::app {

namespace {

constexpr ImGuiTableFlags kGridFlags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit;

void cells(const GuiFonts& fonts, std::initializer_list<std::string> texts) {
    ImGui::TableNextRow();
    for (const std::string& text : texts) {
        ImGui::TableNextColumn();
        mono_text(fonts, text);
    }
}

void label_row(const GuiFonts& fonts, const char* name, std::string rate, std::string total) {
    cells(fonts, {std::string(name), std::move(rate), std::move(total)});
}

void counters_grid(const AnalysisHealthSnapshot& h, const GuiFonts& fonts) {
    if (!ImGui::BeginTable("analysis_health_counters", 3, kGridFlags)) {
        return;
    }
    cells(fonts, {"metric", fmt::format("{:>9}", "rate"), fmt::format("{:>7}", "total")});
    label_row(fonts, "publish", fmt::format("{:>7.0f}/s", h.publish_rate),
              fmt::format("{:>7}", format_count(h.published_frames)));
    label_row(fonts, "overrun", fmt::format("{:>7}/s", format_rate(h.overrun_rate)),
              fmt::format("{:>7}", format_count(h.overrun_samples)));
    label_row(fonts, "backlog", fmt::format("{:>7}/s", format_rate(h.backlog_rate)),
              fmt::format("{:>7}", format_count(h.backlog_samples)));
    label_row(fonts, "skipped", fmt::format("{:>7}/s", format_rate(h.skipped_rate)),
              fmt::format("{:>7}", format_count(h.skipped_samples)));
    label_row(fonts, "clones", fmt::format("{:>7.1f}/s", h.emitted_rate),
              fmt::format("{:>7}", format_count(h.frames_emitted)));
    ImGui::EndTable();
}

void nodes_grid(const AnalysisHealthSnapshot& h, const GuiFonts& fonts) {
    mono_text(fonts, "nodes");
    if (h.stage_rates.empty()) {
        mono_text(fonts, "--");
        return;
    }
    // Four padded columns are wider than the panel's default width: the grid scrolls
    // sideways on its own instead of cutting off the last columns.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row = ImGui::GetTextLineHeight() + 2.0f * style.CellPadding.y;
    const float height = row * static_cast<float>(h.stage_rates.size() + 1) + style.ScrollbarSize + 2.0f;
    if (!ImGui::BeginTable("analysis_health_nodes", 4, kGridFlags | ImGuiTableFlags_ScrollX, ImVec2(0.0f, height))) {
        return;
    }
    cells(fonts, {"node", fmt::format("{:>10}", "avg"), fmt::format("{:>10}", "max(s)"), fmt::format("{:>7}", "c/s")});
    for (const StageRateRow& row : h.stage_rates) {
        cells(fonts, {row.stage, fmt::format("{:>7.2f} ms", row.mean_ms), fmt::format("{:>7.2f} ms", row.max_ms),
                      fmt::format("{:>7.1f}", row.runs_per_second)});
    }
    ImGui::EndTable();
}

}  // namespace

void analysis_health_view(const AnalysisHealthSnapshot& health, const GuiFonts& fonts) {
    mono_text(fonts, fmt::format("{:<9} {:>6}", "age", format_duration(health.last_publish_age)));
    counters_grid(health, fonts);
    ImGui::Separator();
    nodes_grid(health, fonts);
}

}  // namespace corvanite::app
