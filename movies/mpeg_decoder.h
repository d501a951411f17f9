#pragma once
// MPEG-2 video bytes into RGBA pictures: the frame-rate model (vblanks per
// picture, 32.32 fixed point, counted in NTSC fields of 1001/60000 s), the
// hold of bytes until a usable sequence header, FFmpeg's parser and decoder
// and the bilinear conversion to RGBA. The caller holds the film-state lock.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "movies/mpeg_state.h"

namespace ps2_stubs {

inline constexpr size_t kHeaderWindowBytes = 4096;
inline constexpr size_t kHeldBitstreamBytes = 2 * 1024 * 1024;

// Vblanks per picture for frame_rate_code 1..8 and the sequence extension's
// extN/extD; 0 for another code. Never below 1.0.
uint64_t mpegFrameDuration(uint32_t frameRateCode, uint32_t extN, uint32_t extD);

// Feeds video bytes; pts and dts in 90 kHz ticks, negative when unknown.
void feedBitstream(MpegDecoderState& state, const uint8_t* bytes, size_t length, int64_t pts, int64_t dts);

// Sends one parsed packet and queues the pictures it yields; false means the
// codec must be thrown away.
bool mpegPacketToPictures(MpegFfmpegContext& codec, const uint8_t* data, size_t length,
                          std::deque<MpegPicture>& pictures, int64_t pts, int64_t dts);

// Receives every frame the decoder has ready and queues it as RGBA.
bool convertPicture(MpegFfmpegContext& codec, std::deque<MpegPicture>& pictures);

// At the end of a stream: flushes parser and decoder once and queues the last pictures.
void decodePendingPictures(MpegFfmpegContext& codec, std::deque<MpegPicture>& pictures);

}  // namespace ps2_stubs
