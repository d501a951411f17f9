#pragma once
// Picture delivery and film pacing: which picture a sceMpegGetPicture call
// hands out, its display time from the PTS (or the next-due time), the drift
// against SoundClock with a repeat or a drop past 1.5 picture periods, the
// vblank period the film asks of the scheduler, and the one statistics line
// of each film. chooseMpegPicture and keepLastShownPicture take the
// film-state lock themselves; logFilmStatistics expects it held.

#include <cstdint>

#include "movies/mpeg_state.h"

class PS2Runtime;
namespace platform {
class HostClock;
}

namespace ps2_stubs {

enum class PictureStep : uint8_t {
    NoDataCallback,  // run the game's no-data callback, then the call again
    Wait,            // block the thread until the demultiplexer or the stream's end wakes it
    NoPicture,       // answer without a picture
    Picture,         // hand out `picture`
};

struct PictureRequest {
    uint32_t handle = 0;
    uint64_t vsyncCount = 0;
    uint32_t filmNumber = 0;       // the CD stream's start sector
    uint8_t* rdram = nullptr;      // for the no-data callback's record test
    PS2Runtime* runtime = nullptr; // for hasGuestFunction
    bool canCallBack = false;      // a nested guest call can be made
    bool canWait = false;          // the thread can block
    bool countPoll = true;         // false when the call goes on after a skipped callback
};

struct PictureChoice {
    PictureStep step = PictureStep::NoPicture;
    MpegRegisteredCallback callback;  // NoDataCallback
    int32_t width = 0;
    int32_t height = 0;
    uint32_t index = 0;         // the picture's index, or the pictures handed out
    bool filmEnded = false;     // ended and nothing left queued
    bool neverHandedOut = false;
    MpegPicture picture;        // Picture
};

inline constexpr uint32_t kNoDataPollLimit = 65;
inline constexpr size_t kNoDataQueueLimit = 17;

PictureChoice chooseMpegPicture(const PictureRequest& request);
// After the picture was written: it becomes the last shown of the timed film
// when that film is the handle's.
void keepLastShownPicture(uint32_t handle, MpegPicture&& picture);

// Prints the active film's line (the reason: "stopped before its end" or
// "to its end") and ends its timing; nothing without an active film.
void logFilmStatistics(const char* reason);

// VEK_FILM_PACE, read once: pacing is on unless it starts with '0'.
bool filmPacingEnabled();
// Tests: forces pacing on or off (true/false), or back to the switch (-1).
void overrideFilmPacing(int enabled);
// The clock of the pace time; null: the steady clock. Tests use the scheduler's.
void setFilmClock(platform::HostClock* clock);

// Vblank length, in ns, for a film of the given picture period at the
// nominal vblank period; 0 outside half to twice the nominal period.
int64_t pacedVblankPeriod(int64_t picturePeriodNanos, uint32_t nominalMicros);

// Vblanks, in 32.32 fixed point, of t ticks of the 90 kHz clock.
uint64_t ticksToVblanks(uint64_t ticks);

}  // namespace ps2_stubs
