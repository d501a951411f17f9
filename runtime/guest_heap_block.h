#pragma once
#include <cstdint>

// One block of the guest heap: an RDRAM offset, its size and whether it is free.
struct GuestHeapBlock {
    uint32_t address;
    uint32_t size;
    uint8_t free;
};
