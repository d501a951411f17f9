#pragma once
// The layout of a picture in the game's image buffer: 16 x 16-pixel
// macroblocks of RGBA (1,024 bytes each), stored column by column, alpha
// 0x80, the padding right of the width and below the height 0, 0, 0, 0x80.

#include <cstddef>
#include <cstdint>

namespace ps2_stubs {

inline constexpr uint32_t kMacroblockBytes = 1024;

// Bytes the layout takes for a picture of that size.
size_t guestPictureBytes(int32_t width, int32_t height);
// Macroblocks the layout takes for a picture of that size.
uint32_t guestPictureMacroblocks(int32_t width, int32_t height);

// Writes the RGBA pixels (rows of width * 4 bytes; null: the blank picture)
// at the guest address. Each 64-byte row goes through the guest address rule
// by itself; a row without host memory is skipped.
void writeGuestPicture(uint8_t* rdram, uint32_t address, int32_t width, int32_t height, const uint8_t* pixels);

}  // namespace ps2_stubs
