// VIF0 and VIF1 command streams of any bytes: commands whose data runs past
// the stream end, UNPACKs past the end of VU memory and unknown command bytes
// end or wrap without touching anything outside the stream and VU memory.

#include <cstring>

#include "fuzz/fuzz_guest.h"
#include "vif/gif_packet_queue.h"
#include "runtime/guest_memory.h"
#include "dma/path.h"
#include "vif/path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GuestMemory* memory = [] {
        auto* made = new GuestMemory();
        if (!made->initialize(GuestMemory::kRdramSize)) std::abort();
        installGraphicsPath(*made);
        auto* queue = new GifPacketQueue();
        queue->sink = [](const uint8_t*, uint32_t) {};
        made->gifPacketQueue = queue;
        made->vu1StartCallback = [](uint32_t, uint32_t, uint32_t) {};
        made->vu1ContinueCallback = [](uint32_t, uint32_t) {};
        return made;
    }();
    vekfuzz::FuzzInput in(data, size);
    const uint8_t which = in.u8();
    const std::string_view bytes = in.rest();
    auto* stream = new uint8_t[bytes.size() + 1];
    std::memcpy(stream, bytes.data(), bytes.size());
    if (which & 1) {
        VifPath(*memory).processVif0(stream, bytes.size());
    } else {
        VifPath(*memory).processVif1(stream, bytes.size());
    }
    delete[] stream;
    return 0;
}
