#pragma once
// Shared pieces of the vector-unit tests: a core on the heap, float patterns
// and a GuestMemory with its VU memories.

#include <bit>
#include <cstdint>
#include <memory>

#include "runtime/guest_memory.h"
#include "vu/vu_core.h"
#include "dma/path.h"

namespace vektest {

inline std::unique_ptr<VuCore> makeVuCore(int unit) {
    auto core = std::make_unique<VuCore>();
    core->init(unit);
    return core;
}

inline uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }
inline float asFloat(uint32_t pattern) { return std::bit_cast<float>(pattern); }

inline VuVector vec(float x, float y, float z, float w) { return VuVector{{bits(x), bits(y), bits(z), bits(w)}}; }
inline VuVector vecBits(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return VuVector{{x, y, z, w}}; }

// A GuestMemory whose blocks exist (RDRAM, scratchpad, GS and VU memories).
inline std::unique_ptr<GuestMemory> makeGuestMemory() {
    auto memory = std::make_unique<GuestMemory>();
    memory->initialize(GuestMemory::kRdramSize);
    installGraphicsPath(*memory);
    return memory;
}

}  // namespace vektest
