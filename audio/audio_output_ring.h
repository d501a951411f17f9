#pragma once
// The mixed 48 kHz stereo frames on their way from the SPU2's tick (game
// thread) to the audio device's callback (device thread): a single-producer,
// single-consumer ring of 16,384 frames without a lock. Each side writes only
// its own 64-bit counter and reads the other's; the producer stores a frame
// before it advances the write counter, the consumer copies frames before it
// advances the read counter.

#include <atomic>
#include <cstdint>

class AudioFrameRing {
public:
    static constexpr uint32_t kFrames = 16384;
    static constexpr uint64_t kNoBacklogYet = ~uint64_t(0);

    // trim: whether pullForDevice cuts a backlog that stayed long for half a
    // second of requests.
    explicit AudioFrameRing(bool trim = true) : trim_(trim) {}

    // Producer: stores one frame (left in the low half), or drops it when
    // the ring is full. True when it was stored.
    bool push(uint32_t frame) {
        const uint64_t write = write_.load(std::memory_order_relaxed);
        if (write - read_.load(std::memory_order_acquire) > kFrames - 1) return false;
        frames_[write & (kFrames - 1)] = frame;
        write_.store(write + 1, std::memory_order_release);
        return true;
    }
    static uint32_t packFrame(int32_t left, int32_t right) {
        return uint32_t(uint16_t(int16_t(left))) | (uint32_t(uint16_t(int16_t(right))) << 16);
    }

    // Frames written and not yet read.
    uint64_t available() const {
        return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
    }
    // Consumer: the device's read, with the backlog trim.
    uint32_t pullForDevice(void* out, uint32_t frames);
    // Consumer: the plain read; with no buffer it drops up to frames frames.
    uint32_t read(void* out, uint32_t frames);

    uint64_t writeCounter() const { return write_.load(std::memory_order_acquire); }
    uint64_t readCounter() const { return read_.load(std::memory_order_acquire); }

private:
    uint32_t copyOut(void* out, uint32_t frames);

    uint32_t frames_[kFrames] = {};
    alignas(64) std::atomic<uint64_t> write_{0};
    alignas(64) std::atomic<uint64_t> read_{0};
    // The trim state, the consumer's alone.
    bool trim_;
    uint64_t smallestBacklog_ = kNoBacklogYet;
    uint64_t requested_ = 0;
};

// The process's one ring, static functions over it. The trim is on unless
// VEK_AUDIO_CODA starts with "0".
class AudioOutputRing {
public:
    static constexpr uint32_t kFrames = AudioFrameRing::kFrames;

    static AudioFrameRing& process();
    static uint32_t pullForDevice(void* buffer, uint32_t frames) { return process().pullForDevice(buffer, frames); }
    static uint32_t read(void* buffer, uint32_t frames) { return process().read(buffer, frames); }
    static uint64_t available() { return process().available(); }
};
