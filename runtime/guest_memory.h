#pragma once
// Placeholder: the full GuestMemory lands with the guest-memory work.
#include <cstddef>
#include <cstdint>

class GuestMemory {
public:
    bool initialize(size_t rdramSize);
    uint8_t* getRDRAM() { return nullptr; }
};
