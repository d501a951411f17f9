#pragma once
// The EE views of the engine panel: the CPU, Threads, Kernel, DMA/IO and
// Memory tabs, each drawn from copies that the caller took this frame.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kernel/ee_scheduler_snapshot.h"

struct EnginePanelState;
class PS2Runtime;

namespace EnginePanel {

inline constexpr std::array<const char*, 6> statusNames{"RUN", "READY", "WAIT", "WAITSUSP", "SUSPEND", "DORMANT"};
inline constexpr std::array<const char*, 7> waitNames{"NONE", "SLEEP", "SEMA", "EVENT", "VSYNC", "EXTERNAL", "MPEG"};
inline constexpr uint8_t kDormantStatus = 5;

struct IoRegisterRow {
    const char* name;
    uint32_t address;
};
inline constexpr std::array<IoRegisterRow, 21> ioRegisterRows{{
    {"D_STAT", 0x1000E010},     {"VIF0_STAT", 0x10003800}, {"VIF0_FBRST", 0x10003810},
    {"VIF0_ERR", 0x10003830},   {"VIF1_STAT", 0x10003C00}, {"VIF1_FBRST", 0x10003C10},
    {"VIF1_ERR", 0x10003C30},   {"VIF0_CHCR", 0x10008000}, {"VIF0_MADR", 0x10008010},
    {"VIF0_QWC", 0x10008020},   {"VIF0_TADR", 0x10008030}, {"VIF1_CHCR", 0x10009000},
    {"VIF1_MADR", 0x10009010},  {"VIF1_QWC", 0x10009020},  {"VIF1_TADR", 0x10009030},
    {"GIF_CHCR", 0x1000A000},   {"GIF_MADR", 0x1000A010},  {"GIF_QWC", 0x1000A020},
    {"GIF_TADR", 0x1000A030},   {"IPU_FROM_CHCR", 0x1000B000}, {"IPU_TO_CHCR", 0x1000B400},
}};

struct DebugRegisters {
    uint32_t pc = 0, ra = 0, sp = 0, gp = 0;
};

// What the CPU tab shows, copied this frame.
struct CpuView {
    bool guestRunning = false;
    bool stopRequested = false;
    EeSchedulerSnapshot snapshot;
    DebugRegisters dispatch;  // the runtime's debug registers
};

// The registers the CPU tab shows and the thread they come from (null: the
// runtime's debug registers).
struct ChosenRegisters {
    const EeThreadSnapshotEntry* thread = nullptr;
    DebugRegisters values;
};
// Outside guest code and with threads: the current thread, else the first
// that is not dormant, else the first; otherwise the debug registers.
ChosenRegisters chooseRegisters(const CpuView& view);

// The Memory tab's byte count limited to 16 ... 4,096.
uint32_t clampMemoryBytes(uint32_t bytes);
// The Memory tab's lines: from address rounded down to 16, one line per 16
// bytes while the offset is below bytes; a line whose memory does not exist
// reads "<invalid>".
std::vector<std::string> memoryLines(uint8_t* rdram, uint8_t* scratchpad, uint32_t address, uint32_t bytes);

// Copies of the runtime's state (empty ones for a null runtime or part).
CpuView gatherCpuView(PS2Runtime* runtime);
DebugRegisters gatherDebugRegisters(PS2Runtime* runtime);
EeSchedulerSnapshot gatherSchedulerSnapshot(PS2Runtime* runtime);
// The DMA/IO values a snapshot carries, by row (0 for a register it lacks).
std::array<uint32_t, ioRegisterRows.size()> ioRegisterValues(const EeSchedulerSnapshot& snapshot);
// Asks the scheduler to carry the rows' registers in its snapshots and
// answers the values of the latest one.
std::array<uint32_t, ioRegisterRows.size()> gatherIoRegisters(PS2Runtime* runtime);

void drawCpuTab(const CpuView& view, bool showRegisters);
void drawThreadsTab(const EeSchedulerSnapshot& snapshot);
void drawKernelTab(const EeSchedulerSnapshot& snapshot);
void drawIoTab(std::span<const uint32_t, ioRegisterRows.size()> values);
// The address fields and buttons change the state's address and byte count.
void drawMemoryTab(EnginePanelState& state, uint8_t* rdram, uint8_t* scratchpad, const DebugRegisters& dispatch);

}  // namespace EnginePanel
