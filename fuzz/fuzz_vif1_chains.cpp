// VIF1 DMA source chains of any bytes in guest memory, started from the
// thread that runs EE code so that the VIF1 worker walks them: tags that
// loop, call past their stack, point outside RDRAM or carry any VIF codes
// end at the chain's caps and stay inside guest memory.
// The VU1 programs a chain starts run for real up to kProgramsPerInput (2) an
// input; later MSCALs and MSCNTs are taken and not run. A chain that loops to
// the gather cap with an MSCAL in each pass starts some 50,000 programs that
// never end, each to its full budget: minutes under the sanitizers, past the
// fuzzer's time-out, while the programs themselves are the VU1 target's work.

#include <atomic>
#include <cstring>
#include <functional>

#include "fuzz/fuzz_guest.h"
#include "runtime/guest_memory.h"
#include "runtime/io_registers.h"

namespace {

constexpr int kProgramsPerInput = 2;
std::atomic<int> programsLeft{kProgramsPerInput};

bool takeProgram() { return programsLeft.fetch_sub(1, std::memory_order_relaxed) > 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vekfuzz::FuzzGuest& guest = [] () -> vekfuzz::FuzzGuest& {
        vekfuzz::FuzzGuest& made = vekfuzz::fuzzGuest();
        made.runtime().syncCoreSubsystems();
        GuestMemory& memory = made.runtime().memory;
        memory.vu1StartCallback = [start = std::move(memory.vu1StartCallback)](uint32_t at, uint32_t top,
                                                                                uint32_t itop) {
            if (takeProgram()) start(at, top, itop);
        };
        memory.vu1ContinueCallback = [resume = std::move(memory.vu1ContinueCallback)](uint32_t top, uint32_t itop) {
            if (takeProgram()) resume(top, itop);
        };
        GuestMemory::markEeThread();
        return made;
    }();
    programsLeft.store(kProgramsPerInput, std::memory_order_relaxed);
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
