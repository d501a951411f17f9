/*
 * Builds and stops the emulated machine's central object and keeps its small kernel-side tables.
 * The constructor takes subsystem pointers from the caller and holds their owner, while the
 * destructor stops the run before the builder's teardown hook takes its part down. Thread exit
 * handlers, syscall overrides and the set of written kernel words share one mutex. An override
 * lives in the map first and is mirrored into guest RAM second, so prepareKernelWords can rebuild
 * the mirror from the map.
 */
#include "runtime/ps2_runtime.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kSyscallVectorTable = 0x11F80;  // RDRAM mirror of the kernel's syscall vectors
constexpr int64_t kLastKernelWordOffset = 0x7FFFC;

// RDRAM offset of the syscall vector mirror word of a number; -1 outside the
// 512 KB kernel area.
int64_t syscallVectorOffset(int32_t number) {
    // Widened to 64 bits before multiplying: number 0x40000000 would wrap to offset 0x11F80 in 32
    // bits and pass the range check. Negative numbers are valid down to -0x47E0, which gives
    // offset 0; the highest is 0x1B81F, which gives 0x7FFFC.
    const int64_t offset = int64_t(kSyscallVectorTable) + 4 * int64_t(number);
    return offset >= 0 && offset <= kLastKernelWordOffset ? offset : -1;
}

void writeKernelWord(uint8_t* rdram, uint32_t offset, uint32_t value) {
    std::memcpy(rdram + offset, &value, sizeof(value));
}

}  // namespace

PS2Runtime::PS2Runtime(PS2RuntimeParts parts)
    : partsOwner_(std::move(parts.owner)),
      gifQueue(parts.gifQueue),
      gs(parts.gs),
      sfx(parts.sfx),
      rom0Profiles(parts.rom0Profiles),
      openFiles(parts.openFiles),
      vu0(parts.vu0),
      vu1(parts.vu1) {
    // The context has no default member values, so its registers are indeterminate until this
    // call.
    mainContext.resetToFresh();
}

PS2Runtime::~PS2Runtime() {
    // A destructor is noexcept by default, so an exception that left it would end the process.
    try {
        requestStop();
        // The VIF1 worker calls into the GS front end and the VU1 engine:
        // it stops before any of them goes away.
        memory.stopVifWorker();
        if (teardown != nullptr) teardown(*this);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[~PS2Runtime] cleanup exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "[~PS2Runtime] cleanup exception: unknown\n");
    }
}

void PS2Runtime::requestStop() {
    bool expected = false;
    // Only the first caller wins the exchange and prints; the scheduler hook below runs on every
    // call.
    if (stopRequested.compare_exchange_strong(expected, true)) {
        std::printf("[vek] PS2Runtime::requestStop pc=0x%x ra=0x%x\n", lastDispatch.pc.load(), lastDispatch.ra.load());
        std::fflush(stdout);
    }
    if (schedulerStop != nullptr) schedulerStop(*this);
}

bool PS2Runtime::syncCoreSubsystems() {
    uint8_t* const rdram = memory.getRDRAM();
    uint8_t* const gsMemory = memory.getGSMemory();
    if (rdram == nullptr || gsMemory == nullptr) return false;
    if (rdram == boundRdram && gsMemory == boundGsMemory) return true;
    if (coreBinder == nullptr || !coreBinder(*this)) return false;
    // Recorded only after the binder succeeds, so a failed binding is tried again on the next
    // call.
    boundRdram = rdram;
    boundGsMemory = gsMemory;
    return true;
}

void PS2Runtime::setAttachHooks(AttachHooks::Hook attach, AttachHooks::Hook frame, AttachHooks::Hook detach,
                                void* userData) {
    // The old detach hook runs with its own userData, before both are overwritten. The new attach
    // hook is stored, not called.
    if (attachHooks.attached && attachHooks.detach != nullptr) {
        attachHooks.detach(this, attachHooks.userData);
        attachHooks.attached = false;
    }
    attachHooks.attach = attach;
    attachHooks.frame = frame;
    attachHooks.detach = detach;
    attachHooks.userData = userData;
}

// --- the runtime's maps ------------------------------------------------------

void PS2Runtime::addThreadExitHandler(uint32_t threadId, uint32_t handler, uint32_t argument) {
    std::lock_guard<std::mutex> lock(mutex);
    threadExitHandlers[threadId].push_back(ThreadExitHandler{handler, argument});
}

std::vector<ThreadExitHandler> PS2Runtime::takeThreadExitHandlers(uint32_t threadId) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = threadExitHandlers.find(threadId);
    if (it == threadExitHandlers.end()) return {};
    // Moved out and erased under the lock, so each registration is handed out once and the caller
    // can run the handlers without holding the mutex.
    std::vector<ThreadExitHandler> handlers = std::move(it->second);
    threadExitHandlers.erase(it);
    return handlers;
}

void PS2Runtime::dropThreadExitHandlers(uint32_t threadId) {
    std::lock_guard<std::mutex> lock(mutex);
    threadExitHandlers.erase(threadId);
}

bool PS2Runtime::findSyscallOverride(int32_t number, uint32_t& handler) {
    // Pairs with the release store in setSyscallOverride. On a false return, handler is left
    // untouched.
    if (syscallOverrideCount.load(std::memory_order_acquire) == 0) return false;
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = syscallOverrides.find(number);
    if (it == syscallOverrides.end()) return false;
    handler = it->second;
    return true;
}

void PS2Runtime::setSyscallOverride(uint8_t* rdram, int32_t number, uint32_t handler) {
    std::lock_guard<std::mutex> lock(mutex);
    // Handler 0 means removal, so the map never holds a zero entry.
    if (handler != 0) {
        syscallOverrides[number] = handler;
    } else {
        syscallOverrides.erase(number);
    }
    syscallOverrideCount.store(static_cast<uint32_t>(syscallOverrides.size()), std::memory_order_release);
    const int64_t offset = syscallVectorOffset(number);
    // The override is already in force here; only its guest RAM mirror is skipped.
    if (offset < 0 || rdram == nullptr) return;
    writeKernelWord(rdram, uint32_t(offset), handler);
    if (handler != 0) {
        kernelWords.insert(uint32_t(offset));
    } else {
        kernelWords.erase(uint32_t(offset));
    }
}

void PS2Runtime::prepareKernelWords(uint8_t* rdram) {
    if (rdram == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex);
    // Clears what earlier calls wrote, so words of overrides since removed do not linger before
    // the current ones are replayed.
    for (const uint32_t offset : kernelWords) writeKernelWord(rdram, offset, 0);
    kernelWords.clear();
    writeKernelWord(rdram, 0x2F0, 0x8001);
    writeKernelWord(rdram, 0x2F8, 0x1F80);
    kernelWords.insert(0x2F0);
    kernelWords.insert(0x2F8);
    for (const auto& [number, handler] : syscallOverrides) {
        const int64_t offset = syscallVectorOffset(number);
        if (offset < 0) continue;
        writeKernelWord(rdram, uint32_t(offset), handler);
        kernelWords.insert(uint32_t(offset));
    }
}
