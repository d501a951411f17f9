/*
 * Converts linear RGBA rows into the guest's column-by-column macroblock order. The size functions
 * and the writer share the same rounding, so a buffer sized by guestPictureBytes holds everything
 * writeGuestPicture writes.
 */
#include "movies/picture_layout.h"

#include <algorithm>
#include <cstring>

#include "runtime/guest_range.h"

namespace ps2_stubs {

namespace {

constexpr uint32_t kRowBytes = 64;
constexpr uint32_t kOpaqueHalf = 0x80000000u;  // alpha 0x80 over black, little-endian RGBA

// Rounds up to whole macroblocks: 240 stays 240, 241 becomes 256.
int32_t paddedHeight(int32_t height) { return (height + 15) / 16 * 16; }
int32_t columns(int32_t width) { return (width + 15) / 16; }

}  // namespace

size_t guestPictureBytes(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    // For 320 x 240 this is 20 columns * 240 rows * 64 = 307,200 bytes, or 300 macroblocks.
    return size_t(columns(width)) * size_t(paddedHeight(height)) * kRowBytes;
}

uint32_t guestPictureMacroblocks(int32_t width, int32_t height) {
    return static_cast<uint32_t>(guestPictureBytes(width, height) / kMacroblockBytes);
}

void writeGuestPicture(uint8_t* rdram, uint32_t address, int32_t width, int32_t height, const uint8_t* pixels) {
    if (rdram == nullptr || width <= 0 || height <= 0) return;
    const int32_t rows = paddedHeight(height);
    const size_t sourceStride = size_t(width) * 4;
    uint32_t row[16];
    for (int32_t column = 0; column < columns(width); ++column) {
        const int32_t x0 = column * 16;
        // At width 330 the last of 21 columns starts at 320 and has 10 source pixels; the other 6
        // are padding.
        const int32_t count = std::min(16, width - x0);
        for (int32_t y = 0; y < rows; ++y) {
            // Each column is stored at full padded height before the next begins.
            const uint32_t rowAddress = address + (uint32_t(column) * uint32_t(rows) + uint32_t(y)) * kRowBytes;
            uint8_t* host = guest_range::guestRangeToHost(rdram, rowAddress, kRowBytes);
            if (host == nullptr) continue;
            int32_t filled = 0;
            if (pixels != nullptr && y < height) {
                std::memcpy(row, pixels + size_t(y) * sourceStride + size_t(x0) * 4, size_t(count) * 4);
                for (int32_t i = 0; i < count; ++i) row[i] = (row[i] & 0x00FFFFFFu) | kOpaqueHalf;
                filled = count;
            }
            // With filled still 0, below the picture or without pixels, this blanks the whole row.
            for (int32_t i = filled; i < 16; ++i) row[i] = kOpaqueHalf;
            std::memcpy(host, row, kRowBytes);
        }
    }
}

}  // namespace ps2_stubs
