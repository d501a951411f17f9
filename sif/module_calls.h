#pragma once
// IOP module load by guest path: a0 the path, a1 the length of the argument
// block, a2 its guest address. The name-only sceSifLoadModule entry forwards
// to it unchanged.

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/guest_function.h"

namespace ps2_syscalls {

// v0 = the IOP side's module id, or -1 for an empty path, a bad argument
// block or no runtime. A load the IOP side answered with an id above 0 is
// recorded in the SIF module table.
void SifLoadModule(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// a0 module id, a3 the address of the module's result word (a1, a2 unused).
// v0 = 0 when the IOP side stopped the module or the SIF module table knew
// it (one reference fewer), else -1. The result word takes the IOP side's
// module result, 0 for a module only the table knew, else -1.
void SifStopModule(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// The start-argument block of a module load: empty for length 0; nothing
// when the length is above 65,536, the address is 0, or the whole block
// does not lie in guest memory.
std::optional<std::vector<uint8_t>> copyModuleArguments(uint8_t* rdram, uint32_t address, uint32_t length);

}  // namespace ps2_syscalls
