#pragma once
// DisplayOptions: the display switches, read once from the environment, and
// the four scene counters that the game's drawing code bumps and the hardware
// renderer bridge reads once per frame.
//
// The hook-site contract for translated code: the generated functions of the
// guest functions named in game_layout.h call these in place of, or beside,
// the guest instructions at their sites:
//   entry of each narrow-scene function      countNarrowScene()
//   entry of each other-scene function       countOtherScene()
//   0x146BC4 (float from s1 + 60)            value * fovScale()
//   0x146BC8/0x146BD0, 0x146DE4/0x146DEC     viewConstantUpper(), viewConstantLower()
//   0x1E746C (a0)                            projectionDistanceBits()
//   0x1E7474 (f2, just moved from a0)        value * fovScale()
//   0x1E93A4 (before the byte load)          applySixtyHzMode(rdram)
//   0x1E9274-0x1E9278 (v0 = CSR >> 10)       bufferSwapValue(v0)
// Each of the mode-dependent answers counts one game scene, as the game's
// check of the switch at that site would.

#include <atomic>
#include <cstdint>

struct GSDisplayFeatures;

namespace DisplayOptions {

// VEK_WIDESCREEN's first character is '1', '2' or '3'.
bool widescreenEnabled();
// ... '2' or '3'.
bool widescreenIsWide();
// ... '3'.
bool widescreenIsSuperWide();
// Counts one game scene, then answers as widescreenEnabled. Only hook sites call it.
bool widescreenEnabledCounted();
// VEK_INTERLACE's first character is '1'.
bool interlaceEnabled();
// VEK_FOV: 100 / value for a whole number from 101 to 150, else 1.0, and
// any other value but 0 and 100 is named (cached; readFovScale is not).
float fovScale();
float readFovScale();
// VEK_60HZ: 1 or 2, else 0 (the game's own), with any other value than 0
// named (cached; readSixtyHzMode is not).
int sixtyHzMode();
int readSixtyHzMode();

// The four scene counters: sequentially consistent increments, never reset.
extern std::atomic<uint32_t> gameSceneCount;
extern std::atomic<uint32_t> filmPictureCount;
extern std::atomic<uint32_t> narrowSceneCount;
extern std::atomic<uint32_t> otherSceneCount;
void countFilmPicture();
void countNarrowScene();
void countOtherScene();

// The widescreen modes and their guest constants.
enum class WideMode : uint8_t { Off, Wide, Wider, SuperWide };  // off, '1', '2', '3'
struct WideModeConstants {
    int windowWidth;
    uint32_t projectionDistanceBits;  // stored at 0x1E746C
    uint32_t viewConstantBits;        // loaded at 0x146BC8 and 0x146DE4
};
inline constexpr int kWindowHeight = 448;
WideModeConstants constantsFor(WideMode mode);
// The mode of the switches as they stand, counting nothing.
WideMode currentWideMode();
// The window width that the widescreen switches ask for (640 when off).
int windowWidth();

// Hook-site answers (each picks the mode afresh and counts one game scene).
uint32_t projectionDistanceBits();
uint16_t viewConstantUpper();
uint16_t viewConstantLower();
// With VEK_60HZ not 0 its low byte goes to the game's video-mode byte.
void applySixtyHzMode(uint8_t* rdram);
// v0 holds CSR >> 10: the FIELD bit passes into bit 3 only with VEK_INTERLACE.
uint32_t bufferSwapValue(uint32_t v0);

// The hardware renderer bridge's reader: the widescreen switch and the counters.
GSDisplayFeatures displayFeatures();

}  // namespace DisplayOptions
