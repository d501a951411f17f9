#pragma once
// The conventions every tab of the engine panel follows: headings, dim notes,
// the failure colour, the table flags, printf-style cells and the lookup of
// a name in a table.

#include <imgui.h>

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>

namespace EnginePanel {

inline const ImVec4 kFailureColour{1.0f, 0.35f, 0.35f, 1.0f};
inline constexpr ImGuiTableFlags kTableFlags =
    ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders;
// A table given a height scrolls vertically inside it.
inline constexpr ImGuiTableFlags kScrollingTableFlags = kTableFlags | ImGuiTableFlags_ScrollY;

// A separator with a text.
void heading(const char* text);
// A line in the disabled (dim) text colour.
void note(const char* format, ...) IM_FMTARGS(1);
// A line in the failure colour.
void failure(const char* format, ...) IM_FMTARGS(1);

// Begins a table with the given column names as its header row; height 0
// grows with the rows, any other scrolls inside it. False: draw nothing, and
// call no endTable.
bool beginTable(const char* id, std::span<const char* const> columns, float height = 0.0f,
                ImGuiTableFlags extraFlags = 0);
inline void endTable() { ImGui::EndTable(); }
// The next cell of the current row, formatted.
void cell(const char* format, ...) IM_FMTARGS(1);
// The next cell holding a text as it is.
void cellText(const std::string& text);

// The name at index, or "?" beyond the table.
inline const char* nameAt(std::span<const char* const> names, std::size_t index) {
    return index < names.size() ? names[index] : "?";
}

// The text, or "<empty>" for an empty one.
inline std::string orEmpty(const std::string& text) { return text.empty() ? std::string("<empty>") : text; }

// A printf-style format into a std::string.
std::string formatText(const char* format, ...) IM_FMTARGS(1);

}  // namespace EnginePanel
