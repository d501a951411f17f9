/*
 * Turns the state of the emulated EE into text and tables in two stages. The gather functions ask
 * the runtime and its scheduler for values and return plain copies, or empty ones when the runtime
 * or scheduler is missing. The draw functions then print those copies with Dear ImGui and do not
 * call the runtime, so they need an open ImGui window but no scheduler. Small helpers between the
 * two stages pick registers, match addresses to rows and format memory without drawing. Memory is
 * the exception to the copying: its bytes are read through pointers while the lines are formatted.
 */
#include "panel/ee_views.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "kernel/ee_scheduler.h"
#include "panel/engine_panel.h"
#include "panel/panel_widgets.h"
#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace EnginePanel {

// The result's thread pointer points into view.snapshot.threads, so the view must outlive the
// result and keep its thread list unchanged. With current id 7 and a list of thread 1 (DORMANT)
// and thread 2 (WAIT), no id matches and thread 2 is chosen.
ChosenRegisters chooseRegisters(const CpuView& view) {
    ChosenRegisters chosen;
    chosen.values = view.dispatch;
    const std::vector<EeThreadSnapshotEntry>& threads = view.snapshot.threads;
    if (view.guestRunning || threads.empty()) return chosen;
    auto found = std::find_if(threads.begin(), threads.end(),
                              [&](const auto& thread) { return thread.id == view.snapshot.currentThreadId; });
    if (found == threads.end()) {
        found = std::find_if(threads.begin(), threads.end(),
                             [](const auto& thread) { return thread.state != kDormantStatus; });
    }
    // Reached when no thread has the current id and all are dormant. begin() is a real element
    // here because an empty list has already returned above.
    if (found == threads.end()) found = threads.begin();
    chosen.thread = &*found;
    chosen.values = DebugRegisters{found->pc, found->ra, found->sp, found->gp};
    return chosen;
}

// 0 becomes 16 and 5000 becomes 4096, so the Memory tab shows between 1 and 256 lines. A value
// such as 20 is kept as it is, and memoryLines prints two full lines for it.
uint32_t clampMemoryBytes(uint32_t bytes) { return std::clamp<uint32_t>(bytes, 16, 4096); }

std::vector<std::string> memoryLines(uint8_t* rdram, uint8_t* scratchpad, uint32_t address, uint32_t bytes) {
    std::vector<std::string> lines;
    const uint32_t start = address & ~15u;
    for (uint32_t offset = 0; offset < bytes; offset += 16) {
        // Unsigned addition wraps, so the line after FFFFFFF0 is 00000000.
        const uint32_t lineAddress = start + offset;
        // One lookup serves the whole line: its 16 bytes are read from the host pointer found for
        // the first. The rounded start keeps a line from crossing a 16-byte boundary.
        const guest_range::Location where = guest_range::locateGuestAddress(rdram, scratchpad, lineAddress);
        // A full line has 8 address digits, a colon and space, 48 characters of hex, a space and
        // bar, 16 characters of text and a closing bar. That is 77 characters and fits with its
        // terminator.
        char line[96];
        if (where.host == nullptr) {
            std::snprintf(line, sizeof(line), "%08X: <invalid>", lineAddress);
        } else {
            char hex[16 * 3 + 1];
            char text[17];
            for (int i = 0; i < 16; ++i) {
                const uint8_t byte = where.host[i];
                // Writes three characters and a terminator, which the next byte overwrites. The
                // last terminator lands in hex[48], the one extra element of the array.
                std::snprintf(hex + i * 3, 4, "%02X ", byte);
                // Only printable ASCII passes, so a zero byte cannot cut the string short: 0x41
                // shows as A, while 0x00 and 0x0A show as dots.
                text[i] = byte >= 32 && byte <= 126 ? char(byte) : '.';
            }
            text[16] = '\0';
            std::snprintf(line, sizeof(line), "%08X: %s |%s|", lineAddress, hex, text);
        }
        lines.emplace_back(line);
    }
    return lines;
}

EeSchedulerSnapshot gatherSchedulerSnapshot(PS2Runtime* runtime) {
    if (runtime == nullptr || !runtime->hasScheduler()) return {};
    return runtime->scheduler().snapshot();
}

DebugRegisters gatherDebugRegisters(PS2Runtime* runtime) {
    if (runtime == nullptr) return {};
    // Each load is atomic by itself, but nothing ties the four together: if another thread stores
    // between them, PC and SP can come from different dispatches. That is enough for display, not
    // for a consistent context.
    const DispatchPoint& point = runtime->lastDispatch;
    return DebugRegisters{point.pc.load(std::memory_order_relaxed), point.ra.load(std::memory_order_relaxed),
                          point.sp.load(std::memory_order_relaxed), point.gp.load(std::memory_order_relaxed)};
}

CpuView gatherCpuView(PS2Runtime* runtime) {
    CpuView view;
    if (runtime == nullptr) return view;
    // The flag, the snapshot and the dispatch registers are read one after another, so they can
    // describe slightly different moments.
    if (runtime->hasScheduler()) view.guestRunning = runtime->scheduler().isRunningGuestCode();
    view.snapshot = gatherSchedulerSnapshot(runtime);
    view.stopRequested = runtime->isStopRequested();
    view.dispatch = gatherDebugRegisters(runtime);
    return view;
}

std::array<uint32_t, ioRegisterRows.size()> ioRegisterValues(const EeSchedulerSnapshot& snapshot) {
    std::array<uint32_t, ioRegisterRows.size()> values{};
    // Addresses and values are parallel lists paired by index. Taking the shorter length keeps
    // both reads in range if the lists differ in size.
    const std::size_t count = std::min(snapshot.ioRegisterAddresses.size(), snapshot.ioRegisterValues.size());
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t row = 0; row < ioRegisterRows.size(); ++row) {
            // Matching by address makes the snapshot's order irrelevant: an entry for 0x1000A000
            // lands in row 15, GIF_CHCR, wherever it stands. Addresses outside the table are
            // skipped, and for a repeated address the last value wins.
            if (ioRegisterRows[row].address == snapshot.ioRegisterAddresses[i]) values[row] = snapshot.ioRegisterValues[i];
        }
    }
    return values;
}

std::array<uint32_t, ioRegisterRows.size()> gatherIoRegisters(PS2Runtime* runtime) {
    if (runtime == nullptr || !runtime->hasScheduler()) return {};
    // The register table is the game thread's: its values come with the
    // scheduler's snapshot, which the game thread builds.
    EeScheduler& scheduler = runtime->scheduler();
    // Built once, on the first call, since the row table is a compile-time constant; later frames
    // reuse the list.
    static const std::vector<uint32_t> addresses = [] {
        std::vector<uint32_t> list;
        for (const IoRegisterRow& row : ioRegisterRows) list.push_back(row.address);
        return list;
    }();
    // The request goes out before the snapshot is read. If the snapshot returned does not carry
    // these registers, their rows read 0.
    scheduler.setSnapshotIoRegisters(addresses);
    return ioRegisterValues(scheduler.snapshot());
}

void drawCpuTab(const CpuView& view, bool showRegisters) {
    // chosen may point into view's thread list, which is fine here because the caller's view lives
    // until this function returns.
    const ChosenRegisters chosen = chooseRegisters(view);
    ImGui::Text("Runtime: %s", view.stopRequested ? "stop requested" : "running");
    ImGui::Text("EE executor: %s", view.guestRunning ? "guest" : "scheduler");
    if (chosen.thread != nullptr) {
        ImGui::SameLine();
        note("(thread %d: %s/%s)", chosen.thread->id, nameAt(statusNames, chosen.thread->state),
             nameAt(waitNames, chosen.thread->waitKind));
    }
    ImGui::Separator();
    ImGui::Text("%s: 0x%08X", "PC", chosen.values.pc);
    ImGui::SameLine();
    ImGui::Text("%s: 0x%08X", "RA", chosen.values.ra);
    ImGui::Text("%s: 0x%08X", "SP", chosen.values.sp);
    ImGui::SameLine();
    ImGui::Text("%s: 0x%08X", "GP", chosen.values.gp);
    if (ImGui::Button("Copy PC/RA/SP/GP")) {
        char text[256];
        std::snprintf(text, sizeof(text), "pc=0x%08X ra=0x%08X sp=0x%08X gp=0x%08X", chosen.values.pc,
                      chosen.values.ra, chosen.values.sp, chosen.values.gp);
        ImGui::SetClipboardText(text);
    }
    note("full context snapshot is best-effort while guest is running");
    if (!showRegisters) return;
    // The main context as the scheduler's snapshot holds it: the game thread
    // changes the live one while this draws.
    const EeSchedulerSnapshot& snapshot = view.snapshot;
    static constexpr const char* columns[] = {"Reg", "Lo32", "Hi32[1]", "Hi64[2:3]"};
    if (beginTable("gpr", columns)) {
        for (int reg = 0; reg < 32; ++reg) {
            // The table reads the main context and not chosen, so its values need not belong to
            // the thread named above.
            const GuestReg128& value = snapshot.mainGpr[std::size_t(reg)];
            ImGui::TableNextRow();
            cell("r%d", reg);
            cell("0x%08X", value.u32[0]);
            cell("0x%08X", value.u32[1]);
            // The upper 64 bits are printed with the higher word first, so the cell reads as one
            // number: u32[3]=1 and u32[2]=2 give 0x00000001_00000002.
            cell("0x%08X_%08X", value.u32[3], value.u32[2]);
        }
        endTable();
    }
    heading("COP0");
    ImGui::Text("Status=0x%08X Cause=0x%08X EPC=0x%08X Count=0x%08X Compare=0x%08X BadVAddr=0x%08X",
                snapshot.mainCop0[kCop0Status], snapshot.mainCop0[kCop0Cause], snapshot.mainCop0[kCop0EPC],
                snapshot.mainCop0[kCop0Count], snapshot.mainCop0[kCop0Compare], snapshot.mainCop0[kCop0BadVAddr]);
}

void drawThreadsTab(const EeSchedulerSnapshot& snapshot) {
    ImGui::Text("Threads: %zu running=%d", snapshot.threads.size(), snapshot.currentThreadId);
    ImGui::Text("EE cycle: %llu  slice end: %llu  next event: %llu", (unsigned long long)snapshot.clock,
                (unsigned long long)snapshot.sliceEnd, (unsigned long long)snapshot.nextEventCycle);
    static constexpr const char* columns[] = {"ID", "Status", "Wait", "WaitId", "PC", "RA", "SP", "Ctx GP",
                                              "Entry", "Stack", "GP", "Prio", "Wake", "Susp", "Inv"};
    // endTable is called only after beginTable has succeeded, so this path must leave without it.
    if (!beginTable("threads", columns, 320.0f)) return;
    for (const EeThreadSnapshotEntry& thread : snapshot.threads) {
        ImGui::TableNextRow();
        cell("%d", thread.id);
        cellText(nameAt(statusNames, thread.state));
        cellText(nameAt(waitNames, thread.waitKind));
        cell("%d", int32_t(thread.waitObjectId));
        cell("0x%08X", thread.pc);
        cell("0x%08X", thread.ra);
        cell("0x%08X", thread.sp);
        // Two GP values are shown: this one stands under "Ctx GP", and recordGp further on stands
        // under "GP". The cells follow the order of columns, so a new column needs its cell at the
        // same position.
        cell("0x%08X", thread.gp);
        cell("0x%08X", thread.entry);
        cell("0x%08X/%u", thread.stack, thread.stackSize);
        cell("0x%08X", thread.recordGp);
        cell("%d/%d", int32_t(thread.currentPriority), int32_t(thread.initialPriority));
        cell("%u", thread.wakeupCount);
        cell("%d", int32_t(thread.suspendCount));
        cell("%u", thread.frameCount);
    }
    endTable();
}

void drawKernelTab(const EeSchedulerSnapshot& snapshot) {
    heading("Semaphores");
    static constexpr const char* semaColumns[] = {"ID", "Count", "Max", "Init", "Waiters", "Attr", "Deleted"};
    if (beginTable("semas", semaColumns)) {
        for (const EeSemaphoreSnapshotEntry& sema : snapshot.semaphores) {
            ImGui::TableNextRow();
            cell("%d", sema.id);
            cell("%d", sema.count);
            cell("%d", sema.maxCount);
            // Init, Attr and Deleted are fixed text and not readings from the entry; they keep the
            // seven cells in step with the seven columns.
            cellText("-");
            cell("%u", sema.waiterCount);
            cellText("-");
            cellText("0");
        }
        endTable();
    }
    heading("Event flags");
    static constexpr const char* evfColumns[] = {"ID", "Bits", "Init", "Waiters", "Attr", "Deleted"};
    if (beginTable("evf", evfColumns)) {
        for (const EeEventFlagSnapshotEntry& flag : snapshot.eventFlags) {
            ImGui::TableNextRow();
            cell("%d", flag.id);
            cell("0x%08X", flag.currentBits);
            cell("0x%08X", flag.initialBits);
            cell("%u", flag.waiterCount);
            cell("0x%08X", flag.attributes);
            cellText("0");
        }
        endTable();
    }
}

void drawIoTab(std::span<const uint32_t, ioRegisterRows.size()> values) {
    heading("DMA/VIF/GIF IO registers");
    static constexpr const char* columns[] = {"Name", "Addr", "Value"};
    if (!beginTable("ioregs", columns)) return;
    for (std::size_t row = 0; row < ioRegisterRows.size(); ++row) {
        ImGui::TableNextRow();
        cellText(ioRegisterRows[row].name);
        cell("0x%08X", ioRegisterRows[row].address);
        // values and ioRegisterRows share an index. The span's fixed extent makes the compiler
        // check that both have the same number of rows.
        cell("0x%08X", values[row]);
    }
    endTable();
}

void drawMemoryTab(EnginePanelState& state, uint8_t* rdram, uint8_t* scratchpad, const DebugRegisters& dispatch) {
    ImGui::InputScalar("Address", ImGuiDataType_U32, &state.memoryAddress, nullptr, nullptr, "%08X",
                       ImGuiInputTextFlags_CharsHexadecimal);
    // The field edits a local copy, so the state receives only clamped counts, whatever was typed.
    uint32_t bytes = state.memoryBytes;
    ImGui::InputScalar("Bytes", ImGuiDataType_U32, &bytes, nullptr, nullptr, "%u");
    state.memoryBytes = clampMemoryBytes(bytes);
    ImGui::SameLine();
    // The buttons come before the lines are built, so a press shows the new address in the same
    // frame. An unaligned register value needs no care here, as memoryLines rounds it.
    if (ImGui::Button("PC")) state.memoryAddress = dispatch.pc;
    ImGui::SameLine();
    if (ImGui::Button("SP")) state.memoryAddress = dispatch.sp;
    ImGui::SameLine();
    if (ImGui::Button("GP")) state.memoryAddress = dispatch.gp;
    ImGui::Separator();
    for (const std::string& line : memoryLines(rdram, scratchpad, state.memoryAddress, state.memoryBytes)) {
        ImGui::TextUnformatted(line.c_str());
    }
}

}  // namespace EnginePanel
