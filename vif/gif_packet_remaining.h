#pragma once
// How many quadwords the last IMAGE packet in a byte range of GIF packets
// still lacks.

#include <cstddef>
#include <cstdint>

// Walks the GIF tags from the start of the range, EOP notwithstanding. An
// IMAGE packet whose data runs past the end gives its missing quadwords; a
// cut PACKED or REGLIST packet, or a range that ends on a whole packet, gives 0.
uint32_t gifPacketRemainingQwords(const uint8_t* bytes, size_t length);
