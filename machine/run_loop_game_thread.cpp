/*
 * The guest program runs on this thread under the scheduler until that returns or throws. An
 * exception ends here as a stored failure text, and both endings raise the done flag that lets the
 * window loop stop and join the thread.
 */
#include "machine/run_loop_game_thread.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "kernel/ee_scheduler.h"
#include "platform/host_thread.h"
#include "runtime/ps2_runtime.h"
#include "runtime/runtime_log.h"

namespace {
thread_local bool gameThreadMark = false;

void recordFailure(PS2Runtime& runtime, const char* text) {
    std::fprintf(stderr, "Error during program execution: %s\n", text);
    std::fflush(stderr);
    runtime.gameThreadFailed = true;
    runtime.gameThreadError = text;
}
}  // namespace

bool isGameThread() { return gameThreadMark; }

void gameThreadMain(GameThreadStart start) {
    PS2Runtime& runtime = *start.runtime;
    try {
        platform::setCurrentThreadName("GameThread");
        platform::raiseCurrentThreadPriority();
        // Set before the scheduler runs, because the VU1 callbacks choose their control context by
        // this mark.
        gameThreadMark = true;
        GuestMemory::markEeThread();
        runtime.scheduler().start(runtime.memory.getRDRAM(), runtime.mainContext);
        runtime.scheduler().run();
        RUNTIME_LOG("Game thread returned. PC=0x%x RA=0x%x\n", runtime.lastDispatch.pc.load(),
                    runtime.mainContext.u32(kRegRa));
    } catch (const std::exception& e) {
        recordFailure(runtime, e.what());
    } catch (...) {
        recordFailure(runtime, "unknown exception");
    }
    // The release pairs with the window loop's acquire load, so a failure recorded above is
    // visible once the flag reads true.
    start.done->store(true, std::memory_order_release);
}

void PS2Runtime::eeWaitVSyncTicks(uint8_t*, R5900Context* ctx, uint32_t ticks) {
    // The thread goes on where its handler left the pc (the caller's return address).
    const uint32_t resumePc = ctx->pc;
    EeScheduler& eeScheduler = scheduler();
    // At vsync count 100, 3 ticks give target 102; 0 and 1 both give 100.
    const uint64_t target = eeScheduler.vsyncCount() + std::max<uint32_t>(ticks, 1) - 1;
    eeScheduler.waitVSync(target, 0, [resumePc](R5900Context& resumed) { resumed.pc = resumePc; });
}
