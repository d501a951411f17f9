#pragma once
// The IOP emulator's state and its run loop, shared by the files that make
// up the emulator (run loop, import dispatch, module loading) and by the
// kernel libraries, which run IOP code through IopGuestExecutor.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "iop/cdvdman.h"
#include "iop/cpu_context.h"
#include "iop/emulator.h"
#include "iop/export_registry.h"
#include "iop/guest_executor.h"
#include "iop/heaplib.h"
#include "iop/intrman.h"
#include "iop/ioman.h"
#include "iop/loadcore.h"
#include "iop/memory.h"
#include "iop/sif_state.h"
#include "iop/iop_stdio.h"
#include "iop/sysclib.h"
#include "iop/sysmem.h"
#include "iop/thread_manager.h"
#include "iop/timers.h"
#include "iop/vblank.h"
#include "iop/irx_image.h"
#include "iop/irx_import_stub.h"
#include "iop/r3000_interpreter.h"

namespace kovu::iop::detail {

// One loaded module.
struct IopModuleRecord {
    int32_t id = 0;
    std::string path;  // as asked for, or "buffer@0x<EE address>"
    std::string name;  // the path after its last '/', '\' or ':'
    uint32_t base = 0;
    uint32_t size = 0;
    uint32_t entry = 0;
    uint32_t gp = 0;
};

// A callback due at a given IOP cycle (the cdvdman completions).
struct IopTimedCallback {
    uint32_t function = 0;
    uint32_t gp = 0;
    uint32_t argument = 0;
};

// What the import dispatch did with one import call.
enum class IopImportAnswer : uint8_t {
    Served = 0,         // v0 written; the step returns to ra
    ContinueAtExport = 1,  // pc holds a loaded module's export
    NotServed = 2,      // the step returns to ra
};

struct IopEmulator::Impl final : IopGuestExecutor {
    static constexpr uint64_t kCyclesPerInstruction = 4;
    static constexpr uint64_t kCyclesPerImport = 1;
    static constexpr uint32_t kTurnSteps = 256;
    static constexpr uint64_t kCallbackBudget = 100'000;
    static constexpr uint64_t kCdvdCallbackDelay = 128;

    explicit Impl(IopHost& host);

    // IopGuestExecutor
    uint32_t callFunctionDefault(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                 uint32_t gp) override;
    uint32_t callFunctionBudget(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t gp,
                                uint64_t maxSteps) override;

    void reset();
    void advance(uint64_t eeCycles);
    void runIopSlice(uint64_t cycles);
    // How a run of quiet steps stopped.
    enum class QuietEnd : uint8_t { NextStep, AfterStep, TurnEnded };
    void runTurn(IopCpuContext& ctx, uint64_t end);
    QuietEnd runQuietSteps(IopCpuContext& ctx, uint64_t end);
    bool runIopThreadStep(IopCpuContext& ctx);  // inline in the run loop's file
    bool runIopThreadStepRare(IopCpuContext& ctx);
    bool interpretStep(IopCpuContext& ctx);
    void noteInterruptRequest();
    void takeSpu2Interrupts();
    void deliverInterrupts();
    void fireTimedCallbacks();
    uint32_t callFunction(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t gp,
                          uint64_t maxSteps);
    IopImportAnswer dispatchIopImport(const IrxImportInfo& import, IopCpuContext& ctx);
    // Ends a context that raised an exception for which no handler was
    // installed at the vector; true when it did.
    bool endUnhandledException(IopCpuContext& ctx);

    IopModuleLoadResult loadModule(std::string_view path, const uint8_t* args, int32_t argsLength);
    IopModuleLoadResult loadModuleBuffer(uint32_t eeAddress, const uint8_t* args, int32_t argsLength);
    IopModuleLoadResult loadIrxModule(const std::string& path, const std::vector<uint8_t>& image,
                                      const uint8_t* args, int32_t argsLength);
    bool stopModule(int32_t id, int32_t* result);
    std::string describeNow() const;

    void log(uint32_t level, const std::string& text);
    // Publishes the counters (and, with text, the dump) for other threads.
    void publish(bool withText);

    IopHost* host;
    IopMemory memory;
    IopSysmem sysmem;
    IopThreadManager threads;
    std::unique_ptr<IopCdvdman> cdvdman;
    IopVblank vblank;
    IopSifState sif;
    IopSysclib sysclib;
    IopStdio stdio;
    IopHeaplib heaplib;
    IopIntrman intrman;
    IopTimers timers;
    IopIoman ioman;
    R3000Interpreter interpreter;
    IopExportRegistry exports;
    IopLoadcore loadcore;
    std::map<int32_t, IopModuleRecord> modules;
    std::map<int32_t, uint64_t> pendingInterrupts;
    std::multimap<uint64_t, IopTimedCallback> timedCallbacks;
    int32_t nextModuleId = 1;
    uint32_t moduleArenaNext = kModuleArenaBase;
    std::vector<IrxFixedRange> fixedImages;  // executables placed at their own address
    uint64_t now = 0;
    uint64_t instructionsExecuted = 0;
    uint64_t eeCycleAccumulator = 0;
    IopCpuContext* currentContext = nullptr;
    bool interruptsBusy = false;
    bool callbacksBusy = false;
    int32_t callDepth = 0;

    // The copy that other threads read.
    std::atomic<uint64_t> publishedCycles{0};
    std::atomic<uint64_t> publishedInstructions{0};
    std::atomic<size_t> publishedModules{0};
    std::atomic<size_t> publishedThreads{0};
    std::atomic<size_t> publishedServers{0};
    mutable std::mutex publishedTextMutex;
    std::string publishedText;
    uint64_t textPublishedAt = 0;
};

}  // namespace kovu::iop::detail
