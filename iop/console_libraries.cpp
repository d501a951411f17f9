// stdio: what IRX modules print, one log line per call, the text as it
// stands.

#include "iop/host.h"
#include "iop/memory.h"
#include "iop/iop_stdio.h"

namespace kovu::iop::detail {

// Format arguments are not expanded, so "n=%d" is logged that way, and the returned length of 4 is
// that of the raw text.
uint32_t IopStdio::logText(const char* prefix, uint32_t address) {
    const std::string text = memory_.readString(address, kTextMaxBytes);
    host_.log(kIopLogInfo, prefix + text);
    return static_cast<uint32_t>(text.size());
}

bool IopStdio::handle(uint32_t exportIndex, IopCpuContext& ctx) {
    const uint32_t a0 = ctx.gpr[iop_reg::kA0];
    const uint32_t a1 = ctx.gpr[iop_reg::kA1];
    uint32_t& v0 = ctx.gpr[iop_reg::kV0];
    switch (exportIndex) {
    case 4: v0 = logText("[IOP printf] ", a0); return true;
    case 5:
    case 10: v0 = 0xFFFFFFFF; return true;
    case 6:
        // Only the low byte counts: 0x141 logs "A" and returns 0x41.
        host_.log(kIopLogInfo, std::string("[IOP putchar] ") + static_cast<char>(a0 & 0xFF));
        v0 = a0 & 0xFF;
        return true;
    // The extra 1 stands for the newline that puts adds, so "abc" returns 4.
    case 7: v0 = logText("[IOP puts] ", a0) + 1; return true;
    case 8:
    case 13: v0 = 0; return true;
    // The descriptor comes first in this call, so the text is in a1; in export 12 the text comes
    // first.
    case 9: v0 = logText("[IOP fdprintf] ", a1); return true;
    case 11: v0 = a0 & 0xFF; return true;
    case 12: v0 = logText("[IOP fdputs] ", a0); return true;
    case 14: v0 = logText("[IOP vfdprintf] ", a1); return true;
    default: return false;
    }
}

}  // namespace kovu::iop::detail
