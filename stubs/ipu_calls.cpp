// The IPU library calls. Pictures are decoded on the host, so the IPU itself
// only needs the reset the game's library performs: sceIpuInit runs the
// game's own initialisation routine first when the generated code has it.

#include "stubs/ipu_reset.h"

#include "kernel/ee_scheduler.h"
#include "kernel/guest_invocation.h"
#include "movies/mpeg_handlers.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs {

namespace {

constexpr size_t kRdramBytes = 32 * 1024 * 1024;

// Sets just the lowest word of the value and leaves quadword false, which is what sends the entry
// down the 32-bit path in resetIpu.
IpuWrite registerWrite(uint32_t address, uint32_t value) {
    IpuWrite write;
    write.address = address;
    write.value.u32[0] = value;
    return write;
}

IpuWrite fifoWrite(const GuestReg128& value) {
    IpuWrite write;
    write.address = kIpuInputFifo;
    write.quadword = true;
    write.value = value;
    return write;
}

}  // namespace

// Only builds the list; nothing is written to the hardware here. The seven table reads become ten
// FIFO entries: four single ones, one quadword sent four times, then two more. The position in the
// list is the order in which resetIpu performs the writes.
std::vector<IpuWrite> ipuResetWrites(const std::function<GuestReg128(uint32_t)>& readTable) {
    std::vector<IpuWrite> writes;
    writes.push_back(registerWrite(kIpuControl, 0x40000000));
    writes.push_back(registerWrite(kIpuCommand, 0));
    for (const uint32_t table : {0x1721E0u, 0x1721F0u, 0x172200u, 0x172210u}) writes.push_back(fifoWrite(readTable(table)));
    const GuestReg128 repeated = readTable(0x172220);
    for (int i = 0; i < 4; ++i) writes.push_back(fifoWrite(repeated));
    writes.push_back(registerWrite(kIpuCommand, 0x50000000));
    writes.push_back(registerWrite(kIpuCommand, 0x58000000));
    for (const uint32_t table : {0x172230u, 0x172240u}) writes.push_back(fifoWrite(readTable(table)));
    writes.push_back(registerWrite(kIpuCommand, 0x60000000));
    writes.push_back(registerWrite(kIpuCommand, 0x90000000));
    writes.push_back(registerWrite(kIpuControl, 0x40000000));
    writes.push_back(registerWrite(kIpuCommand, 0));
    return writes;
}

void resetIpu(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // The list is complete before the loop starts, so every table read comes before the first
    // register or FIFO write.
    const std::vector<IpuWrite> writes =
        ipuResetWrites([&](uint32_t address) { return runtime->guestRead128(rdram, ctx, address); });
    for (const IpuWrite& write : writes) {
        if (write.quadword) {
            runtime->memory.write128(write.address, write.value);
        } else {
            runtime->memory.write32(write.address, write.value.u32[0]);
        }
    }
    ctx->setV0(0);
}

void sceIpuInit(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    if (runtime == nullptr) return;
    // Guest memory may not exist yet at this call, so it is created on demand. The pointer is
    // fetched again below, after initialize, since it was null before.
    if (runtime->memory.getRDRAM() == nullptr && !runtime->memory.initialize(kRdramBytes)) return ctx->setV0Signed(-1);
    if (!runtime->syncCoreSubsystems()) return ctx->setV0Signed(-1);
    uint8_t* rdram = runtime->memory.getRDRAM();
    // Without the game's routine or a scheduler to run it, the reset is done at once on the
    // caller's context.
    if (!runtime->hasGuestFunction(kIpuInitRoutine) || !runtime->hasScheduler()) return resetIpu(rdram, ctx, runtime);

    EeScheduler& scheduler = runtime->scheduler();
    scheduler.ensureCurrentThread(*ctx, rdram);
    // The caller goes on at its return address once the nested routine is done. The copy taken
    // below gets its own pc, so the two do not conflict.
    ctx->pc = ctx->u32(kRegRa);
    GuestInvocation invocation;
    invocation.kind = GuestInvocationKind::IpuCallback;
    invocation.context = *ctx;
    invocation.context.pc = kIpuInitRoutine;
    // These assignments replace the low 64 bits of each register in the copy; the upper halves
    // stay as the caller had them.
    invocation.context.gpr[kRegA0].u64[0] = 1;
    invocation.context.gpr[kRegSp].u64[0] = 0;
    invocation.context.gpr[kRegRa].u64[0] = 0;
    // Runs the reset after the routine, against the caller's context handed in, so v0 = 0 reaches
    // the caller and not the routine's copy. The captures are by value and do not depend on this
    // function's locals.
    invocation.completion = [rdram, runtime](const R5900Context&, R5900Context& caller) {
        resetIpu(rdram, &caller, runtime);
    };
    scheduler.invokeNested(std::move(invocation));
}

// v0 = 0.
void sceIpuRestartDMA(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceIpuStopDMA(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceIpuSync(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

}  // namespace ps2_stubs
