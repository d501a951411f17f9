#pragma once
// Capture of VAG sample files read through fio: a descriptor whose data begins
// with the VAG magic is recorded while the game reads it, and the bytes go to
// the sample player's cache when the descriptor is closed.
//
// Lock order: the capture mutex, then the sample player's own lock; never
// together with the open-file table's mutex.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class SpuSfxPlayer;

namespace ps2_syscalls {

inline constexpr size_t kVagCaptureLimit = 0x1000000;  // 16 MiB per descriptor

struct VagCapture {
    std::vector<uint8_t> bytes;  // the captured reads, in read order
    uint32_t guestAddress = 0;   // destination of the read that started the capture
};

// The process-wide capture mutex; hold it around vagCaptureFor.
std::mutex& vagCaptureMutex();
// The descriptor's capture, created empty when there is none.
VagCapture& vagCaptureFor(int32_t descriptor);

// Records the bytes one read of a descriptor delivered to guestAddress.
void captureVagRead(int32_t descriptor, const uint8_t* bytes, size_t count, uint32_t guestAddress);
// After the descriptor closed: a capture of a whole VAG file goes to the
// player's cache; the capture is dropped in every case.
void finishVagCapture(int32_t descriptor, SpuSfxPlayer& player);
// Drops a capture left under a descriptor number, without handing it on.
void dropVagCapture(int32_t descriptor);

}  // namespace ps2_syscalls
