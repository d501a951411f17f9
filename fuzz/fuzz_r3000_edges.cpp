// R3000 code of any bytes placed at the edges of IOP memory (its first
// words, the end of its 2 MB, the allocator's start) and run for a bounded
// number of steps with registers from the input: loads, stores and jumps
// past RAM, unaligned accesses and unknown instructions end the call or
// raise their exception without touching host memory outside IOP RAM.

#include <cstring>

#include "fuzz/fuzz_guest.h"
#include "iop/emulator.h"
#include "iop/emulator_impl.h"
#include "iop/memory.h"
#include "sif/iop_runtime.h"

using namespace kovu::iop::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static IopEmulator& emulator = vekfuzz::fuzzGuest().runtime().iop->emulator();
    static unsigned inputs = 0;
    if (++inputs % 512 == 0) emulator.impl().reset();
    vekfuzz::FuzzInput in(data, size);
    const uint8_t where = in.u8();
    uint32_t registers[4];
    for (uint32_t& value : registers) value = in.u32();
    const std::string_view code = in.bytes(256);
    const uint32_t words = static_cast<uint32_t>(code.size() / 4);
    if (words == 0) return 0;
    // The code's first word: the start of RAM, the end of RAM (the code runs
    // off it), or the allocator's first address.
    const uint32_t ramEnd = IopMemory::kRamSize;
    const uint32_t start = (where % 3 == 0)   ? 0
                           : (where % 3 == 1) ? ramEnd - words * 4
                                              : IopMemory::kAllocatorBase;
    IopMemory& memory = emulator.memory();
    for (uint32_t i = 0; i < words; ++i) {
        uint32_t word;
        std::memcpy(&word, code.data() + i * 4, 4);
        memory.write32(start + i * 4, word);
    }
    // A base near an edge for the loads and stores of the code.
    static const uint32_t kBases[] = {0, ramEnd - 4, ramEnd, 0x1FFFFFFC, 0x80000000, 0xBFC00000, 0xFFFFFFFC};
    registers[0] = kBases[(where >> 2) % 7] + (registers[0] & 0xFF);
    emulator.impl().callFunctionBudget(start, registers[0], registers[1], registers[2], registers[3], 0, 4096);
    return 0;
}
