/*
 * Prints the state of the emulated machine in a fixed order: scheduler threads and semaphores,
 * graphics counters and registers, then the IOP. The runtime is reached through one atomic
 * pointer, set by the entry point and read by whichever thread dumps. Both public dumps only build
 * a label and share the same printing routine, which does nothing while the pointer is null.
 */
#include "app/state_dump.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "gs/front_end.h"
#include "iop/types.h"
#include "kernel/ee_scheduler.h"
#include "kernel/ee_thread.h"
#include "platform/host_clock.h"
#include "runtime/ps2_runtime.h"

namespace {

// Borrowed, not owned: whoever publishes a runtime must withdraw it before destroying it.
std::atomic<PS2Runtime*> published{nullptr};

// The type behind uint64_t differs between platforms; the cast gives %llu exactly the type it
// expects.
unsigned long long u64(uint64_t value) { return static_cast<unsigned long long>(value); }

// Taken as the program's statics are set up, before main: the process's start.
const int64_t processStartNanos = platform::monotonicNanoseconds();

}  // namespace

void publishActiveRuntime(PS2Runtime* runtime) { published.exchange(runtime); }

PS2Runtime* activeRuntime() { return published.load(); }

namespace {

void dumpWithLabel(const std::string& label) {
    // Loaded once, so the null test and the uses below see the same pointer.
    PS2Runtime* const runtime = activeRuntime();
    if (runtime == nullptr) return;

    // The clock, threads and semaphores printed below all come from this one copy.
    const EeSchedulerSnapshot snapshot = runtime->scheduler().snapshot();
    std::printf("\n[vek] === stato a %s: ciclo EE %llu, thread in corsa %d ===\n", label.c_str(), u64(snapshot.clock),
                snapshot.currentThreadId);
    for (const EeThreadSnapshotEntry& thread : snapshot.threads) {
        std::printf("[vek] thread %d: %s, attesa %s %d, pc=0x%x ra=0x%x entry=0x%x prio=%d\n", thread.id,
                    eeThreadStateName(static_cast<EeThreadState>(thread.state)),
                    eeWaitKindName(static_cast<EeWaitKind>(thread.waitKind)), int(thread.waitObjectId), thread.pc,
                    thread.ra, thread.entry, int(thread.currentPriority));
    }
    for (const EeSemaphoreSnapshotEntry& semaphore : snapshot.semaphores) {
        std::printf("[vek] semaforo %d: conto %d\n", semaphore.id, semaphore.count);
    }

    const GuestMemory& memory = runtime->memory;
    // These counters are loaded one after another, so during a run they may belong to slightly
    // different moments.
    std::printf("[vek] grafica: DMA avviati %llu, copie GIF %llu, scritture GS %llu, scritture VIF %llu\n",
                u64(memory.dmaStartCount.load()), u64(memory.gifCopyCount.load()), u64(memory.gsWriteCount.load()),
                u64(memory.vifWriteCount.load()));
    const GsPrivilegedRegisters& gs = memory.gsPrivileged;
    std::printf(
        "[vek] GS registri: pmode=0x%llx smode2=0x%llx dispfb1=0x%llx display1=0x%llx dispfb2=0x%llx "
        "display2=0x%llx bgcolor=0x%llx\n",
        u64(gs.load(kGsPmode)), u64(gs.load(kGsSmode2)), u64(gs.load(kGsDispfb1)), u64(gs.load(kGsDisplay1)),
        u64(gs.load(kGsDispfb2)), u64(gs.load(kGsDisplay2)), u64(gs.load(kGsBgcolor)));
    runtime->gs->printStatistics();

    const kovu::iop::IopDiagnostics iop = runtime->iopDiagnostics();
    std::printf("[vek] IOP: cicli %llu, istruzioni %llu, moduli caricati %u, thread %u, server RPC %u\n",
                u64(iop.iopCycles), u64(iop.iopInstructions), iop.loadedModules, iop.iopThreads, iop.rpcServers);
    for (const std::string& line : iop.notes) std::printf("[vek] IOP diagnostica: %s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

void dumpState(int32_t seconds) { dumpWithLabel(std::to_string(seconds) + " s"); }

void dumpStateAtEnd() {
    char label[48];
    // With 12,340,000,000 ns elapsed the label reads "12.3 s (fine)".
    std::snprintf(label, sizeof(label), "%.1f s (fine)",
                  double(platform::monotonicNanoseconds() - processStartNanos) / 1e9);
    dumpWithLabel(label);
}
