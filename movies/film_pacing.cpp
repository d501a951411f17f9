/*
 * Decides what each request for a film picture gets: a no-data callback to run, a wait, a picture,
 * or word that there is none. For a picture it measures how far the film runs ahead of the sound,
 * and shows the last one again or leaves one out when the gap grows too large. Decoder and pacing
 * state are used under the film-state lock. The picture period and the time of the last picture
 * are also published as atomics, from which the vblank period is derived without that lock.
 * Pictures must come back through keepLastShownPicture to be available for repeating.
 */
#include "movies/film_pacing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "audio/sound_clock.h"
#include "movies/film_state.h"
#include "platform/host_clock.h"
#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"

namespace ps2_stubs {

namespace {

// A published pace older than this is ignored, so a film that stops asking for pictures does not
// keep its vblank period in force.
constexpr int64_t kPaceMaxAgeNanos = 250'000'000;
constexpr uint32_t kStatisticsLineLimit = 300;
// Pictures handed out after a correction before another may be made, which gives the smoothed
// drift time to settle.
constexpr uint32_t kRepeatDropCoolDown = 4;
constexpr uint32_t kPicturesBeforePacing = 16;
// Picture timestamps are compared modulo 2^33.
constexpr uint64_t kPtsMask = (uint64_t{1} << 33) - 1;

// Read by the scheduler without the film-state lock.
std::atomic<int64_t> pacePeriod{0};
std::atomic<int64_t> paceTime{0};
std::atomic<uint32_t> nominalMicros{16667};
// Negative leaves the choice to the environment; 0 forces pacing off and a positive value forces
// it on.
std::atomic<int> pacingOverride{-1};
std::atomic<platform::HostClock*> filmClock{nullptr};
uint32_t statisticsLines = 0;  // under the film-state lock

int64_t nowNanos() {
    if (platform::HostClock* clock = filmClock.load()) return clock->nowNanoseconds();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Takes fixed-point vblanks of 1001/60000 s each and rounds to the nearest nanosecond: two vblanks
// give 33,366,667 ns.
int64_t picturePeriodFor(uint64_t vblanksPerPicture) {
    const double seconds = double(vblanksPerPicture) / double(kFixedOne) * 1001.0 / 60000.0;
    return static_cast<int64_t>(seconds * 1e9 + 0.5);
}

// A registration of type 1 that may run now.
bool qualifies(const MpegRegisteredCallback& registration, const PictureRequest& request, size_t queued) {
    // With an empty queue, type and a known guest function are enough. With pictures still queued,
    // the guest record at the argument must also agree.
    if (registration.stream || registration.type != kNoDataCallbackType) return false;
    if (request.runtime == nullptr || !request.runtime->hasGuestFunction(registration.function)) return false;
    if (queued == 0) return true;
    if (request.rdram == nullptr) return false;
    // The range asked for ends just after offset 0x108, the highest byte read below.
    const uint8_t* record = guest_range::guestRangeToHost(request.rdram, registration.argument, 0x109);
    if (record == nullptr) return false;
    if ((record[10] & 0x18) != 0) return false;
    // The low bit of byte 0x105 selects bit 0 or bit 1 of byte 0x108: with 3 and 2 there, bit 1 is
    // tested and the callback qualifies.
    return ((record[0x108] >> (record[0x105] & 1)) & 1) != 0;
}

void resetPacing(FilmPacing& pacing) { pacing = FilmPacing{}; }

// The display time N of the oldest picture, in fixed-point vblanks.
int64_t displayTime(MpegDecoderState& state, const MpegPicture& picture, int64_t m, int64_t length) {
    // Without a timestamp the picture follows on from the previous one's end. The first timestamp
    // is pinned to the current time m, and later ones are placed by their distance from it.
    int64_t due = 0;
    if (picture.pts < 0) {
        if (state.nextDue == -1) {
            state.nextDue = m;
            return m;
        }
        due = state.nextDue;
    } else if (state.firstPts == -1) {
        state.firstPts = picture.pts;
        state.ptsBase = static_cast<uint64_t>(m);
        return m;
    } else {
        // Folding the difference into -2^32 .. 2^32 - 1 survives a wrap: from 2^33 - 3003 to 0 it
        // gives +3003, two vblanks later, not a huge step back.
        int64_t delta = static_cast<int64_t>((static_cast<uint64_t>(picture.pts - state.firstPts)) & kPtsMask);
        if (delta >= (int64_t{1} << 32)) delta -= int64_t{1} << 33;
        const int64_t base = static_cast<int64_t>(state.ptsBase);
        if (delta >= 0) {
            due = base + static_cast<int64_t>(ticksToVblanks(static_cast<uint64_t>(delta)));
        } else {
            due = std::max<int64_t>(0, base - static_cast<int64_t>(ticksToVblanks(static_cast<uint64_t>(-delta))));
        }
    }
    // A picture late by its whole length or more is due now. Moving ptsBase by the same amount
    // keeps the following timestamps from being late as well.
    if (m > due && m - due >= length) {
        if (picture.pts >= 0 && state.firstPts != -1) state.ptsBase += static_cast<uint64_t>(m - due);
        state.nextDue = m;
        due = m;
    }
    return due;
}

}  // namespace

uint64_t ticksToVblanks(uint64_t ticks) {
    // 3003 ticks are two vblanks, 2^33 in fixed point. Dividing before multiplying keeps the
    // product within 64 bits, and adding 1501 rounds the remainder's share to the nearest unit.
    return (ticks / 3003) * (uint64_t{1} << 33) + ((ticks % 3003) * (uint64_t{1} << 33) + 1501) / 3003;
}

bool filmPacingEnabled() {
    const int forced = pacingOverride.load();
    if (forced >= 0) return forced != 0;
    // The environment is read once, at the first call that finds no override; later changes to it
    // have no effect. Only a value beginning with 0 turns pacing off.
    static const bool enabled = [] {
        const char* value = std::getenv("VEK_FILM_PACE");
        return value == nullptr || value[0] != '0';
    }();
    return enabled;
}

void overrideFilmPacing(int enabled) { pacingOverride.store(enabled); }

// Null goes back to the steady clock. The pointer is not owned, so the clock must outlive its use
// here.
void setFilmClock(platform::HostClock* clock) { filmClock.store(clock); }

int64_t pacedVblankPeriod(int64_t picturePeriodNanos, uint32_t nominal) {
    if (nominal == 0 || picturePeriodNanos <= 0) return 0;
    // Rounds to whole vblanks per second: 16667 us gives 60. A 33,366,667 ns picture then spans 60
    // / 30 = 2 vblanks of 16,683,333 ns.
    const int64_t rate = (int64_t{nominal} / 2 + 1'000'000) / nominal;
    if (rate <= 0) return 0;
    const int64_t paced = 30 * picturePeriodNanos / rate;
    // The bounds are half and twice the nominal period, in nanoseconds; outside them 0 means not
    // paced.
    return paced > 500 * int64_t{nominal} && paced < 2000 * int64_t{nominal} ? paced : 0;
}

int64_t filmPacedVblankPeriod(uint32_t vblankPeriodMicros) {
    // Stored even when pacing is off, because logFilmStatistics needs it too.
    nominalMicros.store(vblankPeriodMicros, std::memory_order_relaxed);
    if (!filmPacingEnabled()) return 0;
    const int64_t period = pacePeriod.load(std::memory_order_acquire);
    const int64_t time = paceTime.load(std::memory_order_acquire);
    if (period <= 0 || time == 0 || vblankPeriodMicros == 0) return 0;
    if (nowNanos() - time > kPaceMaxAgeNanos) return 0;
    return pacedVblankPeriod(period, vblankPeriodMicros);
}

// Takes no lock itself: chooseMpegPicture calls it with the film-state lock already held.
void logFilmStatistics(const char* reason) {
    FilmPacing& pacing = mpegModule().pacing;
    if (!pacing.active) return;
    // Withdraws the pace at once, without waiting for it to grow too old.
    pacePeriod.store(0, std::memory_order_release);
    if (statisticsLines < kStatisticsLineLimit) {
        ++statisticsLines;
        const double fps = pacing.picturePeriod > 0 ? 1e9 / double(pacing.picturePeriod) : 0.0;
        const int64_t paced = pacedVblankPeriod(pacing.picturePeriod, nominalMicros.load());
        char pacedBy[96];
        if (filmPacingEnabled() && paced != 0) {
            std::snprintf(pacedBy, sizeof(pacedBy), "its own clock (vblank %.3f ms) and the sound's", double(paced) / 1e6);
        } else {
            std::snprintf(pacedBy, sizeof(pacedBy), "the game's vblanks (VEK_FILM_PACE=0: not paced)");
        }
        // N pictures have N - 1 intervals between them, hence the need for at least two.
        const double vblanksEach =
            pacing.picturesShown >= 2
                ? double(pacing.vsyncAtLastPicture - pacing.vsyncAtStart) / double(pacing.picturesShown - 1)
                : 0.0;
        std::printf("[vek] film %u: %.2f fps, paced by %s, drift at end %+.0f ms (picture ahead of the sound: +; %s; "
                    "%u pictures, %.2f vblanks each, %u left out, %u shown again)\n",
                    pacing.filmNumber, fps, pacedBy, pacing.drift, reason, pacing.picturesShown, vblanksEach,
                    pacing.leftOut, pacing.shownAgain);
        std::fflush(stdout);
    }
    // Done even when the line limit suppressed the line, so the next picture starts a new film
    // with fresh counts.
    resetPacing(pacing);
}

PictureChoice chooseMpegPicture(const PictureRequest& request) {
    std::lock_guard<std::mutex> lock(mpegStateLock());
    MpegModuleState& module = mpegModule();
    MpegDecoderState& state = getMpegDecoder(request.handle);
    FilmPacing& pacing = module.pacing;
    const size_t queued = state.pictures.size();
    PictureChoice choice;

    if (queued < kNoDataQueueLimit && !module.allStreamsEnded && !state.ended) {
        bool polledOut = false;
        // Empty polls add up until a picture goes out. At the limit the decoder is marked ended,
        // which skips both the callback and the wait below and reports no picture.
        if (queued == 0 && request.countPoll && ++state.emptyPolls >= kNoDataPollLimit) {
            state.ended = true;
            polledOut = true;
        }
        if (!polledOut && request.canCallBack) {
            const auto found = module.registrations.find(request.handle);
            if (found != module.registrations.end()) {
                for (const MpegRegisteredCallback& registration : found->second) {
                    if (!qualifies(registration, request, queued)) continue;
                    choice.step = PictureStep::NoDataCallback;
                    choice.callback = registration;
                    return choice;
                }
            }
        }
    }
    if (queued == 0 && !module.allStreamsEnded && !state.ended && request.canWait) {
        choice.step = PictureStep::Wait;
        return choice;
    }
    if (queued == 0) {
        choice.filmEnded = state.ended;
        if (choice.filmEnded && pacing.active && pacing.filmHandle == request.handle) logFilmStatistics("to its end");
        choice.step = PictureStep::NoPicture;
        choice.width = state.width;
        choice.height = state.height;
        choice.index = state.picturesOut;
        choice.neverHandedOut = state.picturesOut == 0;
        return choice;
    }

    const int64_t m = static_cast<int64_t>(request.vsyncCount << 32);
    const uint64_t d = state.vblanksPerPicture != 0 ? state.vblanksPerPicture : 2 * kFixedOne;
    const MpegPicture& oldest = state.pictures.front();
    // A repeat of 1 gives k = 3, so a picture of two vblanks lasts three; without repeat k = 2
    // leaves d unchanged. The length is never under one vblank.
    const uint64_t k = oldest.repeat < 1 ? 2 : uint64_t(oldest.repeat) + 2;
    const int64_t length = static_cast<int64_t>(std::max((d * k + 1) / 2, kFixedOne));
    // The due time does not hold the picture back here; it only sets nextDue and endTime.
    const int64_t due = displayTime(state, oldest, m, length);

    if (pacing.active && pacing.filmHandle != request.handle) logFilmStatistics("stopped before its end");
    if (!pacing.active) {
        pacing.active = true;
        pacing.filmHandle = request.handle;
        pacing.filmNumber = request.filmNumber;
        // Sound frames are counted from the film's first picture, so earlier sound does not enter
        // the drift.
        pacing.soundAtStart = SoundClock::frames();
        pacing.vsyncAtStart = static_cast<int64_t>(request.vsyncCount);
    }
    const int64_t period = picturePeriodFor(d);
    pacing.picturePeriod = period;
    pacing.vsyncAtLastPicture = static_cast<int64_t>(request.vsyncCount);
    pacePeriod.store(period, std::memory_order_release);
    paceTime.store(nowNanos(), std::memory_order_release);

    const double q = double(period) / 1e6;
    // 48 frames make one millisecond, so sound, q and drift are all in milliseconds.
    const double sound = double(SoundClock::frames() - pacing.soundAtStart) / 48.0;
    // Moves a sixteenth of the way to the new measurement, so one uneven reading does not trigger
    // a correction.
    pacing.drift += (double(pacing.n + 1) * q - sound - pacing.drift) * 0.0625;

    bool repeated = false;
    if (pacing.coolDown > 0) {
        --pacing.coolDown;
    } else if (filmPacingEnabled() && pacing.picturesShown >= kPicturesBeforePacing) {
        // At q = 33.4 ms the limit is about 50 ms ahead. The queue and pacing.n stay as they are,
        // so the sound gains one picture; taking q off the drift accounts for that at once.
        if (pacing.drift > 1.5 * q && pacing.lastShown.present && !pacing.lastShown.picture.pixels.empty() &&
            state.picturesOut > 0) {
            ++pacing.shownAgain;
            pacing.drift -= q;
            pacing.coolDown = kRepeatDropCoolDown;
            ++pacing.picturesShown;
            choice.picture = pacing.lastShown.picture;
            choice.index = state.picturesOut - 1;
            repeated = true;
        } else if (pacing.drift < -1.5 * q && queued >= 2) {
            recyclePictureBuffer(std::move(state.pictures.front().pixels));
            state.pictures.pop_front();
            ++state.picturesOut;
            ++pacing.leftOut;
            ++pacing.n;
            pacing.drift += q;
            pacing.coolDown = kRepeatDropCoolDown;
        }
    }
    if (!repeated) {
        ++pacing.n;
        ++pacing.picturesShown;
        choice.picture = std::move(state.pictures.front());
        state.pictures.pop_front();
        choice.index = state.picturesOut++;
    }

    state.emptyPolls = 0;
    state.width = choice.picture.width;
    state.height = choice.picture.height;
    state.nextDue = state.endTime = due + length;
    // An ended decoder still hands out its queued pictures; the film ends with the last of them.
    choice.filmEnded = state.ended && state.pictures.empty();
    if (choice.filmEnded && pacing.active && pacing.filmHandle == request.handle) logFilmStatistics("to its end");
    choice.step = PictureStep::Picture;
    choice.width = state.width;
    choice.height = state.height;
    return choice;
}

void keepLastShownPicture(uint32_t handle, MpegPicture&& picture) {
    std::lock_guard<std::mutex> lock(mpegStateLock());
    FilmPacing& pacing = mpegModule().pacing;
    // Also the case for a film's last picture, since handing it out has already reset the pacing;
    // its buffer is recycled.
    if (!pacing.active || pacing.filmHandle != handle) return recyclePictureBuffer(std::move(picture.pixels));
    recyclePictureBuffer(std::move(pacing.lastShown.picture.pixels));
    pacing.lastShown.present = true;
    pacing.lastShown.picture = std::move(picture);
}

}  // namespace ps2_stubs
