#pragma once
// The steps the GIF and VIF1 packet-building handlers share, over a packet
// record in guest memory: GIF packets (16 bytes: +0 position, +4 base, +8
// open DMA tag, +12 open GIF tag) and VIF1 packets (24 bytes: the same, +12
// the open DIRECT code, +16 untouched, +20 the open GIF tag). A field of 0
// means none.

#include <cstdint>

#include "graphics/guest_record_edit.h"

namespace ps2_stubs {

inline constexpr uint32_t kPkPosition = 0;
inline constexpr uint32_t kPkBase = 4;
inline constexpr uint32_t kPkDmaTag = 8;
inline constexpr uint32_t kPkGifTagOfGif = 12;
inline constexpr uint32_t kPkDirectCode = 12;
inline constexpr uint32_t kPkGifTagOfVif1 = 20;

// Zero bytes from the position to the next multiple of 16 (the position is
// stored); the open DMA tag below it gets its QWC (the quadwords after its
// own) and is closed. Answers the aligned position.
uint32_t pkCloseDmaTag(GuestRecordEdit& edit, uint32_t packet);
// Closes the GIF tag whose address is at packet + field: NLOOP from the data
// written after it (by FLG and NREG), then zero padding to a quadword.
// Nothing happens when there is no open tag or it cannot be read.
void closeGifTagAt(GuestRecordEdit& edit, uint32_t packet, uint32_t field);

}  // namespace ps2_stubs
