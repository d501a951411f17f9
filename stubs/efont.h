#pragma once
// Handlers of the SDK's eFont text library. The library's state stays where
// the game's own copy keeps it (eight words below gp, one 36-byte record per
// font in the game's slot table); the CLUT and the font textures go to GS
// memory through GIF DMA, and the text routines build the text's GS packet in
// the caller's buffer.

#include <cstdint>

struct R5900Context;
class PS2Runtime;

namespace ps2_stubs {

// a0 CLUT block, a1 screen width, a2 screen height, a3 mode; v0 = a0 + 4.
// Uploads the 16-entry alpha-ramp CLUT before it returns.
void sceeFontInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 font file, a1 slot, a2 space advance, a3 texture block;
// v0 = a3 + image size / 128, or a3 when the file is not read.
void sceeFontLoadFont(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 slot; v0 = 0, or -1 when the slot holds no font.
void sceeFontClose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Store their argument in their state word.
void sceeFontSetColour(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceeFontSetMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // also v0 = 0
void sceeFontSetFont(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceeFontSetScale(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // f12, f13
// The text routines: v0 = the packet's size in quadwords; pc = ra.
void sceeFontPrintfAt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceeFontPrintfAt2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceeFontGenerateString(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
