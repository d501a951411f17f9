#pragma once
// The game's layout: every guest address of Kestrava's code and data that the
// port's features read, write or hook, named in this one place.

#include <cstdint>

namespace GameLayout {

// --- functions the port replaces or wraps ------------------------------------
inline constexpr uint32_t kDiscSearchCall = 0x120190;  // passes its two arguments and 0 on
inline constexpr uint32_t kDiscSearch = 0x11FE90;
inline constexpr uint32_t kStreamFilmPlayer = 0x30F3E0;
inline constexpr uint32_t kNumberedFilmPlayer = 0x309010;
inline constexpr uint32_t kFilmStartCheck = 0x30E640;
inline constexpr uint32_t kVideoModeAtStart = 0x32B190;
inline constexpr uint32_t kVideoModeChosenA = 0x32AA30;
inline constexpr uint32_t kVideoModeChosenB = 0x32ABF0;
inline constexpr uint32_t kVolumeSettings = 0x2F1FB0;
inline constexpr uint32_t kApplyBgmVolume = 0x2F6F00;
inline constexpr uint32_t kApplySeMasterVolume = 0x229430;

// --- functions that carry display hook sites -------------------------------------
inline constexpr uint32_t kNarrowSceneFunctions[] = {0x32A860, 0x13FB60, 0x348A40, 0x348920, 0x308690};
inline constexpr uint32_t kOtherSceneFunctions[] = {0x146570, 0x146A60};
inline constexpr uint32_t kViewSetup = 0x146A60;       // sites 0x146BC4, 0x146BC8/D0, 0x146DE4/EC
inline constexpr uint32_t kProjectionSetup = 0x1E7140;  // sites 0x1E746C, 0x1E7474
inline constexpr uint32_t kVideoModeApply = 0x1E9320;   // site 0x1E93A4, calls 0x1E8640
inline constexpr uint32_t kBufferSwap = 0x1E91C0;       // wbuf_swap, sites 0x1E9274-0x1E927C

// --- data ------------------------------------------------------------------------
inline constexpr uint32_t kVideoModeByte = 0x550982;  // 1 60 Hz, 2 50 Hz
inline constexpr uint32_t kBgmStepByte = 0x550989;    // 0..10
inline constexpr uint32_t kSeStepByte = 0x55098A;     // 0..10
inline constexpr uint32_t kCurrentFilmByte = 0x4BD85A;
inline constexpr uint32_t kFilmsSeenBitmap = 0x550FC4;  // film n: bit n % 32 of word n / 32
inline constexpr uint32_t kFilmShowingByte = 0x554E60;  // 1 while a film shows
inline constexpr uint32_t kPadButtonsByte = 0x4BC86C;   // bit 3 is START
inline constexpr uint8_t kPadStartBit = 0x08;
inline constexpr uint32_t kStreamFilmFlagsOffset = 10;  // 16-bit flags of a stream film record
inline constexpr uint16_t kStreamFilmDone = 0x10;
inline constexpr uint32_t kFilmShowingPositionOffset = 144;  // 32-bit position of the showing record
inline constexpr uint32_t kNumberedFilmDone = 3;

}  // namespace GameLayout

namespace GameLayout {

// --- cheats ------------------------------------------------------------------------
inline constexpr uint32_t kPlayerFlagsWord = 0x4BDAE4;  // 0x800 invincible, 0x80 weapons, 0x100 one hit
inline constexpr uint32_t kSalvoCount = 0x4FEB40;
inline constexpr uint32_t kGoldWords = 0x551180;       // 4 words
inline constexpr uint32_t kUnlockWord = 0x550998;
inline constexpr uint32_t kSalvoFlagsA = 0x550FD4;     // 8 words
inline constexpr uint32_t kSalvoFlagsB = 0x550FF4;     // 8 words
inline constexpr uint32_t kSalvoTable = 0x551590;      // 126 words

// --- post effects ---------------------------------------------------------------------
inline constexpr uint32_t kScreenEffectMove = 0x2E4EF0;   // classSCREFC::move
inline constexpr uint32_t kApplyPostEffect = 0x2E43F0;    // classSCREFC::apply_effect
inline constexpr uint32_t kAreaHalfword = 0x4BD868;       // 16-bit number of the current area
inline constexpr uint32_t kScreenEffectRecords = 16;
inline constexpr uint32_t kScreenEffectRecordBytes = 512;
inline constexpr uint32_t kPostEffectRecordBytes = 144;   // through the stop count at + 140

}  // namespace GameLayout

namespace GameLayout {

// --- actor lists -------------------------------------------------------------------
inline constexpr uint32_t kActorListHeads = 0x4E5F60;  // 16 words; list 0 holds the player
inline constexpr uint32_t kActorListCount = 16;
inline constexpr uint32_t kCameraAngleHalfword = 0x4C80E2;
inline constexpr uint32_t kArenaArea = 0x89;
inline constexpr uint32_t kArenaEnemyGroups = 0x484848;  // word: pointer to the enemy groups
inline constexpr uint32_t kArenaGroupIndex = 0x4BD884;   // byte
inline constexpr uint32_t kArenaZoneTable = 0x4E763C;    // word: pointer to the zone table
inline constexpr uint32_t kFirstValidActor = 0x100001;
inline constexpr uint32_t kLastValidActor = 0x1FFF9FF;

// Offsets in an actor.
inline constexpr uint32_t kActorFlag = 0, kActorGroup = 1, kActorId = 2, kActorType = 3, kActorKind = 4,
                          kActorSetNo = 5, kActorSetFileType = 18, kActorCond = 32, kActorX = 144, kActorY = 148,
                          kActorZ = 152, kActorFacing = 178, kActorDisp = 384, kActorFade = 385,
                          kActorHeight = 768, kActorLifeB = 896, kActorLifeA = 898, kActorHolder = 900;
inline constexpr uint32_t kActorBytes = 904;  // through the holder word

}  // namespace GameLayout

namespace GameLayout {

// --- quick save --------------------------------------------------------------------
inline constexpr uint32_t kEntranceByte = 0x4BD875;
inline constexpr uint32_t kAreaRequestByte = 0x4E96EF;  // bit 0 asks for the area in 0x4BD868's high half
inline constexpr uint32_t kActorWeapon = 1572;          // byte
inline constexpr uint32_t kPlayerBytes = 1576;          // through the weapon byte, rounded to a word

}  // namespace GameLayout

namespace GameLayout {

// --- free camera -------------------------------------------------------------------
inline constexpr uint32_t kCameraMove = 0x268FE0;        // classCAMERA_CTRL::move
inline constexpr uint32_t kCameraView = 0x146F50;        // the view function
inline constexpr uint32_t kMainCameraBlock = 0x4C80C0;   // 112 bytes
inline constexpr uint32_t kCameraBlockBytes = 112;
inline constexpr uint32_t kCameraEye = 0, kCameraTarget = 16, kCameraHeldZero = 36, kCameraUpGuess = 68;
inline constexpr uint32_t kViewProjection = 0x4D2EB0;    // 4 x 4 floats, rows of four
inline constexpr uint32_t kSceneHalfword = 0x4BD860;
inline constexpr uint32_t kGameStateWord = 0x4E96F0;     // bit 27: the camera move is not the game's own
inline constexpr uint32_t kGameHoldBits = 0xFFE98000;

}  // namespace GameLayout
