// VIF1 DMA source chains of any bytes in guest memory, started from the
// thread that runs EE code so that the VIF1 worker walks them: tags that
// loop, call past their stack, point outside RDRAM or carry any VIF codes
// end at the chain's caps and stay inside guest memory.

#include <cstring>

#include "fuzz/fuzz_guest.h"
#include "runtime/guest_memory.h"
#include "runtime/io_registers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vekfuzz::FuzzGuest& guest = [] () -> vekfuzz::FuzzGuest& {
        vekfuzz::FuzzGuest& made = vekfuzz::fuzzGuest();
        made.runtime().syncCoreSubsystems();
        GuestMemory::markEeThread();
        return made;
    }();
    constexpr uint32_t kChain = 0x00100000;
    constexpr uint32_t kChainBytes = 0x10000;
    vekfuzz::FuzzInput in(data, size);
    const uint32_t control = in.u32();
    const uint32_t tagOffset = in.u32() % kChainBytes & ~15u;
    const std::string_view bytes = in.bytes(kChainBytes);
    std::memset(guest.rdram() + kChain, 0, kChainBytes);
    guest.put(kChain, bytes);
    GuestMemory& memory = guest.runtime().memory;
    // Chain mode with the input's ASP, TTE and TIE bits; STR starts it.
    const uint32_t chcr = (control & 0xF0u) | 1u << 2 | 1u << 8 | 1u;
    memory.writeIORegister(io_reg::kDmaVif1 + io_reg::kDmaTadr, kChain + tagOffset);
    memory.writeIORegister(io_reg::kDmaVif1, chcr);
    memory.waitVu1Idle();
    memory.takePendingInterrupts();
    return 0;
}
