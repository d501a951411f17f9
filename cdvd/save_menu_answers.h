#pragma once
// Host handlers of the game's own save-menu routines (names beginning with
// mc). They answer at once with fixed values: 1 where the game asks whether
// something can start or has worked, 0 where it asks for a drawing or a
// message, fixed capacity sizes, and a file-selection index kept in the card
// state. None touches a card folder: the saves themselves go through the
// sceMc* calls.

#include <cstdint>

#include "runtime/guest_function.h"

namespace ps2_stubs {

// The file-selection index always lies in -1..15.
inline constexpr int32_t kMcSelectionMin = -1;
inline constexpr int32_t kMcSelectionMax = 15;
int32_t mcClampSelection(int64_t index);

// v0 = 0.
void mcCallMessageTypeSe(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcDispFileName(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcDispFileNumber(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcDisplayFileSelectWindow(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcDisplaySelectFileInfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcDisplaySelectFileInfoMesCount(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcDispWindowCurSol(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcDispWindowFoundtion(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mceGetInfoApdx(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mceIntrReadFixAlign(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mceStorePwd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcGetPortSelectDirInfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcSetStringSaveFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcSetTyepWriteMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// v0 = 1.
void mcCheckReadStartConfigFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcCheckReadStartSaveFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcCheckWriteStartConfigFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcCheckWriteStartSaveFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcCreateConfigInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcCreateFileSelectWindow(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcCreateIconInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcCreateSaveFileInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcNewCreateConfigFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcNewCreateIcon(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcNewCreateSaveFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcReadIconData(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcReadStartConfigFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcReadStartSaveFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcSelectSaveFileCheck(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcWriteIconData(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcWriteStartConfigFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcWriteStartSaveFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Fixed capacity sizes.
void mcGetConfigCapacitySize(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);    // 52
void mcGetFreeCapacitySize(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);      // 103
void mcGetIconCapacitySize(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);      // 964
void mcGetIconFileCapacitySize(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // 46072
void mcGetSaveFileCapacitySize(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // 2104

// The file-selection index.
// v0 = the index.
void mcGetFileSelectWindowCursol(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// index = clamp(index + a1), v0 = 0.
void mcMoveFileSelectWindowCursor(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// index = clamp(a1), v0 = 0.
void mcSetFileSelectWindowCursol(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// index = 0, v0 = 0.
void mcSetFileSelectWindowCursolInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// index = 0, v0 = 1.
void mcSelectFileInfoInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// v0 = a0 plus the length of the guest string at a0 (at most 1,024): the
// address of its terminating zero byte.
void mcGetStringEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
