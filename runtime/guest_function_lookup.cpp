// PS2Runtime's replacement and lookup in the guest function table.

#include <cstdio>
#include <string>

#include "runtime/guest_function_table.h"
#include "runtime/ps2_runtime.h"

// Fails for a misaligned PC as well as for one outside the table, and then leaves the table
// unchanged.
bool PS2Runtime::replaceGuestFunction(uint32_t pc, GuestFunction fn) {
    if (guestFunctionTable().set(pc, fn)) return true;
    std::fprintf(stderr, "[function-table] cannot replace guest PC 0x%x: outside generated dense table [0x%x, 0x%x)\n",
                 pc, GuestFunctionTable::kFirstPc, GuestFunctionTable::kEndPc);
    return false;
}

bool PS2Runtime::hasGuestFunction(uint32_t pc) const { return guestFunctionTable().find(pc) != nullptr; }

// Neither records the PC nor reports a miss, so wrapping an entry leaves the dispatch trace as it
// was. The answer is never null, so a wrapper can call it without a test.
GuestFunction PS2Runtime::entryToWrap(uint32_t pc) const {
    if (GuestFunction fn = guestFunctionTable().find(pc)) return fn;
    return &missingGuestFunctionStub;
}

GuestFunction PS2Runtime::lookupGuestFunction(uint32_t pc) {
    // Recorded before the search, so on a miss the failing PC is the last one in the printed
    // trace.
    recordRecentDispatch(pc);
    if (GuestFunction fn = guestFunctionTable().find(pc)) return fn;
    const std::string trace = formatRecentDispatches();
    std::fprintf(stderr,
                 "Error: No exact recompiled function for guest PC 0x%x tableBase=0x%x tableEnd=0x%x "
                 "codeRegion=%s trace=%s\n",
                 pc, GuestFunctionTable::kFirstPc, GuestFunctionTable::kEndPc,
                 memory.isCodeAddress(pc) ? "yes" : "no", trace.c_str());
    // The stub reports ctx->pc rather than this pc, so the caller's context must already hold the
    // target when it calls the result.
    return &missingGuestFunctionStub;
}
