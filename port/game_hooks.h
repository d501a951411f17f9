#pragma once
// The game hooks: the disc search, film skipping (VEK_SENZAFILMATI), START
// skipping a film the first time it shows, the remembered video mode and
// volume steps of the settings file, and the logs of the volumes applied.
//
// Every override that keeps the game's behaviour calls the entry it found in
// the guest function table before replacing it, so installers that run later
// wrap these; it acts only when entered at its function's first instruction.

#include <atomic>
#include <cstdint>

#include "runtime/guest_function.h"

namespace GameHooks {

// Installs everything, in order (see game_hooks.cpp).
void install(PS2Runtime* runtime);
// The two film players replaced by overrides that mark the film done at once.
void installFilmSkip(PS2Runtime* runtime);

void skipStreamFilm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void skipNumberedFilm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void startSkipsFilm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void applySavedVideoMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void videoModeChosenA(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void videoModeChosenB(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void volumeSettings(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void logBgmVolume(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void logSeMasterVolume(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Writes the video mode the player chose to the settings file, once per process.
void saveVideoModeSetting(uint8_t* rdram);
// The video mode of the settings file's lines: 1 for 60 Hz, else 0.
int readVideoModeSetting();

// 1 when the settings file says 60 Hz, else 0; the volume steps, -1 for none.
extern int rememberedVideoMode;
extern int rememberedBgmStep;
extern int rememberedSeStep;

// The steady clock's milliseconds of the last film skipped by the port, 0 until one is.
extern std::atomic<int64_t> lastFilmSkipMs;

// Puts all the state of this file back as at process start (tests).
void resetForTest();

}  // namespace GameHooks
