// PS2Runtime::kickDma: a GIF channel start handed straight to the graphics
// data path, then the delivery of the DMAC causes it raised.

#include "dma/path.h"
#include "gs/front_end.h"
#include "runtime/ps2_runtime.h"

namespace {
constexpr uint32_t kDPcr = 0x1000E020;
constexpr uint32_t kDStat = 0x1000E010;
constexpr uint32_t kGifTadr = 0x1000A030;
constexpr uint32_t kGifChcr = 0x1000A000;
}  // namespace

void PS2Runtime::kickDma(uint8_t* rdram, R5900Context* ctx, uint32_t pcr, uint32_t stat, uint32_t tadr,
                         uint32_t chcr) {
    memory.writeIORegister(kDPcr, pcr);
    memory.writeIORegister(kDStat, stat);
    memory.writeIORegister(kGifTadr, tadr);
    if (!DmaPath(memory).gifNativePath3(*gs, tadr, chcr) && !DmaPath(memory).gifNativePath2(*gs, tadr, chcr)) {
        memory.writeIORegister(kGifChcr, chcr);
        DmaPath(memory).runPendingTransfers();
    }
    deliverPendingInterrupts(rdram, ctx);
}
