#pragma once
// The pull side of the 48 kHz stream: PS2Runtime::audioCallback fills the
// device's buffer from the time-stretcher or straight from the output ring,
// with silence for what the ring does not have. Its counters are written only
// by the audio device's thread.

#include <cstdint>

struct AudioCallbackCounters {
    uint64_t deliveredFrames = 0;
    uint64_t missedFrames = 0;
    uint64_t nextAudioReport = 240'000;  // 5 s of frames
};

// Where the frames come from: the stretcher's fill, or the ring's pull with
// the plain path's accounting. Each source answers the frames it delivered.
struct AudioSources {
    bool stretchOn = false;
    uint32_t (*stretchFill)(void* buffer, uint32_t frames) = nullptr;
    uint32_t (*ringPull)(void* buffer, uint32_t frames) = nullptr;
    void (*accountPlainPath)(uint32_t framesAsked, uint32_t framesDelivered) = nullptr;
};

// Fills frames stereo 16-bit frames of buffer and counts them: delivered, and
// missed where the source ran short (silence on the plain path).
void deliverAudioFrames(void* buffer, uint32_t frames, const AudioSources& sources, AudioCallbackCounters& counters);

// True, with the next report moved 5 s of frames on, once delivered and
// missed frames together reach the next report.
bool takeAudioReportDue(AudioCallbackCounters& counters);

// Whether AudioStretch::setup chose the stretcher; set by PS2Runtime::initialize.
void setAudioStretchOn(bool on);

// Lets the SPU2's tick follow the guest time base that the EE kernel
// publishes at every vsync; PS2Runtime::initialize calls it.
void installSpu2GuestClock();
