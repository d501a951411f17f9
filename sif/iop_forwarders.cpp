// PS2Runtime's forwarders to the IOP side. A bound call runs inside a guest
// binding scope of the host adapter (locked for the whole call); the timed
// ones count as IOP time in the timing statistics.

#include "iop/emulator.h"
#include "sif/iop_runtime.h"
#include "sif/ps2_iop_host_adapter.h"
#include "runtime/ps2_runtime.h"
#include "runtime/timing_profiler.h"

// Module loads bring no guest context, so the binding is made with a null one and this runtime's
// own RDRAM. The scope has to be a named local: it then lasts until the load has returned, where
// an unnamed temporary would end before the load began.
kovu::iop::IopModuleLoadResult PS2Runtime::iopLoadModule(const std::string& path, const uint8_t* args,
                                                         uint32_t argsLength) {
    PS2IopHostAdapter::GuestBindingScope bound(*iopHost, nullptr, memory.getRDRAM());
    return iop->loadModule(path, args, int32_t(argsLength));
}

kovu::iop::IopModuleLoadResult PS2Runtime::iopLoadModuleBuffer(uint32_t guestAddress, const uint8_t* args,
                                                               uint32_t argsLength) {
    PS2IopHostAdapter::GuestBindingScope bound(*iopHost, nullptr, memory.getRDRAM());
    return iop->loadModuleBuffer(guestAddress, args, int32_t(argsLength));
}

bool PS2Runtime::iopStopModule(int32_t moduleId, int32_t& result) {
    PS2IopHostAdapter::GuestBindingScope bound(*iopHost, nullptr, memory.getRDRAM());
    return iop->stopModule(moduleId, result);
}

// The hint is passed on as it comes, kLayoutNoOpinion included when no active service has an
// answer.
int PS2Runtime::iopPrecheckRpc(const kovu::iop::IopRpcLayoutQuery& query) { return iop->callLayoutHint(query); }

bool PS2Runtime::iopHasRpcServer(uint32_t serviceId) { return iop->hasService(serviceId); }

// The token of this binding is written into the caller's call before the IOP side sees it, so the
// scope has to exist first. The timed section opens after the scope, so a wait for the adapter's
// lock is not counted as IOP time, and it closes before the scope does.
kovu::iop::IopRpcResult PS2Runtime::iopCallRpc(uint8_t* rdram, R5900Context* ctx, kovu::iop::IopRpcCall& call) {
    PS2IopHostAdapter::GuestBindingScope bound(*iopHost, ctx, rdram);
    TimedSection timed(TimingCategory::Iop);
    call.bindingToken = bound.token();
    return iop->callRpc(call);
}

void PS2Runtime::iopNotifyTransfer(uint8_t* rdram, const kovu::iop::SifTransferNotice& transfer) {
    PS2IopHostAdapter::GuestBindingScope bound(*iopHost, nullptr, rdram);
    TimedSection timed(TimingCategory::Iop);
    iop->onSifTransfer(transfer);
}

void PS2Runtime::iopAdvance(uint64_t eeCycles) noexcept {
    TimedSection timed(TimingCategory::Iop);
    iop->advance(eeCycles);
}

void PS2Runtime::iopReset() { iop->reset(); }

kovu::iop::IopDiagnostics PS2Runtime::iopDiagnostics() { return iop->snapshot(); }

// Without an IOP side the answer is 0, which the heap calls put in v0 unchanged.
uint32_t PS2Runtime::iopAllocMemory(uint32_t size, uint32_t alignment) {
    return iop ? iop->emulator().allocIopMemory(size, alignment) : 0;
}

// 1 when the block was released, 0 when refused or without an IOP side.
int32_t PS2Runtime::iopFreeMemory(uint32_t iopAddress) {
    return iop && iop->emulator().freeIopMemory(iopAddress) ? 1 : 0;
}

// Without an IOP side the && stops before the emulator is reached: the answer is false and buffer
// keeps what it held.
bool PS2Runtime::iopReadMemory(uint32_t iopAddress, void* buffer, uint32_t length) {
    return iop && iop->emulator().readMemory(iopAddress, buffer, length);
}

bool PS2Runtime::iopWriteMemory(uint32_t iopAddress, const void* buffer, uint32_t length) {
    return iop && iop->emulator().writeMemory(iopAddress, buffer, length);
}

bool PS2Runtime::iopZeroMemory(uint32_t iopAddress, uint32_t length) {
    return iop && iop->emulator().zeroMemory(iopAddress, length);
}

bool PS2Runtime::iopCheckRange(uint32_t iopAddress, uint32_t length) {
    return iop && iop->emulator().checkRange(iopAddress, length);
}
