/*
 * Thin wrappers over Dear ImGui that give the panel's tabs one look. The table helpers work in
 * sequence: beginTable, then a new row from the caller, then one cell call per column, each of
 * which moves to the next column before it draws.
 */
#include "panel/panel_widgets.h"

#include <cstdarg>

namespace EnginePanel {

void heading(const char* text) {
    ImGui::Separator();
    ImGui::TextUnformatted(text);
}

void note(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    ImGui::TextDisabledV(format, arguments);
    va_end(arguments);
}

void failure(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    ImGui::TextColoredV(kFailureColour, format, arguments);
    va_end(arguments);
}

bool beginTable(const char* id, std::span<const char* const> columns, float height, ImGuiTableFlags extraFlags) {
    ImGuiTableFlags flags = (height > 0.0f ? kScrollingTableFlags : kTableFlags) | extraFlags;
    if (!ImGui::BeginTable(id, int(columns.size()), flags, ImVec2(0.0f, height))) return false;
    // Keeps the header row in view while the body scrolls; it has to be set before any row is
    // begun.
    if (height > 0.0f) ImGui::TableSetupScrollFreeze(0, 1);
    for (const char* column : columns) ImGui::TableSetupColumn(column);
    ImGui::TableHeadersRow();
    return true;
}

void cell(const char* format, ...) {
    ImGui::TableNextColumn();
    va_list arguments;
    va_start(arguments, format);
    ImGui::TextV(format, arguments);
    va_end(arguments);
}

void cellText(const std::string& text) {
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

std::string formatText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // Formatting takes two passes, one to measure and one to write, and the first uses up its
    // argument list, hence the copy. "%d" with 42 measures 2, and the second pass writes "42" plus
    // the terminator. A failed or empty measurement gives an empty string.
    va_list measure;
    va_copy(measure, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? std::size_t(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    return text;
}

}  // namespace EnginePanel
