#pragma once
// PS2Runtime: the one object that owns the emulated machine. Every generated
// guest function and every handler receives it as its third argument.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/guest_clock.h"
#include "runtime/guest_function.h"
#include "runtime/guest_function_table.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_memory.h"
#include "runtime/r5900_context.h"

// The subsystems the runtime owns, named here only: a file that uses one
// includes that subsystem's header itself.
class EeScheduler;
struct EeEvent;
class GifPacketQueue;
class GSFrontEnd;
class SpuSfxPlayer;
class Rom0ProfileRegistry;
class GuestOpenFileTable;
struct VuCore;
class PS2IopHostAdapter;
namespace kovu::iop {
class IopRuntime;
struct IopModuleLoadResult;
struct IopRpcCall;
struct IopRpcResult;
struct IopRpcLayoutQuery;
struct SifTransferNotice;
struct IopDiagnostics;
}  // namespace kovu::iop

// The engine panel's callbacks, each called with the runtime and userData.
struct AttachHooks {
    using Hook = void (*)(PS2Runtime* runtime, void* userData);
    Hook attach = nullptr;
    Hook frame = nullptr;
    Hook detach = nullptr;
    void* userData = nullptr;
    bool attached = false;
};

// Guest registers of the last dispatch point. The game thread writes them at
// every dispatch while any thread may print them (the stop message), so each
// is an atomic word; a copy takes the four one by one.
struct DispatchPoint {
    std::atomic<uint32_t> pc{0};
    std::atomic<uint32_t> ra{0};
    std::atomic<uint32_t> sp{0};
    std::atomic<uint32_t> gp{0};

    DispatchPoint() = default;
    DispatchPoint(uint32_t pcValue, uint32_t raValue, uint32_t spValue, uint32_t gpValue)
        : pc(pcValue), ra(raValue), sp(spValue), gp(gpValue) {}
    DispatchPoint(const DispatchPoint& other) { *this = other; }
    // Stores the four words in place (no temporary record).
    void set(uint32_t pcValue, uint32_t raValue, uint32_t spValue, uint32_t gpValue) {
        pc.store(pcValue, std::memory_order_relaxed);
        ra.store(raValue, std::memory_order_relaxed);
        sp.store(spValue, std::memory_order_relaxed);
        gp.store(gpValue, std::memory_order_relaxed);
    }
    DispatchPoint& operator=(const DispatchPoint& other) {
        pc.store(other.pc.load(std::memory_order_relaxed), std::memory_order_relaxed);
        ra.store(other.ra.load(std::memory_order_relaxed), std::memory_order_relaxed);
        sp.store(other.sp.load(std::memory_order_relaxed), std::memory_order_relaxed);
        gp.store(other.gp.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
};

// The subsystems a runtime is built over, owned by whoever builds it: the
// machine (machine/ps2_runtime_assembly.cpp) gives every one; a test of a
// lower layer gives those of its layer and below and leaves the others null.
// The runtime keeps `owner` until it is destroyed.
struct PS2RuntimeParts {
    std::shared_ptr<void> owner;
    GifPacketQueue* gifQueue = nullptr;
    GSFrontEnd* gs = nullptr;
    SpuSfxPlayer* sfx = nullptr;
    Rom0ProfileRegistry* rom0Profiles = nullptr;
    GuestOpenFileTable* openFiles = nullptr;
    VuCore* vu0 = nullptr;
    VuCore* vu1 = nullptr;
};

struct ThreadExitHandler {
    uint32_t handler;
    uint32_t argument;
};

class PS2Runtime {
public:
    // The whole machine, every subsystem built and wired (machine/).
    PS2Runtime();
    // A runtime over the caller's parts with no hook installed (runtime/):
    // the machine's assembly and tests of single layers build on it.
    explicit PS2Runtime(PS2RuntimeParts parts);
    // Stops the run and the VIF1 worker, then calls `teardown`.
    ~PS2Runtime();
    PS2Runtime(const PS2Runtime&) = delete;
    PS2Runtime& operator=(const PS2Runtime&) = delete;

    // --- lifecycle ---------------------------------------------------------
    bool initialize(const char* title);
    bool syncCoreSubsystems();
    // False when the executable does not load, its line printed; whyNot,
    // when given, receives the reason in plain words ("an empty file",
    // "not an ELF file (no ELF header)", "not a MIPS executable" ...).
    bool loadELF(const std::string& path, std::string* whyNot = nullptr);
    void run();
    void requestStop();
    bool isStopRequested() const { return stopRequested.load(std::memory_order_acquire); }
    void setAttachHooks(AttachHooks::Hook attach, AttachHooks::Hook frame, AttachHooks::Hook detach,
                        void* userData);
    EeScheduler& scheduler() { return *schedulerPtr; }
    bool hasScheduler() const { return schedulerPtr != nullptr; }

    // Blocks the calling guest thread for the given number of vsyncs.
    void eeWaitVSyncTicks(uint8_t* rdram, R5900Context* ctx, uint32_t ticks);
    // Pull callback of the audio stream.
    static void audioCallback(void* buffer, unsigned int frames);

    // --- guest function table and branches -------------------------------
    bool replaceGuestFunction(uint32_t pc, GuestFunction fn);
    bool hasGuestFunction(uint32_t pc) const;
    GuestFunction lookupGuestFunction(uint32_t pc);
    // The entry an override keeps to call on: the table's, or the
    // missing-function stub (which reports when it is called) for an empty
    // slot; neither reported nor recorded as the thread's dispatch.
    GuestFunction entryToWrap(uint32_t pc) const;
    void reportMissingBranchTarget(uint8_t* rdram, R5900Context* ctx, uint32_t target, uint32_t source,
                                   GuestBranchKind kind, const char* operation);
    // Inline below: a call whose charge leaves the scheduler nothing to do and
    // whose target is filled is made right here; everything else goes on in
    // finishGuestBranch.
    bool guestBranch(uint8_t* rdram, R5900Context* ctx, uint32_t target, uint32_t source,
                     uint32_t returnAddress, GuestBranchKind kind, const char* operation);
    // The rest of guestBranch after its charge (kernel/guest_branch.cpp): the
    // scheduler's attention, jumps and missing targets.
    bool finishGuestBranch(uint8_t* rdram, R5900Context* ctx, uint32_t target, uint32_t source,
                           uint32_t returnAddress, GuestBranchKind kind, const char* operation);
    // A call's last part, made by both: records the target in the
    // recent-dispatch ring as lookupGuestFunction would, calls the callee and
    // answers whether the caller goes on at the return address.
    bool callGuestCallee(GuestFunction callee, uint8_t* rdram, R5900Context* ctx, uint32_t target,
                         uint32_t returnAddress);
    void setMissingBranchPolicy(int32_t policy) { missingBranchPolicy.store(policy, std::memory_order_relaxed); }
    int32_t getMissingBranchPolicy() const { return missingBranchPolicy.load(std::memory_order_relaxed); }
    void rearmMissingBranchReport() { missingBranchReported.store(false); }

    // --- slow-path memory, exceptions, syscalls, cycles --------------------
    uint8_t guestRead8(uint8_t* rdram, R5900Context* ctx, uint32_t address);
    uint16_t guestRead16(uint8_t* rdram, R5900Context* ctx, uint32_t address);
    uint32_t guestRead32(uint8_t* rdram, R5900Context* ctx, uint32_t address);
    uint64_t guestRead64(uint8_t* rdram, R5900Context* ctx, uint32_t address);
    GuestReg128 guestRead128(uint8_t* rdram, R5900Context* ctx, uint32_t address);
    void guestWrite8(uint8_t* rdram, R5900Context* ctx, uint32_t address, uint8_t value);
    void guestWrite16(uint8_t* rdram, R5900Context* ctx, uint32_t address, uint16_t value);
    void guestWrite32(uint8_t* rdram, R5900Context* ctx, uint32_t address, uint32_t value);
    void guestWrite64(uint8_t* rdram, R5900Context* ctx, uint32_t address, uint64_t value);
    void guestWrite128(uint8_t* rdram, R5900Context* ctx, uint32_t address, const GuestReg128& value);

    void raiseGuestException(R5900Context* ctx, uint32_t code);
    void raiseBreak(uint8_t* rdram, R5900Context* ctx);
    void raiseOverflow(uint8_t* rdram, R5900Context* ctx);
    void raiseTrap(uint8_t* rdram, R5900Context* ctx);
    void handleSyscall(uint8_t* rdram, R5900Context* ctx, uint32_t code);
    void tlbWriteIndexed(uint8_t* rdram, R5900Context* ctx);
    void tlbWriteRandom(uint8_t* rdram, R5900Context* ctx);
    void tlbRead(uint8_t* rdram, R5900Context* ctx);
    void tlbProbe(uint8_t* rdram, R5900Context* ctx);
    void finishEret(uint8_t* rdram, R5900Context* ctx);
    // Inline below: the charge, and the scheduler only when it has to look.
    bool chargeCycles(uint32_t cycles);
    // The scheduler's look after a charge that reached its attention cycle
    // or found wake raised (kernel/guest_call_entries.cpp).
    bool attendScheduler();
    uint32_t vu0CallMicroprogram(uint8_t* rdram, R5900Context* ctx, uint32_t startAddress);
    void deliverPendingInterrupts(uint8_t* rdram, R5900Context* ctx);
    void kickDma(uint8_t* rdram, R5900Context* ctx, uint32_t pcr, uint32_t stat, uint32_t tadr,
                 uint32_t chcr);
    // Any thread: hands an event to the scheduler (EeScheduler::postEvent).
    void postSchedulerEvent(const EeEvent& event);

    // --- guest heap and invocation-stack area ------------------------------
    uint32_t guestMalloc(uint32_t size, uint32_t alignment = 16);
    uint32_t guestCalloc(uint32_t count, uint32_t size, uint32_t alignment = 16);
    uint32_t guestRealloc(uint32_t address, uint32_t size, uint32_t alignment = 16);
    void guestFree(uint32_t address);
    void setGuestHeapRange(uint32_t base, uint32_t end);
    void setupGuestHeap(uint32_t base, uint32_t end);
    uint32_t guestHeapBase();
    uint32_t guestHeapEnd();
    uint32_t guestHeapBreak();
    void setInvocationStackArea(uint32_t start, uint32_t top);
    uint32_t allocInvocationStack(uint32_t size, uint32_t alignment = 16);

    // --- runtime maps (under `mutex`) -------------------------------------
    void addThreadExitHandler(uint32_t threadId, uint32_t handler, uint32_t argument);
    std::vector<ThreadExitHandler> takeThreadExitHandlers(uint32_t threadId);
    void dropThreadExitHandlers(uint32_t threadId);
    bool findSyscallOverride(int32_t number, uint32_t& handler);
    void setSyscallOverride(uint8_t* rdram, int32_t number, uint32_t handler);
    void prepareKernelWords(uint8_t* rdram);

    // --- IOP forwarders ----------------------------------------------------
    kovu::iop::IopModuleLoadResult iopLoadModule(const std::string& path, const uint8_t* args,
                                                 uint32_t argsLength);
    kovu::iop::IopModuleLoadResult iopLoadModuleBuffer(uint32_t guestAddress, const uint8_t* args,
                                                       uint32_t argsLength);
    bool iopStopModule(int32_t moduleId, int32_t& result);
    int iopPrecheckRpc(const kovu::iop::IopRpcLayoutQuery& query);
    bool iopHasRpcServer(uint32_t serviceId);
    kovu::iop::IopRpcResult iopCallRpc(uint8_t* rdram, R5900Context* ctx, kovu::iop::IopRpcCall& call);
    void iopNotifyTransfer(uint8_t* rdram, const kovu::iop::SifTransferNotice& transfer);
    void iopAdvance(uint64_t eeCycles) noexcept;
    void iopReset();
    kovu::iop::IopDiagnostics iopDiagnostics();
    uint32_t iopAllocMemory(uint32_t size, uint32_t alignment);
    int32_t iopFreeMemory(uint32_t iopAddress);
    bool iopReadMemory(uint32_t iopAddress, void* buffer, uint32_t length);
    bool iopWriteMemory(uint32_t iopAddress, const void* buffer, uint32_t length);
    bool iopZeroMemory(uint32_t iopAddress, uint32_t length);
    bool iopCheckRange(uint32_t iopAddress, uint32_t length);

    // --- members, in construction order -------------------------------------
    GuestMemory memory;

private:
    std::shared_ptr<void> partsOwner_;  // keeps the subsystems named below

public:
    // The subsystems of PS2RuntimeParts; null in a runtime built without them.
    GifPacketQueue* const gifQueue;
    GSFrontEnd* const gs;
    SpuSfxPlayer* const sfx;
    Rom0ProfileRegistry* const rom0Profiles;
    GuestOpenFileTable* const openFiles;
    VuCore* const vu0;
    VuCore* const vu1;
    // Held by shared_ptr for its deleter, which the builder's code supplies:
    // the runtime destroys them without knowing their types.
    std::shared_ptr<PS2IopHostAdapter> iopHost;
    std::shared_ptr<kovu::iop::IopRuntime> iop;
    R5900Context mainContext;
    std::shared_ptr<EeScheduler> schedulerPtr;
    // The guest clock that guestBranch and chargeCycles charge inline. The
    // scheduler keeps it (its cycles, attention cycle and wake flag); until
    // one is installed every charge asks for it.
    GuestClock guestClock;
    // The builder's part of the destruction (the machine's closes the host
    // window and audio, the IOP side and the VU1 program cache): called by
    // the destructor after the stop, before any member goes. Null: none.
    void (*teardown)(PS2Runtime& runtime) = nullptr;
    // The IOP side lives above the kernel: the scheduler gives it time
    // through this entry, which the machine points at iopAdvance. Null gives
    // the IOP no time.
    void (*iopClock)(PS2Runtime& runtime, uint64_t eeCycles) noexcept = nullptr;
    // requestStop's message to the scheduler (kernel/), which the machine
    // installs with it. Null: the stop flag alone.
    void (*schedulerStop)(PS2Runtime& runtime) = nullptr;
    // syncCoreSubsystems' binding of the owned subsystems to new memory
    // blocks, which the machine installs. Null: nothing can be bound.
    bool (*coreBinder)(PS2Runtime& runtime) = nullptr;

    std::mutex mutex;  // guards the three maps below
    std::unordered_map<uint32_t, std::vector<ThreadExitHandler>> threadExitHandlers;
    std::unordered_map<int32_t, uint32_t> syscallOverrides;
    // setSyscallOverride keeps it at the map's size; while it is 0 a syscall
    // learns that no override is set by one load, without the lock.
    std::atomic<uint32_t> syscallOverrideCount{0};
    std::unordered_set<uint32_t> kernelWords;

    // The guest heap and the invocation-stack area, each under its own lock.
    GuestHeap heap;
    GuestStackArea stackArea;

    std::atomic<int32_t> missingBranchPolicy{1};
    std::atomic<bool> missingBranchReported{false};
    std::atomic<bool> stopRequested{false};
    AttachHooks attachHooks;
    DispatchPoint lastDispatch;
    uint8_t* boundRdram = nullptr;
    uint8_t* boundGsMemory = nullptr;

    // How the game thread ended: written by the game thread before it raises
    // its done flag, read by the entry point once run() has joined it.
    bool gameThreadFailed = false;
    std::string gameThreadError;  // the text of the exception that ended it
};

// A call and its return in the common case: the charge stays below the
// scheduler's attention cycle and the target is filled.
inline bool PS2Runtime::guestBranch(uint8_t* rdram, R5900Context* ctx, uint32_t target, uint32_t source,
                                    uint32_t returnAddress, GuestBranchKind kind, const char* operation) {
    constexpr uint32_t kCyclesPerBranch = 8;
    ctx->pc = target;
    if (guestClock.charge(kCyclesPerBranch)) [[unlikely]] {
        return finishGuestBranch(rdram, ctx, target, source, returnAddress, kind, operation);
    }
    const GuestFunction callee = guestFunctionTable().find(target);
    if (!isGuestCall(kind) || callee == nullptr) [[unlikely]] {
        return finishGuestBranch(rdram, ctx, target, source, returnAddress, kind, operation);
    }
    return callGuestCallee(callee, rdram, ctx, target, returnAddress);
}

// False when the stop flag is set or pc is 0 (a thread or nested call ended).
// A callee that leaves pc at its own address (a bound handler) returns to the
// return address.
inline bool PS2Runtime::callGuestCallee(GuestFunction callee, uint8_t* rdram, R5900Context* ctx, uint32_t target,
                                        uint32_t returnAddress) {
    recordRecentDispatch(target);
    callee(rdram, ctx, this);
    if (isStopRequested()) [[unlikely]] return false;
    const uint32_t pc = ctx->pc;
    if (pc == target) {
        ctx->pc = returnAddress;
        return true;
    }
    return pc != 0 && pc == returnAddress;
}

inline bool PS2Runtime::chargeCycles(uint32_t cycles) { return guestClock.charge(cycles) && attendScheduler(); }
