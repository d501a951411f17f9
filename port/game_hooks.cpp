/*
 * Replaces entries of the guest function table with overrides that read and change the game's
 * bytes in guest memory around the game's own functions. install runs first: it stores the entries
 * it finds in saved, and the wrapping overrides call those pointers without a null check. The two
 * film players are replaced outright and return to the guest caller themselves. The video mode is
 * read from the settings file at install and the volumes at the first volume call; both are
 * written back when the player's choice differs. What must last between calls lives in state,
 * showing and the remembered values, which resetForTest clears together.
 */
#include "port/game_hooks.h"

#include "movies/mpeg_handlers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/input_hooks.h"
#include "kernel/ee_scheduler.h"
#include "movies/mpeg_handlers.h"
#include "platform/env_switch.h"
#include "port/disc_file_search.h"
#include "port/display_options.h"
#include "port/game_layout.h"
#include "port/port_clock.h"
#include "port/settings_file.h"
#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace GameHooks {

// Set by install and not updated when a new choice is saved, so it tells what this run started
// with.
int rememberedVideoMode = 0;
int rememberedBgmStep = -1;
int rememberedSeStep = -1;
// Atomic because the input code reads it through a callback; 0 is kept to mean that no film was
// skipped yet.
std::atomic<int64_t> lastFilmSkipMs{0};

namespace {

using namespace GameLayout;

// The entries found in the table before the overrides replaced them.
struct SavedEntries {
    GuestFunction videoModeAtStart = nullptr;
    GuestFunction videoModeChosenA = nullptr;
    GuestFunction videoModeChosenB = nullptr;
    GuestFunction volumeSettings = nullptr;
    GuestFunction applyBgmVolume = nullptr;
    GuestFunction applySeMasterVolume = nullptr;
    GuestFunction filmStartCheck = nullptr;
};
// Filled by install; the wrapping overrides may run only after that.
SavedEntries saved;

// Game-thread state of the overrides.
struct HookState {
    // Starts at -1, so the first ordinary volume gets a log line.
    int lastBgmLogged = -1;
    int lastSeMasterLogged = -1;
    bool videoModeApplied = false;
    bool videoModeSaved = false;
    bool volumesLoaded = false;
    uint32_t streamSkipsPrinted = 0;
    uint32_t numberedSkipsPrinted = 0;
    bool firstStreamSkip = true;
};
HookState state;

// The START state machine's memory of the showing under way.
struct ShowingState {
    // The film number comes from a byte, so this start value matches no film and the first call
    // counts as a new showing.
    uint32_t lastFilm = 0xFFFFFFFFu;
    uint32_t lastA0 = 0;
    uint32_t lastW = 0;
    uint64_t lastV = 0;
    // Calls in a row without START held, counted from the start of the showing.
    uint32_t count = 0;
    // Once set, it stays set until a new showing, even if START is pressed again.
    bool armed = false;
    // The game's own seen bit is being held at 0 and is owed back.
    bool cleared = false;
    bool announced = false;
    // Counts over all showings, so a new one does not reset it and the log stays bounded.
    uint32_t linesPrinted = 0;
};
ShowingState showing;

int64_t steadyMilliseconds() { return port_clock::nowMilliseconds(); }

// Unchecked: the address is a plain offset into rdram, so pass only addresses known to lie inside
// it.
uint32_t read32(const uint8_t* rdram, uint32_t address) {
    uint32_t value;
    std::memcpy(&value, rdram + address, 4);
    return value;
}
void write32(uint8_t* rdram, uint32_t address, uint32_t value) { std::memcpy(rdram + address, &value, 4); }

// The bitmap word that holds film n and its bit.
uint32_t seenWordAddress(uint32_t film) { return kFilmsSeenBitmap + 4 * (film / 32); }
// Film 37 is in word 1 (bitmap + 4) at bit 5, mask 0x20. A film number from a byte reaches word 7
// at most.
uint32_t seenBit(uint32_t film) { return 1u << (film % 32); }

void replaceKeeping(PS2Runtime* runtime, uint32_t pc, GuestFunction replacement, GuestFunction& keep) {
    // Must come before the replacement, or keep would hold the override itself and calling it
    // would recurse without end.
    keep = runtime->entryToWrap(pc);
    runtime->replaceGuestFunction(pc, replacement);
}

// The scripted pad presses' reading of the last film skip: -1 while none.
int64_t lastFilmSkipForInput() {
    // Loaded once, so the test and the result use the same value.
    const int64_t at = lastFilmSkipMs.load();
    return at == 0 ? -1 : at;
}

// "bgm=" / "se=" followed by a number read like atoi.
int stepAfter(const std::string& line, size_t keyLength) {
    return static_cast<int>(std::strtol(line.c_str() + keyLength, nullptr, 10));
}

}  // namespace

// Leaves the function table alone but empties saved, so install must run again before an override
// is called.
void resetForTest() {
    rememberedVideoMode = 0;
    rememberedBgmStep = -1;
    rememberedSeStep = -1;
    lastFilmSkipMs.store(0);
    saved = SavedEntries{};
    state = HookState{};
    showing = ShowingState{};
}

// --- install -------------------------------------------------------------------

void installFilmSkip(PS2Runtime* runtime) {
    // Nothing is kept here, since these two overrides never call the game's players.
    runtime->replaceGuestFunction(kStreamFilmPlayer, &skipStreamFilm);
    runtime->replaceGuestFunction(kNumberedFilmPlayer, &skipNumberedFilm);
}

int readVideoModeSetting() {
    int mode = 0;
    const SettingsFile::Contents contents = SettingsFile::read(SettingsFile::path());
    if (contents.refused) {
        std::printf("[vek] impostazioni: %s not read (%s); the game's own choices hold and the file is left as it is\n",
                    SettingsFile::path().string().c_str(), contents.why.c_str());
        std::fflush(stdout);
    }
    for (const std::string& line : contents.lines) {
        if (line.size() < 8) continue;
        if (line.compare(0, 8, "video=60") == 0) {
            mode = 1;
        } else if (line.compare(0, 8, "video=50") == 0) {
            mode = 2;
        }
    }
    // 50 Hz reads as 0, the same as no line. Mode 2 exists only so that a later "video=50" undoes
    // an earlier "video=60"; the last matching line wins.
    return mode == 2 ? 0 : mode;
}

void install(PS2Runtime* runtime) {
    input_hooks::installLastFilmSkipMs(&lastFilmSkipForInput);
    // Every film picture handed to the game counts as a film scene for the
    // hardware renderer's widescreen decision.
    ps2_stubs::installFilmPictureCounter(&DisplayOptions::countFilmPicture);
    runtime->replaceGuestFunction(kDiscSearchCall, &searchDiscFile);
    runtime->replaceGuestFunction(kDiscSearch, &searchDiscFile);
    if (platform::envExists("VEK_SENZAFILMATI")) installFilmSkip(runtime);
    // Read here, so that it is known before applySavedVideoMode first runs.
    rememberedVideoMode = readVideoModeSetting();
    replaceKeeping(runtime, kVideoModeAtStart, &applySavedVideoMode, saved.videoModeAtStart);
    replaceKeeping(runtime, kVideoModeChosenA, &videoModeChosenA, saved.videoModeChosenA);
    replaceKeeping(runtime, kVideoModeChosenB, &videoModeChosenB, saved.videoModeChosenB);
    // Kept even when VEK_NO_VOLUMI leaves the game's function in place.
    saved.volumeSettings = runtime->entryToWrap(kVolumeSettings);
    if (!platform::envExists("VEK_NO_VOLUMI")) runtime->replaceGuestFunction(kVolumeSettings, &volumeSettings);
    replaceKeeping(runtime, kApplyBgmVolume, &logBgmVolume, saved.applyBgmVolume);
    replaceKeeping(runtime, kApplySeMasterVolume, &logSeMasterVolume, saved.applySeMasterVolume);
    saved.filmStartCheck = runtime->entryToWrap(kFilmStartCheck);
    if (!platform::envStartsWith("VEK_FILM_START", '0')) {
        runtime->replaceGuestFunction(kFilmStartCheck, &startSkipsFilm);
    }
}

// --- film skipping -------------------------------------------------------------

void skipStreamFilm(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t a0 = ctx->u32(kRegA0);
    // A record outside guest memory is left unmarked, but the call still returns as done.
    if (uint8_t* flags = guest_range::guestRangeToHost(rdram, a0 + kStreamFilmFlagsOffset, 2)) {
        uint16_t value;
        std::memcpy(&value, flags, 2);
        // Or-ed in, so the record's other flags survive.
        value |= kStreamFilmDone;
        std::memcpy(flags, &value, 2);
    }
    // Only the first stream skip sets the time; numbered films renew it on each skip.
    if (state.firstStreamSkip) {
        state.firstStreamSkip = false;
        lastFilmSkipMs.exchange(steadyMilliseconds());
    }
    if (state.streamSkipsPrinted < 4) {
        ++state.streamSkipsPrinted;
        std::printf("[vek] filmato saltato (stream 0x%x)\n", a0);
        std::fflush(stdout);
    }
    ctx->setV0(1);
    // Stands in for the guest function's own return: execution goes on at the caller's return
    // address.
    ctx->pc = ctx->u32(kRegRa);
}

void skipNumberedFilm(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    if (uint8_t* done = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA0), 4)) {
        const uint32_t value = kNumberedFilmDone;
        std::memcpy(done, &value, 4);
    }
    const uint32_t film = rdram[kCurrentFilmByte];
    // Marks the film as seen although nothing was shown; the other films in the same word keep
    // their bits.
    write32(rdram, seenWordAddress(film), read32(rdram, seenWordAddress(film)) | seenBit(film));
    lastFilmSkipMs.exchange(steadyMilliseconds());
    if (state.numberedSkipsPrinted < 8) {
        ++state.numberedSkipsPrinted;
        std::printf("[vek] filmato %u saltato\n", film);
        std::fflush(stdout);
    }
    ctx->pc = ctx->u32(kRegRa);
}

// A seen bit of the game's own that a showing still holds cleared is set
// again: the showing is over, and the game must not forget the film.
void giveBackSeenBit(uint8_t* rdram) {
    // Uses showing.lastFilm, so it must run before that field takes the number of a new film.
    if (!showing.cleared) return;
    showing.cleared = false;
    const uint32_t film = showing.lastFilm;
    write32(rdram, seenWordAddress(film), read32(rdram, seenWordAddress(film)) | seenBit(film));
}

// The game lets START skip a film only once its seen bit is set. On the third
// call in a row of one showing without START held the bit is set; a bit the
// game had already set is kept clear until then, so a START held from the
// film's start does not skip it. A showing that ends (or gives way to a new
// one) before that gives the bit back.
void startSkipsFilm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // Runs at any entry point, so a bit held clear is returned as soon as a call finds the film
    // over.
    if (rdram[kFilmShowingByte] != 1) giveBackSeenBit(rdram);
    if (ctx->pc != kFilmStartCheck || rdram[kFilmShowingByte] != 1) {
        saved.filmStartCheck(rdram, ctx, runtime);
        return;
    }
    // Without a scheduler the count stays 0, and the gap test below then never tells showings
    // apart.
    const uint64_t v = runtime->hasScheduler() ? runtime->scheduler().vsyncCount() : 0;
    const uint32_t a0 = ctx->u32(kRegA0);
    const uint8_t* position = guest_range::guestRangeToHost(rdram, a0 + kFilmShowingPositionOffset, 4);
    uint32_t w = 0;
    if (position) std::memcpy(&w, position, 4);
    const uint32_t film = rdram[kCurrentFilmByte];
    // The same film can show again, so a position that runs backwards or a gap in calls also
    // starts a new showing. With lastV at 100, a call at vsync 121 is new and one at 120 is not.
    const bool newShowing =
        film != showing.lastFilm || a0 != showing.lastA0 || w < showing.lastW || v > showing.lastV + 20;
    if (newShowing) giveBackSeenBit(rdram);
    // Read only after giveBackSeenBit, which may have changed this very word; an older copy
    // written back below would lose the returned bit.
    uint32_t d = read32(rdram, seenWordAddress(film));
    const uint32_t bit = seenBit(film);

    if (newShowing) {
        showing.lastFilm = film;
        showing.lastA0 = a0;
        showing.armed = showing.cleared = showing.announced = false;
        showing.count = 1;
    } else {
        showing.count += 1;
    }
    showing.lastV = v;
    showing.lastW = w;
    // Held START keeps the count at 0, so after its release three free calls are still needed.
    if (rdram[kPadButtonsByte] & kPadStartBit) showing.count = 0;

    // With the bit already set by the game and START free, call 1 clears it, call 2 leaves it
    // clear, and call 3 arms the showing and sets it again.
    if (!showing.armed && showing.count < 3) {
        if ((d & bit) != 0 && !showing.cleared && !showing.announced) {
            d &= ~bit;
            showing.cleared = true;
        }
    } else {
        showing.armed = true;
        d |= bit;
        if (showing.cleared) {
            // The bit was the game's own: given back, and nothing to announce
            // for this showing (the film is not on its first viewing).
            showing.cleared = false;
            showing.announced = true;
        } else if (!showing.announced) {
            showing.announced = true;
            if (showing.linesPrinted < 40) {
                ++showing.linesPrinted;
                std::printf("[vek] film %u: START skips it (first viewing; the original game allows it only after "
                            "the film has been seen once)\n",
                            film);
                std::fflush(stdout);
            }
        }
    }
    // Written before the game's check runs, so that the check sees this call's bit.
    write32(rdram, seenWordAddress(film), d);
    saved.filmStartCheck(rdram, ctx, runtime);
}

// --- video mode ------------------------------------------------------------------

void applySavedVideoMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // Acts once per process, so a mode picked later in the game is not overwritten. A remembered 0
    // leaves the byte as the game has it.
    if (ctx->pc == kVideoModeAtStart && !state.videoModeApplied) {
        state.videoModeApplied = true;
        if (rememberedVideoMode == 1) {
            rdram[kVideoModeByte] = 1;
            std::printf("[vek] impostazioni: si parte a %d Hz\n", 60);
            std::fflush(stdout);
        }
    }
    saved.videoModeAtStart(rdram, ctx, runtime);
}

void saveVideoModeSetting(uint8_t* rdram) {
    // Whichever of the two choice hooks comes first uses up the single save, even if nothing needs
    // writing.
    if (state.videoModeSaved) return;
    state.videoModeSaved = true;
    const int mode = rdram[kVideoModeByte];
    if (mode == 0 || mode > 2) return;
    // A remembered 0 covers both 50 Hz and no line, so choosing 50 Hz then writes nothing.
    // Remembered 0 with mode 1 writes "video=60"; remembered 1 with mode 2 writes "video=50".
    if (mode == rememberedVideoMode || (rememberedVideoMode == 0 && mode == 2)) return;
    const int hertz = mode == 1 ? 60 : 50;
    std::vector<std::string> lines{"video=" + std::to_string(hertz)};
    for (std::string& line : SettingsFile::linesWithout(SettingsFile::readLines(SettingsFile::path()), {"video="})) {
        lines.push_back(std::move(line));
    }
    std::string why;
    if (SettingsFile::rewrite(SettingsFile::path(), lines, &why)) {
        std::printf("[vek] impostazioni: scelta ricordata, %d Hz\n", hertz);
    } else {
        std::printf("[vek] impostazioni: %s non scritto (%s), la scelta di %d Hz non resta\n",
                    SettingsFile::path().string().c_str(), why.c_str(), hertz);
    }
    std::fflush(stdout);
}

void videoModeChosenA(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // Saved before the game's function runs, from the byte as it stands on entry.
    if (ctx->pc == kVideoModeChosenA) saveVideoModeSetting(rdram);
    saved.videoModeChosenA(rdram, ctx, runtime);
}

void videoModeChosenB(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    if (ctx->pc == kVideoModeChosenB) saveVideoModeSetting(rdram);
    saved.videoModeChosenB(rdram, ctx, runtime);
}

// --- volumes ---------------------------------------------------------------------

void volumeSettings(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // Noted now because the game's function may move ctx->pc before the test after it.
    const bool atEntry = ctx->pc == kVolumeSettings;
    if (atEntry && !state.volumesLoaded) {
        state.volumesLoaded = true;
        int bgm = -1;
        int se = -1;
        for (const std::string& line : SettingsFile::readLines(SettingsFile::path())) {
            if (line.size() >= 4 && line.starts_with("bgm=")) {
                bgm = stepAfter(line, 4);
            } else if (line.size() >= 3 && line.starts_with("se=")) {
                se = stepAfter(line, 3);
            }
        }
        // The unsigned cast turns a negative step into a huge number, so one comparison rejects
        // both -1 and 11.
        rememberedBgmStep = static_cast<unsigned>(bgm) <= 10 ? bgm : -1;
        rememberedSeStep = static_cast<unsigned>(se) <= 10 ? se : -1;
        // Stored before the game's function runs, so it works with the remembered steps; without
        // one, the game's value stays.
        if (rememberedBgmStep >= 0) rdram[kBgmStepByte] = static_cast<uint8_t>(rememberedBgmStep);
        if (rememberedSeStep >= 0) rdram[kSeStepByte] = static_cast<uint8_t>(rememberedSeStep);
        std::printf("[vek] impostazioni: volumi dal file, BGM %d SE %d\n", rdram[kBgmStepByte], rdram[kSeStepByte]);
        std::fflush(stdout);
    }
    // The steps are read again after this call, to catch what the player changed in it.
    saved.volumeSettings(rdram, ctx, runtime);
    if (!atEntry) return;

    const int b = rdram[kBgmStepByte];
    const int s = rdram[kSeStepByte];
    if (b > 10 || s > 10) return;
    // No remembered step counts as 10. With no lines in the file, steps 10 and 10 write nothing,
    // while 7 and 10 write "bgm=7" and "se=10".
    const int knownBgm = rememberedBgmStep < 0 ? 10 : rememberedBgmStep;
    const int knownSe = rememberedSeStep < 0 ? 10 : rememberedSeStep;
    if (b == knownBgm && s == knownSe) return;
    std::vector<std::string> lines =
        SettingsFile::linesWithout(SettingsFile::readLines(SettingsFile::path()), {"bgm=", "se="});
    lines.push_back("bgm=" + std::to_string(b));
    lines.push_back("se=" + std::to_string(s));
    std::string why;
    const bool written = SettingsFile::rewrite(SettingsFile::path(), lines, &why);
    // Updated even when the write failed, so the same steps are not tried again on every call; the
    // next change tries anew.
    rememberedBgmStep = b;
    rememberedSeStep = s;
    if (written) {
        std::printf("[vek] impostazioni: volumi ricordati, BGM %d SE %d\n", b, s);
    } else {
        std::printf("[vek] impostazioni: %s non scritto (%s), i volumi BGM %d SE %d non restano\n",
                    SettingsFile::path().string().c_str(), why.c_str(), b, s);
    }
    std::fflush(stdout);
}

void logBgmVolume(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const int value = ctx->s32(kRegA1);
    // Logs changes only; a repeated value goes straight to the game's function.
    if (ctx->pc == kApplyBgmVolume && value != state.lastBgmLogged) {
        state.lastBgmLogged = value;
        std::printf("[vek] volume applied: BGM %d (0..90) from %06x\n", value, ctx->u32(kRegRa));
        std::fflush(stdout);
    }
    saved.applyBgmVolume(rdram, ctx, runtime);
}

void logSeMasterVolume(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const int value = ctx->s32(kRegA1);
    // Compared with its own last value, so BGM changes do not cause SE lines.
    if (ctx->pc == kApplySeMasterVolume && value != state.lastSeMasterLogged) {
        state.lastSeMasterLogged = value;
        std::printf("[vek] volume applied: SE master %d (0..255) from %06x\n", value, ctx->u32(kRegRa));
        std::fflush(stdout);
    }
    saved.applySeMasterVolume(rdram, ctx, runtime);
}

}  // namespace GameHooks
