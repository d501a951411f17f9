/*
 * Turns the state of the running guest into text for the log and the state file, and wraps the
 * game's disc read to log loads. setupConfig puts most of these functions into the settings
 * record, and the scene and input thread calls the text ones. When there is nothing to tell they
 * leave the buffer untouched, so a caller must pass it zeroed and take an empty text as no news.
 * The disc wrapper shares the saved original function and the line gate, which have no lock, and
 * needs hookCdRead to have run first.
 */
#include "diag/black_box_hooks.h"

#include <cstring>
#include <string>

#include "diag/black_box.h"
#include "diag/pad_view.h"
#include "iop/types.h"
#include "kernel/ee_scheduler.h"
#include "platform/host_clock.h"
#include "runtime/guest_code.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace BlackBox {

namespace {

constexpr uint32_t kCdReadEntry = 0x120DD8;
constexpr uint32_t kAreaWord = 0x4BD868;
constexpr uint32_t kSceneWord = 0x4BD860;
constexpr int64_t kLoadLinePeriodNs = 250'000'000;

GuestFunction previousCdRead = nullptr;
LoadLineGate loadLines;

constexpr const char* kButtonNames[16] = {"SELECT", "L3",   "R3", "START", "UP", "RIGHT",    "DOWN",   "LEFT",
                                          "L2",     "R2",   "L1", "R1",    "TRIANGLE", "CIRCLE", "CROSS", "SQUARE"};

// The text must already be terminated, as its length is measured on each call. What does not fit
// is cut, and a full buffer stays as it is.
void appendf(char* text, size_t capacity, const char* format, auto... values) {
    const size_t used = std::strlen(text);
    if (used + 1 >= capacity) return;
    std::snprintf(text + used, capacity - used, format, values...);
}

}  // namespace

uint64_t progressCounter() { return padReadsSoFar(); }

void stateLine(char* text, size_t capacity) {
    PS2Runtime* runtime = publishedRuntimePointer();
    if (runtime == nullptr || capacity == 0) return;
    const EeSchedulerSnapshot snapshot = runtime->scheduler().snapshot();
    std::snprintf(text, capacity, "[state] EE thread %d, cycle %llu:", snapshot.currentThreadId,
                  (unsigned long long)snapshot.clock);
    for (const EeThreadSnapshotEntry& thread : snapshot.threads) {
        if (thread.state > 1) continue;
        const size_t used = std::strlen(text);
        // With the caller's 160 bytes no thread is added once 136 characters are used; an entry
        // that still runs over is cut by appendf.
        if (used == 0 || used + 24 >= capacity) break;
        appendf(text, capacity, " %d pc=%x ra=%x", thread.id, thread.pc, thread.ra);
    }
}

void writeStateText(std::FILE* file) {
    PS2Runtime* runtime = publishedRuntimePointer();
    if (runtime == nullptr) return;
    const EeSchedulerSnapshot snapshot = runtime->scheduler().snapshot();
    std::fprintf(file, "EE cycle %llu, running thread %d\n", (unsigned long long)snapshot.clock,
                 snapshot.currentThreadId);
    for (const EeThreadSnapshotEntry& t : snapshot.threads) {
        std::fprintf(file, "thread %d: status %d, wait %d/%d, pc=0x%x ra=0x%x entry=0x%x priority %d\n", t.id, t.state,
                     t.waitKind, int(t.waitObjectId), t.pc, t.ra, t.entry, int(t.currentPriority));
    }
    for (const EeSemaphoreSnapshotEntry& s : snapshot.semaphores) {
        std::fprintf(file, "semaphore %d: count %d\n", s.id, s.count);
    }
    const kovu::iop::IopDiagnostics iop = runtime->iopDiagnostics();
    std::fprintf(file, "IOP: cycles %llu, instructions %llu, modules %u, threads %u, RPC servers %u\n",
                 (unsigned long long)iop.iopCycles, (unsigned long long)iop.iopInstructions, iop.loadedModules,
                 iop.iopThreads, iop.rpcServers);
    for (const std::string& line : iop.notes) std::fprintf(file, "IOP: %s\n", line.c_str());
}

void sceneText(char* text, size_t capacity) {
    // This runs on the recorder's own thread, so it has to wait for the guest memory to be ready,
    // unlike stateLine, which asks the scheduler.
    PS2Runtime* runtime = runtimeWithGuestMemory();
    if (runtime == nullptr) return;
    const uint8_t* rdram = runtime->memory.getRDRAM();
    if (rdram == nullptr) return;
    uint16_t area = 0;
    uint16_t scene = 0;
    std::memcpy(&area, rdram + kAreaWord, 2);
    std::memcpy(&scene, rdram + kSceneWord, 2);
    std::snprintf(text, capacity, "area %03x scene %u", area, scene);
}

void describePadInput(uint16_t buttons, const uint8_t sticks[4], char* text, size_t capacity) {
    if (capacity == 0) return;
    text[0] = '\0';
    auto add = [&](const char* name) {
        // The longest addition, "+STICK-RIGHT", has 12 characters, so with the terminator a name
        // goes in whole or not at all.
        if (std::strlen(text) + 12 >= capacity) return;
        appendf(text, capacity, "%s%s", text[0] != '\0' ? "+" : "", name);
    };
    for (int bit = 0; bit < 16; ++bit) {
        // A cleared bit is a pressed button: 0xBFEF has bits 4 and 14 cleared and gives
        // "UP+CROSS".
        if ((buttons & (1u << bit)) == 0) add(kButtonNames[bit]);
    }
    // Values from 64 to 192, that is 64 either side of the centre 0x80, count as at rest, so small
    // movements do not fill the log.
    if (sticks[2] < 64) add("STICK-LEFT");
    if (sticks[2] >= 193) add("STICK-RIGHT");
    if (sticks[3] < 64) add("STICK-UP");
    if (sticks[3] >= 193) add("STICK-DOWN");
    if (text[0] == '\0') std::snprintf(text, capacity, "none");
}

void inputText(char* text, size_t capacity) {
    uint16_t buttons = 0xFFFF;
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    if (!padPort0Image(buttons, sticks)) return;
    describePadInput(buttons, sticks, text, capacity);
}

bool LoadLineGate::shouldLog(uint32_t sector, uint32_t count, int64_t nowNs) {
    // After a read of 16 sectors at 1000 the gate expects 1016; a read there within 250 ms of the
    // last line gives no new one.
    const bool log = sector != nextExpectedSector_ || nowNs - lastLoadLogTime_ >= kLoadLinePeriodNs;
    if (log) lastLoadLogTime_ = nowNs;
    // The expected sector moves on even without a line, or the next read of a continuous load
    // would look like a jump.
    nextExpectedSector_ = sector + count;
    return log;
}

void cdReadHook(uint8_t* rdram, R5900Context* context, PS2Runtime* runtime) {
    // The arguments are taken before the original runs, since it may change the registers.
    const uint32_t sector = context->u32(kRegA0);
    const uint32_t count = context->u32(kRegA1);
    if (loadLines.shouldLog(sector, count, platform::monotonicNanoseconds())) {
        log("[load] disc sector %u, %u sectors, into 0x%x (ra 0x%x)", sector, count, context->u32(kRegA2),
            context->u32(kRegRa));
    }
    // The original runs whether or not a line was logged; the game depends on its result.
    previousCdRead(rdram, context, runtime);
}

void hookCdRead(PS2Runtime* runtime) {
    if (!isOn() || runtime == nullptr) return;
    // The lookup reports a missing entry itself; then nothing is wrapped.
    const GuestFunction previous = runtime->entryToWrap(kCdReadEntry);
    if (!runtime->hasGuestFunction(kCdReadEntry)) return;
    // The original must be stored before the entry is replaced, because the wrapper calls it
    // without a check.
    previousCdRead = previous;
    runtime->replaceGuestFunction(kCdReadEntry, &cdReadHook);
}

}  // namespace BlackBox
