// sysmem and heaplib: blocks of the one IOP allocator and their queries.

#include "iop/heaplib.h"
#include "iop/host.h"
#include "iop/memory.h"
#include "iop/sysmem.h"

namespace kovu::iop::detail {

namespace {
constexpr uint32_t kBlockAlignment = 16;
// Guest code sees this in v0 as the signed value -1, the failure result of the calls below that do
// not use 0 for it.
constexpr uint32_t kMinusOne = 0xFFFFFFFF;
}  // namespace

bool IopSysmem::handle(uint32_t exportIndex, IopCpuContext& ctx) {
    const uint32_t a0 = ctx.gpr[iop_reg::kA0];
    const uint32_t a1 = ctx.gpr[iop_reg::kA1];
    uint32_t& v0 = ctx.gpr[iop_reg::kV0];
    switch (exportIndex) {
    case 4:
        // The size comes from a1. a2 counts as an address only when a0 equals kFixedAddressMode;
        // with other modes the 0 passed here asks for first fit.
        v0 = memory_.allocIopBlock(a1, kBlockAlignment, a0 == kFixedAddressMode ? ctx.gpr[iop_reg::kA2] : 0);
        return true;
    case 5: v0 = memory_.freeIopBlock(a0) ? 0 : kMinusOne; return true;
    case 6: v0 = IopMemory::kRamSize; return true;
    case 7:
    case 8: v0 = memory_.largestFreeBlock(); return true;
    case 9: {
        const auto block = memory_.findBlock(a0);
        // A miss gives 0 here, which cannot be mistaken for a block because no block starts at 0;
        // the size query in case 10 answers a miss with -1 instead.
        v0 = block ? block->address : 0;
        return true;
    }
    case 10: {
        const auto block = memory_.findBlock(a0);
        v0 = block ? block->size : kMinusOne;
        return true;
    }
    case 14: {
        const std::string text = memory_.readString(a0, kPrintMaxBytes);
        host_.log(kIopLogInfo, "[IOP Kprintf] " + text);
        // The result is the number of bytes read, which readString caps at kPrintMaxBytes.
        v0 = static_cast<uint32_t>(text.size());
        return true;
    }
    case 15: v0 = 0; return true;
    default: return false;
    }
}

bool IopHeaplib::handle(uint32_t exportIndex, IopCpuContext& ctx) {
    const uint32_t a0 = ctx.gpr[iop_reg::kA0];
    const uint32_t a1 = ctx.gpr[iop_reg::kA1];
    uint32_t& v0 = ctx.gpr[iop_reg::kV0];
    switch (exportIndex) {
    // A heap is represented by a 16-byte block whose address serves as its handle. Case 6 ignores
    // the handle in a0 and takes a1 bytes straight from the shared allocator.
    case 4: v0 = memory_.allocIopBlock(16, kBlockAlignment); return true;
    case 5:
        // A zero handle is skipped, and v0 is 0 whether or not a block was freed.
        if (a0 != 0) memory_.freeIopBlock(a0);
        v0 = 0;
        return true;
    case 6: v0 = memory_.allocIopBlock(a1, kBlockAlignment); return true;
    case 7: v0 = memory_.freeIopBlock(a1) ? 0 : kMinusOne; return true;
    case 8: v0 = memory_.largestFreeBlock(); return true;
    case 11: v0 = 0; return true;
    case 15: {
        const auto block = memory_.findBlock(a0);
        v0 = block ? block->size : kMinusOne;
        return true;
    }
    default: return false;
    }
}

}  // namespace kovu::iop::detail
