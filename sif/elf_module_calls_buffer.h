#pragma once
// sceSifLoadModuleBuffer, which hands an IRX image already in RDRAM to the
// IOP side and tracks it in the SIF module table.

#include <cstdint>
#include <string>

#include "runtime/guest_function.h"

namespace ps2_syscalls {

// a0 IRX image in RDRAM, a1 argument length, a2 argument address; v0 = the IOP side's module id, or -1.
void sceSifLoadModuleBuffer(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// The name an IRX image in RDRAM loads under: "iopbuf:fnv64:" and the 64-bit
// FNV-1a hash of its first 2 KB (each byte at (image + i) & 0x1FFFFFF), so
// images with identical first 2 KB share a name.
std::string sifModuleBufferName(const uint8_t* rdram, uint32_t image);

}  // namespace ps2_syscalls
