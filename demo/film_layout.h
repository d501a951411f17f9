#pragma once
// Guest addresses of the endless image's opening film: a two-second PSS film
// (640 x 448, 29.97 pictures a second, made at build time from ffmpeg's test
// source) that the image plays through the MPEG library before it draws.
#include <cstdint>

#include "demo/demo_layout.h"

namespace demo {

// The film routine (kFilmEntry), its no-data callback (kFilmFeedEntry) and
// the bound MPEG entries are in the demo's code table, demo_layout.h.

// The film's control area (one read-write segment): the MPEG record, the
// work memory handed to sceMpegCreate, the game record the no-data
// callback's argument names (it asks for data while fewer than 17 pictures
// are queued), the feed offset, the PSS size, the text, and the DMA chain
// that uploads a picture and shows it.
constexpr uint32_t kFilmAreaAddress = 0x00140000;
constexpr uint32_t kFilmAreaSize = 0x4000;
constexpr uint32_t kFilmRecordAddress = kFilmAreaAddress + 0x000;
constexpr uint32_t kFilmWorkAddress = kFilmAreaAddress + 0x100;
constexpr uint32_t kFilmWorkSize = 0x1000;
constexpr uint32_t kFilmFeedRecordAddress = kFilmAreaAddress + 0x1100;  // byte 0x108 = 1
constexpr uint32_t kFilmFeedOffsetAddress = kFilmAreaAddress + 0x1300;
constexpr uint32_t kFilmPssSizeAddress = kFilmAreaAddress + 0x1304;
constexpr uint32_t kFilmTextAddress = kFilmAreaAddress + 0x1400;
constexpr uint32_t kFilmChainAddress = kFilmAreaAddress + 0x2000;
constexpr const char* kFilmText = "[demo] film: a two-second PSS film through the MPEG library";

// The PSS data, and the image buffer sceMpegGetPicture writes (macroblock
// columns of 16 x 448 pixels, each uploaded by one IMAGE transfer).
constexpr uint32_t kFilmPssAddress = 0x00200000;
constexpr uint32_t kFilmPssLimit = 0x00300000;
constexpr uint32_t kFilmImageAddress = 0x00500000;
constexpr uint32_t kFilmWidth = 640;
constexpr uint32_t kFilmHeight = 448;
constexpr uint32_t kFilmColumns = kFilmWidth / 16;
constexpr uint32_t kFilmColumnQwords = 16 * kFilmHeight * 4 / 16;
constexpr uint32_t kFilmImageMacroblocks = kFilmColumns * (kFilmHeight / 16);
constexpr uint32_t kFilmImageBytes = kFilmImageMacroblocks * 1024;
constexpr uint32_t kFilmFeedPiece = 0x4000;
// The DMA chains, one sent per column and a last one that shows the
// picture: a column's chain is a CNT tag with the transfer's set-up and
// IMAGE tag, a REF tag to the column and END; the last one is a CNT tag with
// DISPFB1 and DISPLAY1, and END. Each chain takes kFilmChainStride qwords.
constexpr uint32_t kFilmChainStride = 9;
constexpr uint32_t kFilmChains = kFilmColumns + 1;
constexpr uint32_t kFilmChainQwords = kFilmChains * kFilmChainStride;

constexpr const char* kFilmFileName = "demo-film.m2v";

}  // namespace demo
