// The sceDma handlers. Every register access goes through GuestMemory's
// register reads and writes, with their side effects (a CHCR write with STR
// starts the channel, a CHCR read clears STR).

#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "graphics/dma_library.h"
#include "graphics/handlers.h"
#include "kernel/ps2_syscalls.h"
#include "platform/env_switch.h"
#include "runtime/guest_range.h"
#include "runtime/io_registers.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"
#include "runtime/runtime_log.h"
#include "runtime/stub_reporter.h"
#include "dma/path.h"

namespace ps2_stubs {

namespace {

// Turns the guest's sceDma calls into register traffic on the emulated DMA controller and runs
// pending transfers before the call returns. A send resolves its channel argument to a register
// base, programs QWC, MADR, TADR and then CHCR, lets DmaPath run, and raises the resulting
// interrupts. It also leaves a mark for its channel, which a later sync consumes to decide its
// answer. The other shared state is the last accepted environment record, written by sceDmaPutEnv,
// zeroed by sceDmaReset and copied out by sceDmaGetEnv. The two have separate mutexes, and no
// function here holds both at once.
constexpr uint32_t kChannelBases[10] = {
    io_reg::kDmaVif0, io_reg::kDmaVif1, io_reg::kDmaGif,  io_reg::kDmaIpuFrom, io_reg::kDmaIpuTo,
    io_reg::kDmaSif0, io_reg::kDmaSif1, io_reg::kDmaSif2, io_reg::kDmaSprFrom, io_reg::kDmaSprTo,
};

constexpr uint32_t kDCtrl = 0x1000E000;
constexpr uint32_t kDPcr = 0x1000E020;
constexpr uint32_t kDSqwc = 0x1000E030;
constexpr uint32_t kDRbsr = 0x1000E040;
constexpr uint32_t kDRbor = 0x1000E050;
constexpr uint32_t kDStadr = 0x1000E060;
// Four selector bytes followed by four register words: 4 + 16 = 20.
constexpr uint32_t kEnvironmentBytes = 20;
constexpr uint32_t kSendLogLimit = 64;
constexpr uint32_t kChcrTte = 1u << 6;

bool isChannelBase(uint32_t value) {
    for (uint32_t base : kChannelBases) {
        if (base == value) return true;
    }
    return false;
}

struct DmaLibraryState {
    std::mutex environmentMutex;
    uint8_t environment[kEnvironmentBytes] = {};
    std::mutex marksMutex;
    // Keyed by the channel's register base, not its number. An entry stands for a send that no
    // sync has taken yet.
    std::unordered_map<uint32_t, uint32_t> sentMarks;
    uint32_t loggedSends = 0;  // under marksMutex
};

DmaLibraryState& state() {
    // The object is not deleted, so a thread still running during static destruction can go on
    // locking its mutexes.
    static DmaLibraryState* const instance = new DmaLibraryState();  // lives for the whole process
    return *instance;
}

uint8_t* resolve(uint8_t* rdram, uint32_t address, uint32_t length) {
    return guest_range::guestRangeToHost(rdram, address, length);
}

bool shadowFixOn() {
    // Read once, on the first call; a later change of the environment variable has no effect.
    static const bool on = platform::envOnUnlessZero("VEK_SHADOWFIX");
    return on;
}

// Counts below 0x10000 are taken as quadwords, larger ones as bytes, rounded up to quadwords and
// capped at the 16-bit QWC maximum. So 0xFFFF stays 0xFFFF, while 0x10000 becomes 65536 / 16 =
// 0x1000.
uint32_t normalCount(uint32_t count) {
    if (count < 0x10000) return count;
    // The sum is made in 64 bits because a count near 0xFFFFFFFF would wrap to a tiny value in 32.
    const uint64_t qwords = (uint64_t{count} + 15) / 16;
    return qwords < 0xFFFF ? static_cast<uint32_t>(qwords) : 0xFFFF;
}

// Translates a channel number into D_CTRL's two-bit stall source field. A channel that cannot be a
// source gives 0, which means no stall control rather than an error.
uint32_t stallSourceCode(uint32_t channel) {
    switch (channel) {
        case 3: return 3;
        case 5: return 1;
        case 8: return 2;
        default: return 0;
    }
}

uint32_t stallDrainCode(uint32_t channel) {
    switch (channel) {
        case 1: return 1;
        case 2: return 2;
        case 6: return 3;
        default: return 0;
    }
}

uint32_t mfifoDrainCode(uint32_t channel) {
    switch (channel) {
        case 1: return 2;
        case 2: return 3;
        default: return 0;
    }
}

// The caller holds marksMutex, which keeps the line count and the two lines of one send together.
// Only a chain send on VIF1 or GIF gets the second line, with the fields of the first DMA tag.
void logSend(uint8_t* rdram, uint32_t base, uint32_t madr, uint32_t qwc, uint32_t tadr, uint32_t chcr,
             DmaSendKind kind) {
    char line[192];
    std::snprintf(line, sizeof line, "[sceDmaSend] ch=0x%x madr=0x%x qwc=0x%x tadr=0x%x chcr=0x%x\n", base, madr,
                  qwc, tadr, chcr);
    runtimeLogWrite(line);  // standard output and the runtime log
    if (kind != DmaSendKind::Chain || (base != io_reg::kDmaVif1 && base != io_reg::kDmaGif)) return;
    const uint8_t* tag = resolve(rdram, tadr, 16);
    if (tag == nullptr) return;
    uint32_t words[4];
    std::memcpy(words, tag, 16);
    std::snprintf(line, sizeof line,
                  "[sceDmaSend:head] ch=0x%x tagQwc=0x%x id=0x%x irq=0x%x addr=0x%x w2=0x%x w3=0x%x\n", base,
                  words[0] & 0xFFFFu, (words[0] >> 28) & 7u, words[0] >> 31, words[1], words[2], words[3]);
    runtimeLogWrite(line);
}

}  // namespace

// Returns the channel's register base, or 0 when nothing matches. The forms are tried from the
// most exact to the loosest: a base, a number 0 to 9, an address inside a channel's register
// block, then a guest structure holding a base in its first or second word. A pointer is read
// last, so that a register address is not taken for one.
uint32_t dmaChannelIndex(uint8_t* rdram, uint32_t argument) {
    if (isChannelBase(argument)) return argument;
    // The table's order is the hardware channel numbering; reordering it would redirect numeric
    // arguments.
    if (argument < 10) return kChannelBases[argument];
    if (isChannelBase(argument & ~0xFFu)) return argument & ~0xFFu;
    const uint8_t* host = resolve(rdram, argument, 8);
    if (host == nullptr) return 0;
    uint32_t words[2];
    std::memcpy(words, host, 8);
    if (isChannelBase(words[0])) return words[0];
    if (isChannelBase(words[1])) return words[1];
    return 0;
}

void resetDmaLibraryState() {
    DmaLibraryState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.environmentMutex);
        std::memset(s.environment, 0, sizeof s.environment);
    }
    std::lock_guard<std::mutex> lock(s.marksMutex);
    s.sentMarks.clear();
    s.loggedSends = 0;
}

// Shared body of the send handlers: a0 is the channel, a1 the data or tag address, a2 the count
// where the kind uses one. An unknown channel or a null runtime gives -1 before any register is
// touched.
void dmaSendCore(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, DmaSendKind kind) {
    const uint32_t base = dmaChannelIndex(rdram, ctx->u32(kRegA0));
    if (base == 0 || runtime == nullptr) {
        ctx->setV0Signed(-1);
        return;
    }
    GuestMemory& memory = runtime->memory;
    const uint32_t given = ctx->u32(kRegA1);
    // With bit 31 set and the rest inside the 16 KB at 0x70000000, only bit 31 is dropped:
    // 0xF0000010 becomes 0x70000010. Other addresses lose their top three bits, so 0x20100000 and
    // 0x80100000 both become 0x00100000.
    const uint32_t address = ((given & 0x80000000u) != 0 && (given & 0x7FFFC000u) == 0x70000000u)
                                 ? given & 0x7FFFFFFFu
                                 : given & 0x1FFFFFFFu;
    // Interleave survives only for the two scratchpad channels with the switch on; elsewhere it is
    // sent as a chain, and a2 is then ignored.
    if (kind == DmaSendKind::Interleave &&
        !(shadowFixOn() && (base == io_reg::kDmaSprFrom || base == io_reg::kDmaSprTo))) {
        kind = DmaSendKind::Chain;
    }

    // TTE is the one CHCR bit carried over from the guest's earlier setting, so it has to be read
    // before CHCR is overwritten.
    const uint32_t tte = memory.readIORegister(base) & kChcrTte;
    uint32_t chcr = 0, madr = 0, qwc = 0;
    switch (kind) {
        case DmaSendKind::Normal:
            chcr = tte | 0x181u;
            madr = address;
            qwc = normalCount(ctx->u32(kRegA2));
            break;
        case DmaSendKind::Chain:
            // The mode bits select chain. QWC and MADR stay 0, so the channel starts by fetching
            // the tag at TADR instead of moving data first.
            chcr = tte | 0x185u;
            break;
        case DmaSendKind::Interleave:
            chcr = 0x189u;
            madr = address;
            qwc = normalCount(ctx->u32(kRegA2));
            break;
    }
    memory.writeIORegister(base + io_reg::kDmaQwc, qwc);
    memory.writeIORegister(base + io_reg::kDmaMadr, madr);
    memory.writeIORegister(base + io_reg::kDmaTadr, address);
    // CHCR goes last: its STR bit starts the channel, which must find the other three registers
    // already set.
    memory.writeIORegister(base, chcr);

    DmaPath(memory).runPendingTransfers();
    std::vector<uint32_t> interrupts = memory.takePendingInterrupts();
    // When the run queued no interrupt, the CHCR read clears STR and a graphics channel's
    // completion is raised by hand. Other channels give a negative index and raise nothing.
    if (interrupts.empty()) {
        memory.readIORegister(base);
        const int graphics = io_reg::graphicsChannelIndex(base);
        if (graphics >= 0) interrupts.push_back(static_cast<uint32_t>(graphics));
    }

    {
        DmaLibraryState& s = state();
        std::lock_guard<std::mutex> lock(s.marksMutex);
        // Assigned, not added: two sends without a sync between them still leave a single mark.
        s.sentMarks[base] = 1;
        if (s.loggedSends < kSendLogLimit) {
            logSend(rdram, base, madr, qwc, address, chcr, kind);
            ++s.loggedSends;
        }
    }

    // Raised after marksMutex is released, because the mutex is not recursive and code reached
    // from an interrupt may send or sync again.
    for (uint32_t cause : interrupts) ps2_syscalls::raiseInterrupt(rdram, runtime, cause);
    ctx->setV0(0);
}

// With a1 zero the call waits and returns 0; otherwise it polls. A first poll after a send takes
// the mark and returns 1, and the next poll returns 0.
void dmaSyncCore(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t base = dmaChannelIndex(rdram, ctx->u32(kRegA0));
    if (base == 0 || runtime == nullptr) {
        ctx->setV0Signed(-1);
        return;
    }
    const bool wait = ctx->u32(kRegA1) == 0;
    bool marked = false;
    {
        DmaLibraryState& s = state();
        std::lock_guard<std::mutex> lock(s.marksMutex);
        const auto found = s.sentMarks.find(base);
        if (found != s.sentMarks.end()) {
            marked = true;
            if (wait || found->second <= 1) {
                s.sentMarks.erase(found);
            } else {
                --found->second;
            }
        }
    }
    // Read for its side effect: it clears STR, so the channel looks finished afterwards.
    runtime->memory.readIORegister(base);
    ctx->setV0(!wait && marked ? 1 : 0);
}

// --- handlers ------------------------------------------------------------------

void DmaAddr(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(ctx->s32(kRegA0)); }

void sceDmaGetChan(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0Signed(static_cast<int32_t>(dmaChannelIndex(rdram, ctx->u32(kRegA0))));
}

// D_CTRL is zeroed first and set to 1 last, so DMA stays disabled while the other registers are
// cleared. The marks of earlier sends are left alone.
void sceDmaReset(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    if (runtime != nullptr) {
        GuestMemory& memory = runtime->memory;
        memory.writeIORegister(kDCtrl, 0);
        for (uint32_t reg : {kDPcr, kDSqwc, kDRbor, kDRbsr, kDStadr}) memory.writeIORegister(reg, 0);
        memory.writeIORegister(kDCtrl, 1);
    }
    {
        DmaLibraryState& s = state();
        std::lock_guard<std::mutex> lock(s.environmentMutex);
        std::memset(s.environment, 0, sizeof s.environment);
    }
    ctx->setV0(0);
}

// The record is copied and checked in full before the first register write, so a refused one
// changes neither the registers nor the stored environment. The stored copy is what sceDmaGetEnv
// returns.
void sceDmaPutEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint8_t* host = resolve(rdram, ctx->u32(kRegA0), kEnvironmentBytes);
    if (host == nullptr || runtime == nullptr) {
        ctx->setV0Signed(-1);
        return;
    }
    uint8_t record[kEnvironmentBytes];
    std::memcpy(record, host, sizeof record);
    const uint32_t source = record[0], drain = record[1], mfifo = record[2], release = record[3];
    // The first field out of range decides the code: source 12 with release 9 gives -1, not -4.
    const int32_t refusal = source > 9 ? -1 : drain > 9 ? -2 : mfifo > 9 ? -3 : release > 6 ? -4 : 0;
    if (refusal != 0) {
        ctx->setV0Signed(refusal);
        return;
    }
    uint32_t words[4];
    std::memcpy(words, record + 4, sizeof words);

    GuestMemory& memory = runtime->memory;
    // Clears bits 2 to 7, the MFIFO drain, stall source and stall drain fields, and keeps the
    // rest, including the DMA enable bit. Source 8, drain 1 and mfifo 2 then give 0x20 | 0x40 |
    // 0x0C = 0x6C.
    uint32_t control = memory.readIORegister(kDCtrl) & ~0xFCu;
    control |= stallSourceCode(source) << 4 | stallDrainCode(drain) << 6 | mfifoDrainCode(mfifo) << 2;
    control &= ~(0x2u | 0x700u);
    // Release 0 leaves cycle stealing off. Values 1 to 6 set bit 1 and store one less in bits 8 to
    // 10, so 6 adds 0x502.
    if (release != 0) control |= 0x2u | (release - 1) << 8;
    memory.writeIORegister(kDCtrl, control);
    memory.writeIORegister(kDPcr, words[0]);
    memory.writeIORegister(kDSqwc, words[1]);
    memory.writeIORegister(kDRbor, words[2]);
    memory.writeIORegister(kDRbsr, words[3]);
    {
        DmaLibraryState& s = state();
        std::lock_guard<std::mutex> lock(s.environmentMutex);
        std::memcpy(s.environment, record, sizeof record);
    }
    ctx->setV0(0);
}

// Hands back the guest's own pointer in v0, even when it has no host memory and nothing was
// copied.
void sceDmaGetEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    uint8_t* host = resolve(rdram, ctx->u32(kRegA0), kEnvironmentBytes);
    if (host != nullptr) {
        DmaLibraryState& s = state();
        std::lock_guard<std::mutex> lock(s.environmentMutex);
        std::memcpy(host, s.environment, sizeof s.environment);
    }
    ctx->setV0Signed(ctx->s32(kRegA0));
}

void sceDmaPutStallAddr(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    if (runtime == nullptr) {
        ctx->setV0(0);
        return;
    }
    const uint32_t old = runtime->memory.readIORegister(kDStadr);
    // An argument of -1 only queries; in both cases v0 is the address from before the call.
    if (ctx->s32(kRegA0) != -1) runtime->memory.writeIORegister(kDStadr, ctx->u32(kRegA0));
    ctx->setV0Signed(static_cast<int32_t>(old));
}

void sceDmaSend(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    dmaSendCore(rdram, ctx, runtime, DmaSendKind::Chain);
}
void sceDmaSendM(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    dmaSendCore(rdram, ctx, runtime, DmaSendKind::Chain);
}
void sceDmaSendI(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    dmaSendCore(rdram, ctx, runtime, DmaSendKind::Interleave);
}
void sceDmaSendN(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    dmaSendCore(rdram, ctx, runtime, DmaSendKind::Normal);
}
void sceDmaSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { dmaSyncCore(rdram, ctx, runtime); }
void sceDmaSyncN(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { dmaSyncCore(rdram, ctx, runtime); }

// --- routines reported as unimplemented ------------------------------------------

VEK_REPORTING_HANDLER(sceDmaCallback)
VEK_REPORTING_HANDLER(sceDmaDebug)
VEK_REPORTING_HANDLER(sceDmaLastSyncTime)
VEK_REPORTING_HANDLER(sceDmaPause)
VEK_REPORTING_HANDLER(sceDmaRecv)
VEK_REPORTING_HANDLER(sceDmaRecvI)
VEK_REPORTING_HANDLER(sceDmaRecvN)
VEK_REPORTING_HANDLER(sceDmaRestart)
VEK_REPORTING_HANDLER(sceDmaWatch)

}  // namespace ps2_stubs
