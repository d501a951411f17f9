// The import dispatch: an import stub call is served by the kernel library
// of its name (compared case-insensitively, same length only), else by an
// export table that a loaded module registered, else logged as unhandled.

#include <cstdio>

#include "iop/emulator_impl.h"
#include "iop/host.h"

namespace kovu::iop::detail {

// Host libraries come before registered tables, so a loaded module cannot override an export
// served here. Branches that test the name and the handler together fall through when the handler
// refuses the index, which lets a module's table supply it. Those that return NotServed end the
// search at once, without the table lookup or the warning: a refused heaplib index goes on, a
// refused sysclib index does not.
IopImportAnswer IopEmulator::Impl::dispatchIopImport(const IrxImportInfo& import, IopCpuContext& ctx) {
    const std::string_view name = import.library;
    const uint32_t index = import.exportIndex;
    auto is = [name](std::string_view library) { return sameLibraryName(name, library); };
    auto served = [&ctx](uint32_t v0) {
        ctx.gpr[iop_reg::kV0] = v0;
        return IopImportAnswer::Served;
    };

    if (is("sysmem") && sysmem.handle(index, ctx)) return IopImportAnswer::Served;
    if (is("cdvdman") && cdvdman->handle(index, ctx)) {
        // The completion is queued rather than run inside the import, so the calling code gets its
        // result first. With now at 1,000 it falls due at cycle 1,128; the multimap keeps several
        // callbacks due at the same cycle.
        if (const auto callback = cdvdman->takePendingCallback()) {
            timedCallbacks.emplace(now + kCdvdCallbackDelay,
                                   IopTimedCallback{callback->function, callback->gp, callback->argument});
        }
        return IopImportAnswer::Served;
    }
    if (is("loadcore") && loadcore.handle(index, ctx)) return IopImportAnswer::Served;
    if (is("thbase") || is("threadman")) {
        return threads.hleThbase(index, ctx, now) ? IopImportAnswer::Served : IopImportAnswer::NotServed;
    }
    if (is("sifcmd")) return sif.hleSifcmd(index, ctx) ? IopImportAnswer::Served : IopImportAnswer::NotServed;
    if (is("thsemap")) return threads.hleThsemap(index, ctx) ? IopImportAnswer::Served : IopImportAnswer::NotServed;
    if (is("thevent")) return threads.hleThevent(index, ctx) ? IopImportAnswer::Served : IopImportAnswer::NotServed;
    if (is("intrman") && intrman.hleIntrman(index, ctx, *this)) return IopImportAnswer::Served;
    // Just these two indexes are answered with 0; other secrman calls go on to the registered
    // tables.
    if (is("secrman") && (index == 4 || index == 5)) return served(0);
    if (is("modload") && index == 13) return served(0);
    if (is("ioman") && ioman.handle(index, ctx, *this)) return IopImportAnswer::Served;
    if (is("sifman")) return sif.hleSifman(index, ctx) ? IopImportAnswer::Served : IopImportAnswer::NotServed;
    if (is("vblank") && vblank.hleVblank(index, ctx, now)) return IopImportAnswer::Served;
    if (is("timrman") && timers.hleTimrman(index, ctx, now)) return IopImportAnswer::Served;
    // Every index succeeds with 0, so a registered dmacman table is never consulted.
    if (is("dmacman")) return served(0);
    if (is("stdio") && stdio.handle(index, ctx)) return IopImportAnswer::Served;
    if (is("sysclib")) return sysclib.handle(index, ctx) ? IopImportAnswer::Served : IopImportAnswer::NotServed;
    if (is("heaplib") && heaplib.handle(index, ctx)) return IopImportAnswer::Served;

    // Zero can stand for "not found" because registration stops at the first zero word and so
    // never stores one. On a hit ra is left alone, and the export starts as a fresh instruction
    // outside any delay slot.
    if (const uint32_t function = exports.findIrxExport(name, index, import.version); function != 0) {
        ctx.pc = function;
        ctx.inDelaySlot = false;
        return IopImportAnswer::ContinueAtExport;
    }
    char text[160];
    std::snprintf(text, sizeof(text), "[IOP] unhandled import %s:%u version=0x%x pc=0x%x", import.library.c_str(),
                  index, import.version, ctx.pc);
    log(kIopLogWarning, text);
    // Clears v0 so the caller does not take a stale register value for a result.
    ctx.gpr[iop_reg::kV0] = 0;
    return IopImportAnswer::NotServed;
}

}  // namespace kovu::iop::detail
