/*
 * Joins the parts of the emulated IOP into one machine and offers it through a thin wrapper that
 * forwards to Impl. The state of the machine lives in the parts and in Impl's own tables and
 * clock. publish copies counts and a text dump out of them, and the const queries read only those
 * copies, so they do not walk tables that may be changing. Code that changes the threads, servers
 * or modules therefore has to publish afterwards, or the queries keep showing the old state.
 */
#include "iop/emulator.h"

#include <cstdio>

#include "iop/emulator_impl.h"
#include "iop/host.h"

namespace kovu::iop::detail {

namespace {
// The dump is rebuilt for other threads at most this often in IOP time
// (about 27 ms), and at every load, stop and reset.
constexpr uint64_t kTextPublishInterval = 1'000'000;
}  // namespace

// C++ builds members in the order the class declares them, not the order of this list. A part
// whose constructor uses memory or threads needs them declared before it.
IopEmulator::Impl::Impl(IopHost& hostRef)
    : host(&hostRef),
      sysmem(hostRef, memory),
      threads(memory),
      cdvdman(std::make_unique<IopCdvdman>(hostRef, memory, threads)),
      vblank(threads),
      sif(hostRef, memory, threads, *this),
      sysclib(memory),
      stdio(hostRef, memory),
      heaplib(memory),
      intrman(memory),
      ioman(memory),
      interpreter(memory),
      exports(memory),
      loadcore(memory, exports) {
    // The SPU2 mixes on the IOP's own time, up to the present of every access.
    memory.spu2().setCycleClock(&now);
}

void IopEmulator::Impl::reset() {
    memory.reset();
    threads.reset();
    modules.clear();
    exports.reset();
    sif.reset();
    cdvdman->reset();
    intrman.reset();
    timers.reset();
    ioman.reset();
    pendingInterrupts.clear();
    timedCallbacks.clear();
    fixedImages.clear();
    nextModuleId = 1;
    moduleArenaNext = kModuleArenaBase;
    now = 0;
    instructionsExecuted = 0;
    eeCycleAccumulator = 0;
    currentContext = nullptr;
    interruptsBusy = false;
    callbacksBusy = false;
    callDepth = 0;
    // Comes last because it reads the tables and the clock reset above; earlier it would publish
    // leftovers of the previous run.
    publish(true);
}

void IopEmulator::Impl::log(uint32_t level, const std::string& text) { host->log(level, text); }

// Each counter is atomic by itself, but the five are not stored as a group, so a reader may see
// some values from this call and others from the one before.
void IopEmulator::Impl::publish(bool withText) {
    publishedCycles.store(now, std::memory_order_relaxed);
    publishedInstructions.store(instructionsExecuted, std::memory_order_relaxed);
    publishedModules.store(modules.size(), std::memory_order_relaxed);
    publishedThreads.store(threads.threadCount(), std::memory_order_relaxed);
    publishedServers.store(sif.serverCount(), std::memory_order_relaxed);
    // With the text last built at 5,000,000, a plain call at 5,400,000 refreshes only the
    // counters, and one at 6,000,000 rebuilds the text too. A clock that has gone back, as after a
    // reset, also makes it due.
    if (withText || now - textPublishedAt >= kTextPublishInterval || now < textPublishedAt) {
        // Built before the lock is taken, so a thread in describe() waits only for the move, not
        // for the whole dump.
        std::string text = describeNow();
        std::lock_guard<std::mutex> lock(publishedTextMutex);
        publishedText = std::move(text);
        textPublishedAt = now;
    }
}

std::string IopEmulator::Impl::describeNow() const {
    std::string text = threads.dumpThreads();
    text += sif.dumpRpcServers();
    text += "modules:";
    for (const auto& [id, module] : modules) {
        char entry[96];
        // snprintf cuts an entry at 95 characters, so a very long module name loses its end and
        // its base address but cannot overrun the buffer.
        std::snprintf(entry, sizeof(entry), " %s@0x%x", module.name.c_str(), module.base);
        text += entry;
    }
    return text;
}

// Whatever belongs to the module is found by its address range: its threads, RPC servers and
// exports go before the record that holds the range is erased. An unknown id returns false and
// leaves result untouched.
bool IopEmulator::Impl::stopModule(int32_t id, int32_t* result) {
    const auto it = modules.find(id);
    if (it == modules.end()) return false;
    const uint32_t base = it->second.base;
    const uint32_t size = it->second.size;
    threads.killThreadsInRange(base, size);
    sif.dropServersInRange(base, size);
    exports.removeInRange(base, size);
    modules.erase(it);
    threads.reapDeadThreads();
    if (result != nullptr) *result = 0;
    publish(true);
    return true;
}

// ---- the wrapper ------------------------------------------------------------

IopEmulator::IopEmulator(IopHost& host) : impl_(std::make_unique<Impl>(host)) { impl_->reset(); }
// Defined here because unique_ptr needs the complete Impl to delete it.
IopEmulator::~IopEmulator() = default;

void IopEmulator::reset() { impl_->reset(); }

IopModuleLoadResult IopEmulator::loadModule(std::string_view path, const uint8_t* args, int32_t argsLength) {
    return impl_->loadModule(path, args, argsLength);
}

IopModuleLoadResult IopEmulator::loadModuleBuffer(uint32_t eeAddress, const uint8_t* args, int32_t argsLength) {
    return impl_->loadModuleBuffer(eeAddress, args, argsLength);
}

bool IopEmulator::stopModule(int32_t moduleId, int32_t* result) { return impl_->stopModule(moduleId, result); }

IopRpcResult IopEmulator::callRpcServer(const IopRpcCall& call) {
    IopRpcResult result = impl_->sif.callRpcServer(call);
    // The call may have changed the clock or the counts, so the counters are refreshed at once;
    // the text is rebuilt only when due.
    impl_->publish(false);
    return result;
}

bool IopEmulator::hasRpcServer(uint32_t serviceId) { return impl_->sif.hasRpcServer(serviceId); }

void IopEmulator::onSifTransfer(const SifTransferNotice&) {}

void IopEmulator::advance(uint64_t eeCycles) { impl_->advance(eeCycles); }

uint32_t IopEmulator::allocIopMemory(uint32_t size, uint32_t alignment) {
    return impl_->memory.allocIopBlock(size, alignment);
}

bool IopEmulator::freeIopMemory(uint32_t iopAddress) { return impl_->memory.freeIopBlock(iopAddress); }

// The mask ignores bit 31, so it accepts 0x00000000 to 0x001FFFFF and the same 2 MB at 0x80000000;
// the second test adds the mirror at 0xA0000000. 0x80010000 passes and 0x00200000 does not. The
// length is then checked on the physical address.
bool IopEmulator::checkRange(uint32_t iopAddress, uint32_t length) {
    const bool segmentOk = (iopAddress & 0x7FE00000u) == 0 || (iopAddress >= 0xA0000000u && iopAddress <= 0xA01FFFFFu);
    return segmentOk && IopMemory::inRam(IopMemory::physicalAddress(iopAddress), length);
}

bool IopEmulator::readMemory(uint32_t iopAddress, void* buffer, uint32_t length) {
    // The range is tested first, so memory is not touched when it fails; writing and zeroing work
    // the same way.
    return checkRange(iopAddress, length) && impl_->memory.readBlock(iopAddress, buffer, length);
}

bool IopEmulator::writeMemory(uint32_t iopAddress, const void* buffer, uint32_t length) {
    return checkRange(iopAddress, length) && impl_->memory.writeBlock(iopAddress, buffer, length);
}

bool IopEmulator::zeroMemory(uint32_t iopAddress, uint32_t length) {
    return checkRange(iopAddress, length) && impl_->memory.zeroBlock(iopAddress, length);
}

uint64_t IopEmulator::cycles() const { return impl_->publishedCycles.load(std::memory_order_relaxed); }
uint64_t IopEmulator::instructions() const { return impl_->publishedInstructions.load(std::memory_order_relaxed); }
uint32_t IopEmulator::moduleCount() const { return uint32_t(impl_->publishedModules.load(std::memory_order_relaxed)); }
uint32_t IopEmulator::threadCount() const { return uint32_t(impl_->publishedThreads.load(std::memory_order_relaxed)); }
uint32_t IopEmulator::rpcServerCount() const { return uint32_t(impl_->publishedServers.load(std::memory_order_relaxed)); }

// Returns a copy made under the lock, so a later publish cannot change the text in the caller's
// hands.
std::string IopEmulator::describe() const {
    std::lock_guard<std::mutex> lock(impl_->publishedTextMutex);
    return impl_->publishedText;
}

// This is the live memory, not a published copy, and no lock is taken for it.
IopMemory& IopEmulator::memory() { return impl_->memory; }
IopHost& IopEmulator::host() { return *impl_->host; }

}  // namespace kovu::iop::detail
