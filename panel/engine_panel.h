#pragma once
// The engine panel: the "Runtime Debugger" window (F12), drawn with Dear
// ImGui over the game's picture by the main thread. Every tab shows fresh
// copies of what the subsystems publish (snapshots taken under their owners'
// locks); nothing here writes the machine's state except through the few
// actions the tabs offer (log and GS history controls).

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

class PS2Runtime;

namespace media {
class Window;
}

// The panel's state, owned by the entry point and passed as the user data
// of the panel callbacks.
struct EnginePanelState {
    bool imguiStarted = false;
    bool open = true;
    bool showRegisters = true;           // the CPU tab shows registers and COP0
    uint32_t memoryAddress = 0x100000;   // first address of the Memory tab
    uint32_t memoryBytes = 0x100;        // bytes shown by the Memory tab
    media::Window* window = nullptr;     // the game window the panel draws on
};

namespace EnginePanel {

// Starts the panel's drawing layer on the window once.
void startImGui(EnginePanelState& state);
// Stops it when it was started.
void stopImGui(EnginePanelState& state);
// Draws the panel for one frame (F12 opens and closes it) and updates open.
void draw(EnginePanelState& state, PS2Runtime* runtime);

// The window with its menu bar and tab bar, inside an ImGui frame that the
// caller began; the runtime may be null (every tab then shows empty copies).
void drawWindow(EnginePanelState& state, PS2Runtime* runtime);

// The absolute path of a new dump file "<name>_frame_%08X_%04u.txt" in
// ps2_debug_dumps/ of the current folder, which is made when missing
// (throws std::filesystem::filesystem_error when it cannot be). Every call
// takes a number above every dump file already in the folder and above the
// process's last one (1 in an empty folder), and creates the file empty, so
// no dump of this or an earlier run is written over.
std::string openDumpFile(const std::string& name, uint32_t frame);

struct DumpOutcome {
    std::string path;   // the file written; empty on failure
    std::string error;  // why it failed; empty on success
};
// Writes a new dump file of openDumpFile (name, frame) with the text that
// `write` puts out (given the file's path), whole or not at all: a file that cannot be opened gives
// openFailure, a write that fails (a full disk) "failed to write the dump
// (<reason>)" and the cut file is removed, and a folder that cannot be made
// gives the error's text. A failure is also named on standard output
// ("[vek] panel: <path> not written (<reason>)"); the path of a dump
// written whole goes on the clipboard.
DumpOutcome writeDumpFile(const std::string& name, uint32_t frame, const std::function<void(std::ostream&, const std::string&)>& write,
                          const char* openFailure);

}  // namespace EnginePanel
