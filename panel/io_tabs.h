#pragma once
// The engine panel's "PAD", "File/CD" and "Logs" tabs, and the log dump.

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cdvd/cd_state_snapshot.h"
#include "cdvd/guest_open_file_table.h"
#include "cdvd/memory_card.h"
#include "input/pad_state.h"
#include "panel/gs_tab.h"
#include "runtime/runtime_log.h"
#include "runtime/runtime_paths.h"

struct ImGuiTextFilter;
class PS2Runtime;

namespace EnginePanel {

struct PadButtonName {
    uint16_t bit;
    const char* name;
};
inline constexpr std::array<PadButtonName, 16> padButtonNames{{
    {0x0001, "Select"}, {0x0002, "L3"},     {0x0004, "R3"},       {0x0008, "Start"},
    {0x0010, "Up"},     {0x0020, "Right"},  {0x0040, "Down"},     {0x0080, "Left"},
    {0x0100, "L2"},     {0x0200, "R2"},     {0x0400, "L1"},       {0x0800, "R1"},
    {0x1000, "Triangle"}, {0x2000, "Circle"}, {0x4000, "Cross"}, {0x8000, "Square"},
}};
// The names of the bits that are 0 (pressed: the word is active-low), joined
// by ", "; "none" when no bit is 0.
std::string pressedList(uint16_t buttons);

// The PAD tab from a copy of the pad library's state.
ps2_stubs::PadDebugSnapshot gatherPadView();
void drawPadTab(const ps2_stubs::PadDebugSnapshot& pad);

struct FileCdView {
    RuntimePaths paths;
    FileIoDebugSnapshot files;  // by descriptor
    ps2_stubs::CdDebugSnapshot cd;
    ps2_stubs::McDebugSnapshot card;
};
FileCdView gatherFileCdView(PS2Runtime* runtime);
void drawFileCdTab(const FileCdView& view);

// Appends "<seq>\t<text>" and a line feed unless the text ends with one;
// nothing when the filter is active and the text does not pass it.
void appendLogLine(std::ostream& out, const RuntimeLogEntry& entry, const ImGuiTextFilter& filter);
// The log dump's text: its header with the count of every entry, then the
// entries that pass the filter, oldest first.
void writeLogDumpText(std::ostream& out, const std::vector<RuntimeLogEntry>& entries, const ImGuiTextFilter& filter,
                      const std::string& logFilePath);
// Writes a new runtime_log dump file; on success its path is also put on
// the clipboard.
DumpOutcome writeLogDump(const std::vector<RuntimeLogEntry>& entries, const ImGuiTextFilter& filter);

void drawLogsTab(RuntimeLog& log);

}  // namespace EnginePanel
