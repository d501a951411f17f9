/*
 * Collects file data per descriptor in one process-wide map, from the read that shows the magic
 * until the close. The capture, finish and drop functions lock the mutex themselves, and it is not
 * recursive, so a caller must not already hold it.
 */
#include "cdvd/fio_vag_capture.h"

#include <unordered_map>

#include "audio/spu_sfx_player.h"
#include "audio/vag_decoder.h"

namespace ps2_syscalls {

namespace {

// Lives for the whole process, like the captures it holds.
std::unordered_map<int32_t, VagCapture>& captures() {
    static auto* map = new std::unordered_map<int32_t, VagCapture>();
    return *map;
}

}  // namespace

std::mutex& vagCaptureMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

VagCapture& vagCaptureFor(int32_t descriptor) { return captures()[descriptor]; }

void captureVagRead(int32_t descriptor, const uint8_t* bytes, size_t count, uint32_t guestAddress) {
    std::lock_guard<std::mutex> lock(vagCaptureMutex());
    auto& map = captures();
    const auto it = map.find(descriptor);
    if (it != map.end()) {
        // A read that would pass the limit is left out; the capture keeps what it had.
        std::vector<uint8_t>& held = it->second.bytes;
        // Captures filled here stay within the limit, so the subtraction does not wrap.
        if (count > 0 && count <= kVagCaptureLimit - held.size()) held.insert(held.end(), bytes, bytes + count);
        return;
    }
    // Without a capture each read is tested anew, so one can also begin at a later read.
    if (count < 4 || !hasVagMagic(bytes, 4)) return;
    VagCapture& capture = vagCaptureFor(descriptor);
    capture.guestAddress = guestAddress;
    // A first read above the limit leaves the capture empty.
    if (count <= kVagCaptureLimit) capture.bytes.assign(bytes, bytes + count);
}

void finishVagCapture(int32_t descriptor, SpuSfxPlayer& player) {
    std::lock_guard<std::mutex> lock(vagCaptureMutex());
    auto& map = captures();
    const auto it = map.find(descriptor);
    if (it == map.end()) return;
    const VagCapture& capture = it->second;
    // The magic is tested again because an empty capture may have been filled by later reads.
    if (capture.bytes.size() >= kVagHeaderBytes && hasVagMagic(capture.bytes.data(), 4)) {
        player.cacheVagFromFileRead(capture.bytes.data(), static_cast<uint32_t>(capture.bytes.size()),
                                    capture.guestAddress);
    }
    map.erase(it);
}

void dropVagCapture(int32_t descriptor) {
    std::lock_guard<std::mutex> lock(vagCaptureMutex());
    captures().erase(descriptor);
}

}  // namespace ps2_syscalls
