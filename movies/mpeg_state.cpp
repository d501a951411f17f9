/*
 * Owns the film state behind one process-wide mutex: decoder states and callback lists per handle,
 * and a small pool of pixel buffers. Callers lock first, then look a handle up and work on the
 * reference they get. Resetting the module or replacing a state frees the codec and pictures it
 * held.
 */
#include "movies/mpeg_state.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace ps2_stubs {

// Can run repeatedly, and the destructor runs it too. The scaler and parser are nulled by hand
// because their free functions take the pointer by value.
void MpegFfmpegContext::close() {
    if (scaler != nullptr) sws_freeContext(scaler);
    scaler = nullptr;
    if (frame != nullptr) av_frame_free(&frame);
    if (packet != nullptr) av_packet_free(&packet);
    if (codec != nullptr) avcodec_free_context(&codec);
    if (parser != nullptr) av_parser_close(parser);
    parser = nullptr;
    scalerWidth = scalerHeight = 0;
    scalerFormat = -1;
    opened = false;
    drained = false;
    gathered = 0;
}

// Consumed bytes are mostly skipped by moving pssStart. With 200,000 bytes stored and pssStart at
// 110,000, 90,000 are live, so the dead front is erased.
void MpegDecoderState::dropPssFront(size_t n) {
    pssStart += std::min(n, pssSize());
    if (pssStart == pssBytes.size()) return dropAllPss();
    // Compacted once the dead front outgrows the live rest, so removal stays linear.
    if (pssStart > 65536 && pssStart > pssSize()) {
        pssBytes.erase(pssBytes.begin(), pssBytes.begin() + static_cast<std::ptrdiff_t>(pssStart));
        // Both vectors must shrink equally, since one index names a byte and its guest address.
        pssAddresses.erase(pssAddresses.begin(), pssAddresses.begin() + static_cast<std::ptrdiff_t>(pssStart));
        pssStart = 0;
    }
}

void MpegDecoderState::dropAllPss() {
    pssBytes.clear();
    pssAddresses.clear();
    pssStart = 0;
}

std::mutex& mpegStateLock() {
    static std::mutex lock;
    return lock;
}

MpegModuleState& mpegModule() {
    // Never deleted, so no decoder is torn down during static destruction at exit.
    static MpegModuleState* module = new MpegModuleState;
    return *module;
}

void resetMpegState() {
    // The mutex is not recursive: a caller already holding it must use resetMpegStateLocked.
    std::lock_guard<std::mutex> lock(mpegStateLock());
    resetMpegStateLocked();
    mpegModule().workBlocks.clear();  // a new run has a new guest heap
}

void resetMpegStateLocked() {
    MpegModuleState& module = mpegModule();
    module.nextSerial = 1;
    module.streamGeneration = 0;
    module.bytesDelivered = 0;
    module.bytesConsumed = 0;
    module.streamEndReported = false;
    module.allStreamsEnded = false;
    module.registrations.clear();
    module.decoders.clear();
}

// Creates a default state for an unknown handle; findMpegDecoder answers null instead.
MpegDecoderState& getMpegDecoder(uint32_t handle) { return mpegModule().decoders[handle]; }

MpegDecoderState* findMpegDecoder(uint32_t handle) {
    auto& decoders = mpegModule().decoders;
    const auto it = decoders.find(handle);
    return it != decoders.end() ? &it->second : nullptr;
}

void replaceWithFreshState(MpegDecoderState& state) {
    state = MpegDecoderState{};
    state.generation = mpegModule().streamGeneration;
}

void replaceWithFreshStateKeepingSize(MpegDecoderState& state) {
    const int32_t width = state.width;
    const int32_t height = state.height;
    const int32_t mode = state.decodeMode;
    replaceWithFreshState(state);
    state.width = width;
    state.height = height;
    state.decodeMode = mode;
}

void recyclePictureBuffer(std::vector<uint8_t>&& pixels) {
    std::vector<std::vector<uint8_t>>& spare = mpegModule().spareBuffers;
    // A rejected buffer is not moved from, so it stays with the caller.
    if (pixels.capacity() == 0 || spare.size() >= kSparePictureBuffers) return;
    spare.push_back(std::move(pixels));
}

std::vector<uint8_t> takePictureBuffer(size_t bytes) {
    std::vector<std::vector<uint8_t>>& spare = mpegModule().spareBuffers;
    for (auto it = spare.begin(); it != spare.end(); ++it) {
        // The size must match exactly, so a reused buffer needs no resizing.
        if (it->size() != bytes) continue;
        std::vector<uint8_t> buffer = std::move(*it);
        spare.erase(it);
        return buffer;
    }
    return std::vector<uint8_t>(bytes);
}

std::vector<MpegRegisteredCallback>& getCallbackRegistrations(uint32_t handle) {
    return mpegModule().registrations[handle];
}

void eraseCallbackRegistrations(uint32_t handle) { mpegModule().registrations.erase(handle); }

uint32_t addCallbackRegistration(uint32_t handle, const MpegRegisteredCallback& registration) {
    MpegModuleState& module = mpegModule();
    // Called for its side effect: the handle gets a decoder state, so endAllStreams visits it.
    getMpegDecoder(handle);
    MpegRegisteredCallback entry = registration;
    entry.serial = module.nextSerial++;
    getCallbackRegistrations(handle).push_back(entry);
    return entry.serial;
}

}  // namespace ps2_stubs
