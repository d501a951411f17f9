// The graphics library handlers that talk to the GS: the reset and its PATH3
// packet, the register settings of the environments and double buffers, the
// image transfers in both directions, and the path and vsync syncs.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "graphics/handlers.h"
#include "gs/dll_bridge.h"
#include "gs/front_end.h"
#include "graphics/gs_library.h"
#include "graphics/gs_sync_calls.h"
#include "kernel/ee_scheduler.h"
#include "kernel/gs_vsync_calls.h"
#include "kernel/vblank_period.h"
#include "runtime/guest_range.h"
#include "runtime/io_registers.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"
#include "dma/path.h"
#include "vif/path.h"

namespace ps2_stubs {

namespace {

// Carries out the guest's graphics library calls against the emulated GS. Display settings go
// straight into the privileged registers, drawing environments go as A+D pairs through
// applyGsEnvPacket, and the reset and image transfers build GIF packets for PATH3. Guest records
// are resolved to host memory before use, and the calls that need the GS first check that the
// runtime is bound. Swaps and image reads wait for VU1 first, because earlier packets may still be
// on their way. The video parameters set by the reset are shared with the vsync calls and mirrored
// in the scratchpad for the guest.
constexpr uint32_t kVideoParameterOffset = 0x100;
// The guest's view of the four bytes that publishVideoParameters writes through the host pointer;
// both come from the same offset and must stay together.
constexpr uint32_t kVideoParameterAddress = guest_range::kScratchpadBase + kVideoParameterOffset;
constexpr uint32_t kDisplayEnvBytes = 40;
// Two 40-byte display environments, then two halves of 240 bytes: a GIF tag and fourteen pairs. 80
// + 2 * 240 = 560.
constexpr uint32_t kDoubleBufferBytes = 560;
// As above, but each half has a tag, sixteen environment pairs and six clear pairs, 368 bytes. 80
// + 2 * 368 = 816.
constexpr uint32_t kDoubleBufferClearBytes = 816;
constexpr uint32_t kLoadImageRecordBytes = 56;  // through TRXREG's value at +48
constexpr uint32_t kImageDescriptionBytes = 12;
// Bounds the busy reads of one waiting sceGsSyncPath, so a channel that stays busy cannot hang the
// guest thread.
constexpr uint32_t kSyncPathReadLimit = 16777217;
constexpr uint64_t kAdTag4 = 0x1000000000008004ull;  // NLOOP 4, EOP, NREG 1

// Checks the pointer before the call, so handlers can pass a null runtime. Those that go on to use
// runtime->gs call this first.
bool bound(PS2Runtime* runtime) { return runtime != nullptr && runtime->syncCoreSubsystems(); }

uint64_t load64(const uint8_t* bytes, uint32_t offset) {
    uint64_t value = 0;
    // Copied rather than cast, since a guest record need not be aligned for a 64-bit load.
    std::memcpy(&value, bytes + offset, 8);
    return value;
}

void put64(std::vector<uint8_t>& out, uint64_t value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + 8);
}

// Adds exactly 16 bytes, so a packet made only of pairs is a whole number of quadwords, as the DMA
// count needs.
void putPair(std::vector<uint8_t>& out, uint64_t value, uint64_t reg) {
    put64(out, value);
    put64(out, reg);
}

// Writes interlace, video mode, field mode and version in that byte order. Without a scratchpad it
// does nothing.
void publishVideoParameters(PS2Runtime* runtime) {
    uint8_t* scratchpad = runtime->memory.getScratchpad();
    if (scratchpad == nullptr) return;
    const GsVideoParameters p = gsVideoParameters();
    const uint8_t bytes[4] = {p.interlace, p.videoMode, p.fieldMode, p.version};
    std::memcpy(scratchpad + kVideoParameterOffset, bytes, 4);
}

// PMODE, SMODE2, DISPFB (both circuits), DISPLAY (both) and BGCOLOR of a
// display environment into the privileged registers. The VIF1 worker first
// delivers every earlier packet, so a buffer is shown only once what was
// sent to it has been drawn.
void putDisplayEnv(PS2Runtime* runtime, const uint8_t* env) {
    runtime->memory.waitVu1Idle();
    GsPrivilegedRegisters& regs = runtime->memory.gsPrivileged;
    regs.store(kGsPmode, load64(env, 0));
    regs.store(kGsSmode2, load64(env, 8));
    regs.store(kGsDispfb1, load64(env, 16));
    // Both read circuits get the same frame buffer, and below the same display area, since the
    // record holds just one of each.
    regs.store(kGsDispfb2, load64(env, 16));
    regs.store(kGsDisplay1, load64(env, 24));
    regs.store(kGsDisplay2, load64(env, 24));
    regs.store(kGsBgcolor, load64(env, 32));
}

// The caller must have checked that count * 16 bytes are readable. The copy gives applyGsEnvPacket
// properly aligned pairs.
void applyPairs(PS2Runtime* runtime, const uint8_t* bytes, uint32_t count) {
    std::vector<GsAdPair> pairs(count);
    std::memcpy(pairs.data(), bytes, count * sizeof(GsAdPair));
    applyGsEnvPacket(runtime, pairs.data(), count);
}

// Bytes per row of an image of width rrw in the PSM; 0 for a width of 0.
uint32_t bytesPerRow(uint32_t psm, uint32_t rrw) {
    switch (psm) {
        case 2: case 10: return rrw * 2;  // PSMCT16, PSMCT16S
        case 19: return rrw;               // PSMT8
        // Two pixels share a byte, so an odd width rounds up: 5 pixels take 3 bytes.
        case 20: return (rrw + 1) / 2;     // PSMT4
        default: return rrw * 4;
    }
}

// A 128-byte-or-smaller GIF packet in a guest heap block, sent by the GIF
// DMA channel and run to its end; the block is freed. False without a block.
bool sendThroughGifChannel(PS2Runtime* runtime, const std::vector<uint8_t>& packet) {
    const uint32_t block = runtime->guestMalloc(static_cast<uint32_t>(packet.size()), 16);
    uint8_t* host = block != 0 ? guest_range::guestRangeToHost(runtime->memory.getRDRAM(), block, packet.size())
                               : nullptr;
    if (host == nullptr) {
        // A block that was allocated but has no host range still has to be given back.
        if (block != 0) runtime->guestFree(block);
        return false;
    }
    std::memcpy(host, packet.data(), packet.size());
    GuestMemory& memory = runtime->memory;
    memory.writeIORegister(io_reg::kDmaGif + io_reg::kDmaMadr, block);
    // QWC counts quadwords: the 128-byte reset packet gives 8.
    memory.writeIORegister(io_reg::kDmaGif + io_reg::kDmaQwc, static_cast<uint32_t>(packet.size() / 16));
    // Written last because it sets STR. The mode bits are 0, so the channel sends QWC quadwords
    // from MADR and reads no tags.
    memory.writeIORegister(io_reg::kDmaGif, 0x101);
    DmaPath(memory).runPendingTransfers();
    // The block can go only now, since the channel reads the packet from guest memory while the
    // pending transfers run.
    runtime->guestFree(block);
    return true;
}

}  // namespace

void sceGsResetPath(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceGsSetDefClear(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

// Only mode 0 in a0 resets; other modes return 0 with nothing changed. a1, a2 and a3 are
// interlace, video mode and field mode, and the version keeps its old value.
void sceGsResetGraph(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    if (ctx->u32(kRegA0) != 0) {
        ctx->setV0(0);
        return;
    }
    if (!bound(runtime)) {
        ctx->setV0Signed(-1);
        return;
    }
    const uint32_t interlace = ctx->u32(kRegA1);
    const uint32_t videoMode = ctx->u32(kRegA2);
    const uint32_t fieldMode = ctx->u32(kRegA3);
    const uint32_t period = videoMode == 3 ? kVblankPeriodPalMicros : kVblankPeriodNtscMicros;
    // The exchange stores the new period and returns the old one in a single step, so the message
    // appears only when the period changes.
    if (vblankPeriodMicros.exchange(period) != period) {
        std::printf("[vek] modo video %u: vblank ogni %u us\n", videoMode, period);
        std::fflush(stdout);
    }
    GsVideoParameters p = gsVideoParameters();
    p.interlace = static_cast<uint8_t>(interlace & 1u);
    p.videoMode = static_cast<uint8_t>(videoMode);
    p.fieldMode = static_cast<uint8_t>(fieldMode & 1u);
    setGsVideoParameters(p);
    // Follows the set call because it reads the parameters back from the shared record.
    publishVideoParameters(runtime);

    // The first two pairs carry the PMODE and SMODE2 values under 0x41 and
    // 0x42, as the library sends them.
    constexpr uint64_t kDisplay = 0x1BF27F00000000ull;  // DW 639, DH 447
    std::vector<uint8_t> packet;
    // NLOOP has to equal the number of pairs added after this tag.
    putPair(packet, 0x1000000000008007ull, 0xE);  // NLOOP 7, EOP, NREG 1, A+D
    putPair(packet, 0x8005, 0x41);
    putPair(packet, gsDefaultSmode2(), 0x42);
    // 0x1400 is a buffer width of 10 units of 64 pixels, 640, placed at bit 9, with base 0. The
    // second circuit gets the same pair of values below.
    putPair(packet, 0x1400, 0x59);
    putPair(packet, kDisplay, 0x5A);
    putPair(packet, 0x1400, 0x5B);
    putPair(packet, kDisplay, 0x5C);
    putPair(packet, 0, 0x5F);
    sendThroughGifChannel(runtime, packet);
    ctx->setV0(0);
}

// The record is eight pairs with no GIF tag in front. The runtime is not tested here because
// applyGsEnvPacket acts only on a bound one; v0 is 0 either way.
void sceGsPutDrawEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint8_t* host = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA0), 8 * sizeof(GsAdPair));
    if (host == nullptr) {
        ctx->setV0Signed(-1);
        return;
    }
    applyPairs(runtime, host, 8);
    ctx->setV0(0);
}

void sceGsPutDispEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint8_t* host = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA0), kDisplayEnvBytes);
    if (host == nullptr) {
        ctx->setV0Signed(-1);
        return;
    }
    if (bound(runtime)) putDisplayEnv(runtime, host);
    ctx->setV0(0);
}

// Publishes again before handing out the address, so the guest reads the current parameters even
// if the scratchpad bytes were overwritten since the reset.
void sceGsGetGParam(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    if (runtime == nullptr || runtime->memory.getScratchpad() == nullptr) {
        ctx->setV0(0);
        return;
    }
    publishVideoParameters(runtime);
    ctx->setV0Signed(static_cast<int32_t>(kVideoParameterAddress));
}

// Rebuilds the upload packet from the values of BITBLTBUF, TRXPOS and TRXREG in the record,
// instead of sending the guest's own tags. a1 points to the pixels. Nothing is sent unless both
// the record and the pixel data have host memory.
void sceGsExecLoadImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint8_t* record = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA0), kLoadImageRecordBytes);
    if (record == nullptr || !bound(runtime)) {
        ctx->setV0Signed(-1);
        return;
    }
    const uint64_t bitbltbuf = load64(record, 16);
    const uint64_t trxpos = load64(record, 32);
    const uint64_t trxreg = load64(record, 48);
    const uint32_t rrw = static_cast<uint32_t>(trxreg & 0xFFFu);
    const uint32_t rrh = static_cast<uint32_t>((trxreg >> 32) & 0xFFFu);
    const uint32_t dpsm = static_cast<uint32_t>((bitbltbuf >> 56) & 0x3Fu);
    const uint32_t rowBytes = bytesPerRow(dpsm, rrw);
    if (rowBytes == 0) {
        ctx->setV0Signed(-1);
        return;
    }
    const uint32_t imageBytes = rowBytes * rrh;
    const uint8_t* data = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA1), imageBytes);
    if (data == nullptr) {
        ctx->setV0Signed(-1);
        return;
    }

    uint64_t dbw = (bitbltbuf >> 48) & 0x3Fu;
    // A destination width of 0 is derived from the image: 100 pixels give (100 + 63) / 64 = 2.
    if (dbw == 0) dbw = rrw == 0 ? 1 : (rrw + 63) / 64;
    const uint64_t dbp = (bitbltbuf >> 32) & 0x3FFFu;
    // The GIF takes whole quadwords, so the data is padded with zeros: 40 bytes become 48.
    const uint32_t paddedBytes = (imageBytes + 15u) & ~15u;
    std::vector<uint8_t> packet;
    // Six pairs go around the data: the A+D tag, four registers and the IMAGE tag, 6 * 16 = 96
    // bytes.
    packet.reserve(96 + paddedBytes);
    putPair(packet, kAdTag4, 0xE);
    putPair(packet, 1ull << 16 | uint64_t{dpsm} << 24 | dbp << 32 | (dbw & 0x3Fu) << 48 | uint64_t{dpsm} << 56,
            0x50);
    // Keeps only the destination x and y, the part of TRXPOS an upload uses.
    putPair(packet, trxpos & 0x07FF07FF00000000ull, 0x51);
    putPair(packet, uint64_t{rrw} | uint64_t{rrh} << 32, 0x52);
    // TRXDIR 0 selects host to local and starts the transfer, so it must follow the three
    // registers that describe it.
    putPair(packet, 0, 0x53);
    putPair(packet, uint64_t{paddedBytes / 16} | 1ull << 15 | 2ull << 58, 0);  // IMAGE, EOP
    packet.insert(packet.end(), data, data + imageBytes);
    packet.resize(96 + paddedBytes, 0);

    VifPath(runtime->memory).sendPath3Packet(packet.data(), static_cast<uint32_t>(packet.size()));
    DmaPath(runtime->memory).runPendingTransfers();
    ctx->setV0(0);
}

// Reads pixels back from GS memory: a packet sets up a local-to-host transfer, then the front end
// hands over the data. The description is the 12-byte one sceGsSetDefStoreImage fills: five
// halfwords, then buffer width and PSM as bytes. The destination is checked first, so a bad
// pointer starts no transfer.
void sceGsExecStoreImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint8_t* description = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA0), kImageDescriptionBytes);
    if (description == nullptr || !bound(runtime)) {
        ctx->setV0Signed(-1);
        return;
    }
    uint16_t halves[5];
    std::memcpy(halves, description, sizeof halves);
    const uint32_t x = halves[0], y = halves[1], width = halves[2], height = halves[3], base = halves[4];
    const uint32_t bufferWidth = description[10];
    const uint32_t psm = description[11];
    const uint32_t rowBytes = bytesPerRow(psm, width);
    const uint32_t total = rowBytes * height;
    uint8_t* destination = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA1), total);
    if (rowBytes == 0 || destination == nullptr) {
        ctx->setV0Signed(-1);
        return;
    }
    // sceGsSetDefLoadImage can leave the buffer width at 0; it is then taken from the image width
    // in units of 64 pixels.
    uint64_t sbw = bufferWidth != 0 ? bufferWidth : (width + 63) / 64;
    if (sbw == 0) sbw = 1;
    std::vector<uint8_t> packet;
    putPair(packet, kAdTag4, 0xE);
    putPair(packet, uint64_t{base & 0x3FFFu} | (sbw & 0x3Fu) << 16 | uint64_t{psm & 0x3Fu} << 24 | 1ull << 48,
            0x50);
    putPair(packet, uint64_t{x & 0x7FFu} | uint64_t{y & 0x7FFu} << 16, 0x51);
    putPair(packet, uint64_t{width} | uint64_t{height} << 32, 0x52);
    // TRXDIR 1 starts the transfer out of GS memory, so it comes after its area and format.
    putPair(packet, 1, 0x53);
    if (!sendThroughGifChannel(runtime, packet)) {
        ctx->setV0Signed(-1);
        return;
    }
    static std::atomic<uint32_t> gpuNotes{0};
    // The counter moves only while the GPU picture is in use, which limits the note to eight times
    // per process.
    if (GSDllBridge::usesGpuPicture() && gpuNotes.fetch_add(1) < 8) {
        std::fprintf(stderr, "[gpu] the game reads the GS memory: %ux%u psm %u at block %u (CPU copy, may be old)\n",
                     width, height, psm, base);
    }
    // The packet has to reach the front end before the data is taken, or the read would find an
    // earlier transfer's state.
    runtime->memory.waitVu1Idle();
    runtime->gs->readTransferData(destination, total);
    ctx->setV0(0);
}

// Shows and activates the half chosen by the low bit of a1. For id 1 the display environment is at
// 40 and the pairs at 336. The result is the other id, so the guest can pass it to the next call.
void sceGsSwapDBuff(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint8_t* record = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA0), kDoubleBufferBytes);
    const uint32_t id = ctx->u32(kRegA1) & 1u;
    if (record != nullptr && bound(runtime)) {
        // The display goes first: putDisplayEnv waits for earlier drawing, which the new drawing
        // environment must not affect.
        putDisplayEnv(runtime, record + id * 40);
        // Eight of the fourteen pairs are applied; the remaining six are zero in a record built by
        // sceGsSetDefDBuff.
        applyPairs(runtime, record + 96 + id * 240, 8);
    }
    ctx->setV0(id == 0 ? 1 : 0);
}

void sceGsSwapDBuffDc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint8_t* record = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA0), kDoubleBufferClearBytes);
    const uint32_t id = ctx->u32(kRegA1) & 1u;
    if (record != nullptr && bound(runtime)) {
        putDisplayEnv(runtime, record + id * 40);
        // Skips the two display environments and the GIF tag. The halves are 368 bytes apart, so
        // the pairs start at 96 or 464.
        const uint32_t half = 96 + id * 368;
        applyPairs(runtime, record + half, 16);
        const uint8_t* clear = record + half + 256;
        // Detects a clear by register numbers: the third pair must be RGBAQ (1), the fourth and
        // fifth XYZ2 (5). A record built without a clear has zeros here and fails the test.
        if (load64(clear, 40) == 1 && load64(clear, 56) == 5 && load64(clear, 72) == 5) {
            const uint64_t prim = load64(clear, 16);
            // Bit 9 of PRIM picks the drawing context, so 0x206 clears through context 2 and 6
            // through context 1. The environment pairs above have already set that context up.
            runtime->gs->fillRect((prim >> 9) & 1u, static_cast<uint32_t>(load64(clear, 32)));
            // Applied after the fill; the last of the six pairs leaves TEST at the environment's
            // own value.
            applyPairs(runtime, clear, 6);
        }
    }
    ctx->setV0(id == 0 ? 1 : 0);
}

// With a0 nonzero it returns a mask of the busy paths at once; with 0 it runs pending transfers
// and waits. Once the VIF worker has been started, the answer is 0 without looking at any
// register.
void sceGsSyncPath(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    if (runtime == nullptr || runtime->memory.vifWorkerStarted()) {
        ctx->setV0(0);
        return;
    }
    // The CHCRs are looked at as they stand: a read through readIORegister
    // would clear STR and always see the channel finished.
    GuestMemory& memory = runtime->memory;
    auto peek = [&memory](uint32_t address) {
        const auto found = memory.ioRegisters.find(address);
        // A register that was not written yet has no map entry and counts as idle.
        return found != memory.ioRegisters.end() ? found->second : 0u;
    };
    auto vif1Busy = [&] { return (peek(io_reg::kDmaVif1) & io_reg::kChcrStr) != 0; };
    auto gifBusy = [&] { return (peek(io_reg::kDmaGif) & io_reg::kChcrStr) != 0; };
    auto vifStatBusy = [&] { return (memory.readIORegister(io_reg::kVif1Stat) & 0x1F000003u) != 0; };
    auto gifStatBusy = [&] { return (memory.readIORegister(io_reg::kGifStat) & 0xC00u) != 0; };
    if (ctx->u32(kRegA0) != 0) {
        uint32_t bitsBusy = 0;
        if (vif1Busy()) bitsBusy |= 1;
        if (gifBusy()) bitsBusy |= 2;
        if (vifStatBusy()) bitsBusy |= 4;
        if (gifStatBusy()) bitsBusy |= 16;
        ctx->setV0(bitsBusy);
        return;
    }
    DmaPath(memory).runPendingTransfers();
    // One budget of reads for the four conditions, polled in order.
    const std::function<bool()> conditions[] = {vif1Busy, gifBusy, vifStatBusy, gifStatBusy};
    uint32_t reads = 0;
    for (const std::function<bool()>& busy : conditions) {
        while (busy()) {
            // Only reads that find a path busy use up the budget, and it is not renewed from one
            // condition to the next. When it runs out, v0 is all ones.
            if (++reads >= kSyncPathReadLimit) {
                ctx->setV0(~0ull);
                return;
            }
        }
    }
    ctx->setV0(0);
}

void sceGsSyncV(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // The value given to waitNextVSync is 1 without interlace and -1 with it.
    const int32_t result = gsVideoParameters().interlace == 0 ? 1 : -1;
    ps2_syscalls::waitNextVSync(rdram, ctx, runtime, result);
}

void sceGsSyncVCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // The caller becomes the current thread; the callback runs with its gp.
    uint32_t previous = 0;
    if (runtime != nullptr && runtime->hasScheduler()) {
        EeScheduler& scheduler = runtime->scheduler();
        scheduler.ensureCurrentThread(*ctx, rdram);
        previous = scheduler.setVSyncCallback(ctx->u32(kRegA0), ctx->u32(kRegGp));
    }
    ctx->setV0Signed(static_cast<int32_t>(previous));
}

}  // namespace ps2_stubs
