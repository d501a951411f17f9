/*
 * Draws three tabs of the engine panel in immediate mode and writes the runtime log out as text.
 * The pad and file tabs are split in two: a gather function copies the state into a view, and the
 * draw function takes its data from that view. The log tab takes its own snapshot, filters it into
 * a list of row pointers, and uses that list for the clipboard and the table, while the dump gets
 * the whole snapshot and filters it separately. The log tab's switches, filter and last dump
 * result are file-level variables, because the tab is drawn anew each frame and locals would not
 * survive.
 */
#include "panel/io_tabs.h"

#include <imgui.h>

#include <algorithm>
#include <sstream>

#include "panel/engine_panel.h"
#include "panel/panel_widgets.h"
#include "runtime/ps2_runtime.h"

namespace EnginePanel {
namespace {

using u64 = unsigned long long;

// The Logs tab's switches, filter and last dump, for the life of the process.
bool autoScroll = true;
bool wrapLines = false;
bool latestFirst = false;
ImGuiTextFilter logFilter;
// Both strings are overwritten by each dump, so a notice from an earlier attempt does not linger
// beside the new one.
std::string lastLogDumpPath;
std::string lastLogDumpError;

// Shared by the table and the text output, so both agree on what matches. An inactive filter lets
// everything through; a filter of "-abc" drops the entries that contain abc. The end pointer gives
// the filter the length of the text, so it need not look for a terminator.
bool passes(const ImGuiTextFilter& filter, const std::string& text) {
    return !filter.IsActive() || filter.PassFilter(text.data(), text.data() + text.size());
}

void drawPathLine(const char* label, const std::string& path) {
    ImGui::Text("%s: %s", label, orEmpty(path).c_str());
}

void drawCd(const ps2_stubs::CdDebugSnapshot& cd) {
    heading("CDVD / sceCd state");
    ImGui::Text("initialized=%u lastError=%d mode=0x%08X streamingLbn=0x%08X endLbn=0x%08X nextPseudoLbn=0x%08X",
                unsigned(cd.initialized), cd.lastError, cd.mode, cd.streamingLbn, cd.endLbn, cd.nextPseudoLbn);
    ImGui::Text("imageValid=%u imageSize=%llu leafIndexBuilt=%u leafIndex=%zu looseIndex=%zu registeredFiles=%zu",
                unsigned(cd.imageValid), u64(cd.imageSize), unsigned(cd.leafIndexBuilt), cd.leafIndexEntries,
                cd.looseIndexEntries, cd.files.size());
    drawPathLine("CD resolved root", cd.resolvedRoot);
    drawPathLine("CD image path", cd.imagePath);
    drawPathLine("CD image size path", cd.imageSizePath);
    drawPathLine("CD leaf index root", cd.leafIndexRoot);
    static constexpr const char* columns[] = {"Key", "Base LBN", "End LBN", "Sectors", "Bytes", "Host path"};
    if (!beginTable("cd_files", columns, 180.0f)) return;
    ImGuiListClipper clipper;
    // Only the rows scrolled into view are formatted, which keeps a long file list cheap. The
    // clipper places the others by assuming that all rows have the same height, so cells here must
    // not wrap.
    clipper.Begin(int(cd.files.size()));
    while (clipper.Step()) {
        for (int index = clipper.DisplayStart; index < clipper.DisplayEnd; ++index) {
            const ps2_stubs::CdDebugFile& file = cd.files[std::size_t(index)];
            ImGui::TableNextRow();
            cellText(file.key);
            cell("0x%08X", file.baseLbn);
            // The end is exclusive, one past the last sector: a base of 0x100 with 16 sectors
            // shows 0x00000110.
            cell("0x%08X", file.baseLbn + file.sectors);
            cell("%u", file.sectors);
            cell("%u", file.bytes);
            cellText(orEmpty(file.hostPath));
        }
    }
    endTable();
}

void drawCard(const ps2_stubs::McDebugSnapshot& card) {
    heading("Memory card state");
    ImGui::Text("lastCmd=0x%X lastResult=%d nextFd=%d cvCursor=%d openFiles=%zu", unsigned(card.lastCommand),
                card.lastResult, card.nextDescriptor, card.saveMenuSelection, card.openFiles.size());
    static constexpr const char* portColumns[] = {"Port", "Formatted", "Current dir", "Host root"};
    if (beginTable("mc_ports", portColumns)) {
        for (const ps2_stubs::McPortSnapshot& port : card.ports) {
            ImGui::TableNextRow();
            cell("%d", port.port);
            cell("%u", unsigned(port.formatted));
            cellText(port.currentDirectory);
            cellText(orEmpty(port.cardFolder.string()));
        }
        endTable();
    }
    static constexpr const char* fileColumns[] = {"FD", "Port", "Host path"};
    // This table is the last thing drawn here, so returning early loses nothing else; anything
    // added after it would be skipped too.
    if (!beginTable("mc_open_files", fileColumns, 120.0f)) return;
    for (const ps2_stubs::McOpenFileSnapshot& file : card.openFiles) {
        ImGui::TableNextRow();
        cell("%d", file.descriptor);
        cell("%d", file.port);
        cellText(orEmpty(file.hostPath.string()));
    }
    endTable();
}

// Adds one row to the table that drawLogsTab has open. Neither branch uses the log text as a
// format string, so a percent sign in an entry is shown as it is.
void drawLogRow(const RuntimeLogEntry& entry) {
    ImGui::TableNextRow();
    cell("%llu", u64(entry.sequence));
    ImGui::TableNextColumn();
    if (wrapLines) {
        ImGui::TextWrapped("%s", entry.text.c_str());
    } else {
        ImGui::TextUnformatted(entry.text.data(), entry.text.data() + entry.text.size());
    }
}

}  // namespace

// Walks the name table in order and skips each bit that is set. For example, 0xFFF6 has bits 0 and
// 3 clear and gives "Select, Start", 0xFFFF gives "none", and 0x0000 lists all sixteen names.
std::string pressedList(uint16_t buttons) {
    std::string text;
    for (const PadButtonName& button : padButtonNames) {
        if ((buttons & button.bit) != 0) continue;
        if (!text.empty()) text += ", ";
        text += button.name;
    }
    return text.empty() ? std::string("none") : text;
}

ps2_stubs::PadDebugSnapshot gatherPadView() {
    ps2_stubs::PadDebugSnapshot snapshot;
    return ps2_stubs::padDebugSnapshot(snapshot);
}

void drawPadTab(const ps2_stubs::PadDebugSnapshot& pad) {
    // Sticks are kept in frame order: right X, right Y, left X, left Y.
    heading("PAD global state");
    ImGui::Text("override=%u readLogCount=%d", unsigned(pad.overrideOn), pad.readLogCount);
    ImGui::SameLine();
    ImGui::Text("override buttons=0x%04X lx=%u ly=%u rx=%u ry=%u", unsigned(pad.overrideButtons),
                unsigned(pad.overrideSticks[2]), unsigned(pad.overrideSticks[3]), unsigned(pad.overrideSticks[0]),
                unsigned(pad.overrideSticks[1]));
    ImGui::Text("override pressed: %s", pressedList(pad.overrideButtons).c_str());
    static constexpr const char* columns[] = {"Port",     "Slot",   "Open",        "Mode",    "Pressure",
                                              "Req",      "DMA",    "Read#",       "ReadAddr", "Source",
                                              "Buttons raw", "Pressed", "LX/LY",   "RX/RY",   "Mask"};
    if (beginTable("pad_ports", columns)) {
        for (std::size_t port = 0; port < pad.ports.size(); ++port) {
            const ps2_stubs::PadPortImage& image = pad.ports[port];
            ImGui::TableNextRow();
            cell("%zu", port);
            // The snapshot is indexed by port alone, so the slot is a constant 0.
            cell("%zu", std::size_t(0));
            cell("%u", unsigned(image.open));
            cellText(image.analog ? "analog" : "digital");
            cell("%u", unsigned(image.pressMode));
            cell("0x%08X", uint32_t(image.requestState));
            cell("0x%08X", image.dmaAddress);
            cell("%u", image.readCount);
            cell("0x%08X", image.lastReadAddress);
            // The override flag is tested first and wins when both are set; "fallback" means that
            // neither flag is set.
            cellText(image.overrideAtLastRead ? "override" : image.backendAtLastRead ? "backend" : "fallback");
            cell("0x%04X", unsigned(image.lastButtons));
            cellText(pressedList(image.lastButtons));
            cell("%u/%u", unsigned(image.lastSticks[2]), unsigned(image.lastSticks[3]));
            cell("%u/%u", unsigned(image.lastSticks[0]), unsigned(image.lastSticks[1]));
            cell("0x%04X", unsigned(image.buttonMask));
        }
        endTable();
    }
    heading("Last scePadRead bytes");
    for (std::size_t port = 0; port < pad.ports.size(); ++port) {
        const ps2_stubs::PadPortImage& image = pad.ports[port];
        ImGui::Text("port=%zu slot=%zu ok=%u data:", port, std::size_t(0), unsigned(image.readOnce));
        ImGui::SameLine();
        // Three characters for each byte and one terminator: room for a frame of 32 bytes, so a
        // longer frame needs a larger buffer.
        char bytes[32 * 3 + 1];
        // Each write puts two hex digits, a space and a terminator, and the next one starts on
        // that terminator. The bytes 5A FF become "5A " at offset 0 and "FF " at offset 3, with
        // the terminator left at offset 6.
        for (std::size_t i = 0; i < image.lastFrame.size(); ++i) std::snprintf(bytes + i * 3, 4, "%02X ", image.lastFrame[i]);
        ImGui::TextUnformatted(bytes);
    }
    heading("PS2 active-low button layout");
    ImGui::TextUnformatted("byte[2:3] raw is active-low: 0 means pressed, 1 means released.");
    ImGui::TextUnformatted("bits: Select,L3,R3,Start,Up,Right,Down,Left,L2,R2,L1,R1,Triangle,Circle,Cross,Square");
}

FileCdView gatherFileCdView(PS2Runtime* runtime) {
    FileCdView view;
    view.paths = RuntimePaths::get();
    // Without a runtime or its file table the descriptor list stays empty; the paths, disc and
    // card state do not depend on the runtime and are filled in anyway.
    if (runtime != nullptr && runtime->openFiles != nullptr) view.files = runtime->openFiles->snapshot();
    std::sort(view.files.begin(), view.files.end(),
              [](const auto& a, const auto& b) { return a.descriptor < b.descriptor; });
    view.cd = ps2_stubs::cdDebugSnapshot();
    view.card = ps2_stubs::mcDebugSnapshot();
    return view;
}

void drawFileCdTab(const FileCdView& view) {
    heading("Runtime IO paths");
    const RuntimePaths& paths = view.paths;
    drawPathLine("ELF", paths.elfPath.string());
    drawPathLine("ELF dir", paths.baseFolder.string());
    drawPathLine("Host root", paths.hostRoot.string());
    drawPathLine("CD root", paths.discFilesRoot.string());
    drawPathLine("CD image", paths.discImagePath.string());
    drawPathLine("MC root", paths.memoryCardRoot.string());

    heading("FileIO descriptors");
    ImGui::Text("Open VFS descriptors: %zu", view.files.size());
    static constexpr const char* fileColumns[] = {"FD", "Device", "Path"};
    if (beginTable("fileio_fds", fileColumns, 90.0f)) {
        for (const FileIoDebugRow& row : view.files) {
            ImGui::TableNextRow();
            cell("%d", row.descriptor);
            // The guest path names its device; the host path is the file the
            // descriptor reads and writes.
            cellText(row.guestPath);
            cellText(orEmpty(row.hostPath));
        }
        endTable();
    }
    drawCd(view.cd);
    drawCard(view.card);
}

void appendLogLine(std::ostream& out, const RuntimeLogEntry& entry, const ImGuiTextFilter& filter) {
    if (!passes(filter, entry.text)) return;
    out << entry.sequence << '\t' << entry.text;
    // The test for an empty text must come first, since back() needs at least one character.
    if (entry.text.empty() || entry.text.back() != '\n') out << '\n';
}

// The count in the header is taken before filtering, so it can exceed the number of lines that
// follow. The filter is applied entry by entry in appendLogLine, whose tab-separated lines match
// the "seq" and "text" heading.
void writeLogDumpText(std::ostream& out, const std::vector<RuntimeLogEntry>& entries, const ImGuiTextFilter& filter,
                      const std::string& logFilePath) {
    out << "PS2 runtime log dump\n";
    out << "entries=" << entries.size() << '\n';
    out << "filter=" << (filter.IsActive() ? filter.InputBuf : "<none>") << '\n';
    out << "ps2_log_txt=" << logFilePath << '\n';
    out << '\n';
    out << "seq\ttext\n";
    for (const RuntimeLogEntry& entry : entries) appendLogLine(out, entry, filter);
}

DumpOutcome writeLogDump(const std::vector<RuntimeLogEntry>& entries, const ImGuiTextFilter& filter) {
    return writeDumpFile(
        "runtime_log", 0,
        [&](std::ostream& out, const std::string&) {
            writeLogDumpText(out, entries, filter, RuntimeLog::callTraceFilePath());
        },
        "failed to open dump path");
}

void drawLogsTab(RuntimeLog& log) {
    bool paused = log.isPaused();
    std::vector<RuntimeLogEntry> entries = log.snapshot();
    heading("Runtime log ring buffer");
    ImGui::Text("Entries: %zu / %zu%s", entries.size(), RuntimeLog::kCapacity, paused ? " (paused)" : "");
    note("Captures RUNTIME_LOG(...) calls. Direct std::cerr/std::cout writes are still console-only unless routed "
         "through RUNTIME_LOG.");
    note("Aggressive call trace file: %s", RuntimeLog::callTraceFilePath().c_str());
    if (ImGui::Button("Clear logs")) {
        log.clear();
        // The local copy is emptied as well, so the rows, the clipboard and the dump of this same
        // frame already see a cleared log.
        entries.clear();
    }
    ImGui::SameLine();
    // The checkbox changes only the local flag; the log is told just when the user toggles it.
    if (ImGui::Checkbox("Pause capture", &paused)) log.setPaused(paused);
    ImGui::SameLine();
    ImGui::Checkbox("Auto-scroll", &autoScroll);
    ImGui::SameLine();
    ImGui::Checkbox("Wrap", &wrapLines);
    ImGui::SameLine();
    ImGui::Checkbox("Latest first", &latestFirst);
    // Drawn before the rows are collected, so an edit to the filter takes effect in the same
    // frame.
    logFilter.Draw("Filter", 260.0f);

    // The rows point into entries, so entries must not be changed from here to the end of the
    // function.
    std::vector<const RuntimeLogEntry*> rows;
    rows.reserve(entries.size());
    for (const RuntimeLogEntry& entry : entries) {
        if (passes(logFilter, entry.text)) rows.push_back(&entry);
    }
    // Only the pointers are reversed. "Copy visible" therefore follows the order on screen, while
    // the dump, which is given entries, keeps the snapshot's order.
    if (latestFirst) std::reverse(rows.begin(), rows.end());

    ImGui::SameLine();
    if (ImGui::Button("Copy visible")) {
        std::ostringstream text;
        for (const RuntimeLogEntry* entry : rows) appendLogLine(text, *entry, logFilter);
        ImGui::SetClipboardText(text.str().c_str());
    }
    ImGui::SameLine();
    if (ImGui::Button("Dump logs TXT")) {
        const DumpOutcome outcome = writeLogDump(entries, logFilter);
        lastLogDumpPath = outcome.path;
        lastLogDumpError = outcome.error;
    }
    if (!lastLogDumpPath.empty()) note("Last dump: %s", lastLogDumpPath.c_str());
    if (!lastLogDumpError.empty()) failure("Dump failed: %s", lastLogDumpError.c_str());
    ImGui::Separator();

    // Set up by hand rather than through beginTable, because the columns need fixed widths, which
    // that helper does not set.
    if (!ImGui::BeginTable("runtime_logs", 2, kScrollingTableFlags | ImGuiTableFlags_ScrollX, ImVec2(0.0f, 430.0f))) {
        return;
    }
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Seq", ImGuiTableColumnFlags_WidthFixed, 80.0f);
    ImGui::TableSetupColumn("Text", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableHeadersRow();
    if (wrapLines) {
        // Wrapped rows differ in height, so every row is laid out.
        for (const RuntimeLogEntry* entry : rows) drawLogRow(*entry);
    } else {
        // Unwrapped rows are taken to be of equal height, so only the visible ones need to be laid
        // out.
        ImGuiListClipper clipper;
        clipper.Begin(int(rows.size()));
        while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) drawLogRow(*rows[std::size_t(row)]);
        }
    }
    // Follows new entries only while the view is within 4 pixels of the bottom, so scrolling up to
    // read stops the following. With the latest first, new rows arrive at the top and there is
    // nothing to follow. This must come before EndTable, while the scroll calls still refer to the
    // table's own scrolling area.
    if (autoScroll && !latestFirst && ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 4.0f) {
        ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndTable();
}

}  // namespace EnginePanel
