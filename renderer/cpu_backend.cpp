// GSCpuBackend: construction, VRAM binding, reset, pixel access and the
// locked copies of VRAM and of the transfer counters.

#include "renderer/cpu_backend.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

// Guards the attached VRAM, the CLUT, the texel page cache and the transfer state with one mutex.
// The public operations here take that mutex, which is not recursive, and then call helpers such
// as resetStateLocked and drawReference that expect it held. VRAM is borrowed: attaching stores
// the caller's pointer, so the buffer must outlive its use here. With none attached, draws and
// writes do nothing and pixel reads give 0.
GSCpuBackend::GSCpuBackend() {
    std::memset(pageCache_.page, 0, sizeof(pageCache_.page));
    buildSwizzleTables();
    for (uint32_t psm = 0; psm < 64; ++psm) {
        readers_[psm] = GSPixelAccess::reader(psm);
        writers_[psm] = GSPixelAccess::writer(psm);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    resetStateLocked();
}

GSCpuBackend::~GSCpuBackend() = default;

void GSCpuBackend::resetStateLocked() {
    std::memset(clut_, 0, sizeof(clut_));
    cbp0_ = 0;
    cbp1_ = 0;
    // The tag alone empties the cache; the texels stay in place but no longer count as loaded.
    pageCache_.tag = GSTexturePageCache::kEmpty;
    transfer_ = GSTransferSetup{};
    transferX_ = transferY_ = 0;
    transferTotal_ = transferDone_ = 0;
    transferDirection_ = kGSTransferNone;
    transferBytes_ = 0;
    readBack_.clear();
    readPosition_ = 0;
    // Drops a half-received pixel, so its bytes cannot join the next transfer's first ones.
    pendingCount_ = 0;
}

void GSCpuBackend::attachVram(uint8_t* vram, uint32_t length) {
    // Checked before anything changes, so a throw leaves the earlier attachment and its state
    // intact.
    if (vram != nullptr && length < kGSVramBytes)
        throw std::invalid_argument("GS CPU backend requires at least 4 MiB of VRAM");
    std::lock_guard<std::mutex> lock(mutex_);
    vram_ = vram;
    vramLength_ = vram ? length : 0;
    resetStateLocked();
}

void GSCpuBackend::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    resetStateLocked();
}

void GSCpuBackend::drawPrimitive(const GSPrimitive& primitive) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (vram_ == nullptr || primitive.vertexCount == 0) return;
    // Relaxed suffices for a tally that orders no other memory; primitives turned away above are
    // not counted.
    gsPrimitivesAccepted.fetch_add(1, std::memory_order_relaxed);
    if (!compareModeOn()) {
        drawReference(primitive);
    } else if (primitive.prim.type == 1 || primitive.prim.type == 2) {
        drawLineCompared(primitive);
    } else {
        drawAndCompare(primitive);
    }
}

void GSCpuBackend::textureFlush() {
    std::lock_guard<std::mutex> lock(mutex_);
    pageCache_.tag = GSTexturePageCache::kEmpty;
}

uint32_t GSCpuBackend::readPixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (vram_ == nullptr) return 0;
    // The mask keeps the index inside the 64 entries: a psm of 65 uses entry 1.
    return readers_[psm & 63](vram_, bp, bw, x, y);
}

void GSCpuBackend::writePixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (vram_ == nullptr) return;
    writers_[psm & 63](vram_, bp, bw, x, y, value);
}

void GSCpuBackend::copyVram(std::vector<uint8_t>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (vram_ == nullptr || vramLength_ == 0) {
        // captureDisplay takes an empty copy to mean no VRAM and clears its image.
        out.clear();
        return;
    }
    out.resize(vramLength_);
    std::memcpy(out.data(), vram_, vramLength_);
}

GSTransferStatus GSCpuBackend::transferStatus() {
    std::lock_guard<std::mutex> lock(mutex_);
    GSTransferStatus status;
    status.destinationX = transferX_;
    status.destinationY = transferY_;
    status.pixelsTotal = transferTotal_;
    status.pixelsDone = transferDone_;
    status.direction = transferDirection_;
    // With 100 bytes buffered and 40 read, 60 remain; the test keeps the unsigned subtraction from
    // wrapping.
    status.bytesToRead = readPosition_ < readBack_.size() ? readBack_.size() - readPosition_ : 0;
    return status;
}

void GSCpuBackend::refreshCompareCopy() {
    // An empty copy means it is not in use, so it is not filled here.
    if (compareCopy_.empty() || vram_ == nullptr) return;
    compareCopy_.assign(vram_, vram_ + vramLength_);
}
