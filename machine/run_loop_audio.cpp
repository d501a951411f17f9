/*
 * Each device callback reads the stretch flag, bundles it with the source functions and passes
 * them to the delivery routine, which fills the buffer and adds to the running totals. The flag is
 * atomic because it is set outside the audio thread, while the totals are plain integers that the
 * callback alone updates. Apart from this path, the SPU2 receives a function that reads the
 * kernel's published clock whenever it is called.
 */
#include "machine/run_loop_audio.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "audio/audio_output_ring.h"
#include "audio/audio_stretch.h"
#include "audio/spu2.h"
#include "kernel/guest_time.h"
#include "platform/env_switch.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr uint32_t kBytesPerFrame = 4;
constexpr uint64_t kAudioReportFrames = 240'000;
constexpr double kFramesPerMillisecond = 48.0;

std::atomic<bool> stretchOn{false};
AudioCallbackCounters counters;  // the audio device's thread only

uint32_t ringPull(void* buffer, uint32_t frames) { return AudioOutputRing::pullForDevice(buffer, frames); }

}  // namespace

void setAudioStretchOn(bool on) { stretchOn.store(on); }

namespace {
Spu2GuestTime publishedGuestTime() {
    const PublishedVblankClock& clock = publishedVblankClock();
    return Spu2GuestTime{clock.periodNanos.load(std::memory_order_acquire), clock.totalNanos.load(std::memory_order_acquire),
                         clock.timeNanos.load(std::memory_order_acquire)};
}
}  // namespace

void installSpu2GuestClock() { Spu2::installGuestTimeSource(&publishedGuestTime); }

void deliverAudioFrames(void* buffer, uint32_t frames, const AudioSources& sources, AudioCallbackCounters& counts) {
    if (sources.stretchOn) {
        uint32_t delivered = sources.stretchFill(buffer, frames);
        // The clamp keeps the unsigned subtraction below from wrapping: an answer of 520 for 512
        // frames would otherwise count 4294967288 as missed.
        if (delivered > frames) delivered = frames;
        counts.deliveredFrames += delivered;
        counts.missedFrames += frames - delivered;
        // A shortfall on this path is only counted; the buffer's tail stays as the stretcher left
        // it.
        return;
    }
    uint32_t delivered = sources.ringPull(buffer, frames);
    if (delivered > frames) delivered = frames;
    counts.deliveredFrames += delivered;
    if (delivered < frames) {
        counts.missedFrames += frames - delivered;
        // With 512 frames asked and 500 delivered, this clears 48 bytes from offset 2000.
        std::memset(static_cast<uint8_t*>(buffer) + size_t(delivered) * kBytesPerFrame, 0,
                    size_t(frames - delivered) * kBytesPerFrame);
    }
    sources.accountPlainPath(frames, delivered);
}

bool takeAudioReportDue(AudioCallbackCounters& counts) {
    if (counts.deliveredFrames + counts.missedFrames < counts.nextAudioReport) return false;
    // Stepping from the old threshold, not from the current total, keeps the reports from
    // drifting. With 512-frame callbacks the first is due at 240128 frames, and the next threshold
    // is still 480000.
    counts.nextAudioReport += kAudioReportFrames;
    return true;
}

void PS2Runtime::audioCallback(void* buffer, unsigned int frames) {
    static const bool timingReports = platform::envExists("VEK_TEMPI");
    const AudioSources sources{stretchOn.load(std::memory_order_relaxed), &AudioStretch::fillDeviceBuffer, &ringPull,
                               &AudioStretch::accountPlainPath};
    deliverAudioFrames(buffer, frames, sources, counters);
    if (timingReports && takeAudioReportDue(counters)) {
        std::printf("[audio] consegnati alle casse %llu, mancati %llu, in coda %.0f ms\n",
                    static_cast<unsigned long long>(counters.deliveredFrames),
                    static_cast<unsigned long long>(counters.missedFrames),
                    double(AudioOutputRing::available()) / kFramesPerMillisecond);
        std::fflush(stdout);
    }
}
