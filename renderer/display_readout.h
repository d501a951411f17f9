#pragma once
// The two inner loops of the display read-out, each in a fast form and in the
// per-pixel reference form that the fast one equals byte for byte:
// - the read of width x height pixels of a CT32/CT24/CT16/CT16S frame from
//   (originX, originY) into RGBA rows of GSDisplayImage::kStrideBytes;
// - the blend of circuit 1 over a row of the merged picture.
// VRAM is at least 4 MiB: every address wraps inside it.

#include <cstdint>
#include <optional>

namespace GSDisplayReadout {

// The frame page VEK_FOTO_FBP shows through read circuit 1 instead of
// DISPFB1's: hexadecimal, from 0 to 1FF; empty when unset or refused (a
// refused value is named once). Read at each call.
std::optional<uint32_t> frameBaseSwitch();

// False for a format the display cannot show (nothing is written then).
// keepAlpha keeps CT32 alpha and widens the CT16 alpha bit to 0x80; without
// it every alpha byte is 255 (CT24 always has 255).
bool readRows(const uint8_t* vram, uint32_t fbp, uint32_t fbw, uint32_t psm, uint32_t originX, uint32_t originY,
              uint32_t width, uint32_t height, bool keepAlpha, uint8_t* pixels);
bool readRowsReference(const uint8_t* vram, uint32_t fbp, uint32_t fbw, uint32_t psm, uint32_t originX,
                       uint32_t originY, uint32_t width, uint32_t height, bool keepAlpha, uint8_t* pixels);

// Blends width pixels of circuit1 over row: each colour byte p becomes
// p + f * (c - p) / 255, the quotient truncated toward zero, where f is alp
// when fixedAlpha, else circuit 1's alpha doubled (255 from 0x80 up). The
// alpha bytes of row stay as they are.
void blendRow(uint8_t* row, const uint8_t* circuit1, uint32_t width, bool fixedAlpha, uint32_t alp);
void blendRowReference(uint8_t* row, const uint8_t* circuit1, uint32_t width, bool fixedAlpha, uint32_t alp);

}  // namespace GSDisplayReadout
