#pragma once
// The engine panel's "GS" tab: the GS privileged registers, the drawing
// state with both drawing contexts, the front end's ring of the last 512 GS
// events with its filters, and the GS text dump.

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "gs/front_end_history.h"
#include "panel/engine_panel.h"

class GSFrontEnd;
class PS2Runtime;

namespace EnginePanel {

inline constexpr std::array<const char*, 5> gsHistoryKindNames{"GIF", "REG", "DRAW", "XFER", "PRESENT"};
inline constexpr std::array<const char*, 7> gsPrimitiveNames{"POINT", "LINE", "LINE_STRIP", "TRI",
                                                             "TRI_STRIP", "TRI_FAN", "SPRITE"};
inline constexpr std::array<const char*, 4> gifModeNames{"PACKED", "REGLIST", "IMAGE", "DISABLED"};
inline constexpr std::array<const char*, 11> gsPrivilegedNames{"PMODE", "SMODE2", "DISPFB1", "DISPLAY1",
                                                               "DISPFB2", "DISPLAY2", "BGCOLOR", "CSR",
                                                               "IMR", "BUSDIR", "SIGLBLID"};

// The name of an A+D register address; "?" for one without a name here.
const char* gsRegisterName(uint8_t address);

// What the tab shows, copied this frame.
struct GsTabView {
    std::array<uint64_t, gsPrivilegedNames.size()> privileged{};  // in gsPrivilegedNames' order
    GSDrawStateSnapshot drawState;
    std::vector<GSHistoryEntry> history;  // oldest first
    bool paused = false;
};

struct GsHistoryFilters {
    bool currentFrameOnly = false;
    bool drawsOnly = false;
};

// The frame of the newest entry, 0 for an empty history.
uint32_t latestFrame(const std::vector<GSHistoryEntry>& history);
bool gsHistoryShown(const GSHistoryEntry& entry, const GsHistoryFilters& filters, uint32_t latest);

GsTabView gatherGsTabView(PS2Runtime* runtime);

// One context as a collapsible tree node.
void formatGsContext(const char* label, const GSContextRegisters& context);
// One context's block of the dump.
void writeGsContext(std::ostream& out, const char* label, const GSContextRegisters& context);
// The whole dump's text, as written to path.
void writeGsDumpText(std::ostream& out, const std::string& path, const GsTabView& view,
                     const GsHistoryFilters& filters);

// Writes a new gs_history dump file for the view; on success its path is
// also put on the clipboard.
DumpOutcome writeGsDump(const GsTabView& view, const GsHistoryFilters& filters);

// The tab from a copy; the front end (may be null) takes the clear and pause actions.
void drawGsTabFrom(GsTabView& view, GSFrontEnd* frontEnd);
void drawGsTab(PS2Runtime* runtime);

}  // namespace EnginePanel
