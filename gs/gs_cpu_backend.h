#pragma once
// GSCpuBackend: the synchronous software renderer. Every operation runs to
// completion on the calling thread under one mutex; primitives are drawn by
// the reference rasterizer. A capture copies VRAM under the mutex and merges
// the picture outside it, so it may overlap any other operation.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "gs/gs_pixel_access.h"
#include "gs/gs_raster_backend.h"

class alignas(64) GSCpuBackend : public GSRasterBackend {
public:
    static constexpr uint32_t kClutEntries = 512;

    GSCpuBackend();
    ~GSCpuBackend() override;

    GSCpuBackend(const GSCpuBackend&) = delete;
    GSCpuBackend& operator=(const GSCpuBackend&) = delete;

    // Throws std::invalid_argument for a non-null VRAM below 4 MiB; a null
    // pointer detaches.
    void attachVram(uint8_t* vram, uint32_t length) override;
    void reset() override;
    void drawPrimitive(const GSPrimitive& primitive) override;
    void loadClut(const GSTex0Fields& tex0, const GSTexClut& texclut) override;
    void beginTransfer(const GSTransferSetup& setup) override;
    void writeTransferData(const uint8_t* bytes, uint32_t count) override;
    void flushDrawing() override {}
    void textureFlush() override;
    void syncPoint(uint32_t) override {}
    GSDisplayImage captureDisplay(const GSDisplaySnapshot& snapshot) override;
    void endFrame() override {}
    uint32_t fillRect(const GSContextRegisters& block, uint32_t colour) override;
    uint32_t readTransferData(uint8_t* destination, uint32_t capacity) override;
    uint32_t readPixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) override;
    void writePixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) override;
    void copyVram(std::vector<uint8_t>& out) override;
    GSTransferStatus transferStatus() override;

    // The CLUT load itself, into any 512-entry CLUT; takes no lock (the band
    // workers load into their own copies).
    void loadClutInto(uint16_t* clut, const GSTex0Fields& tex0, const GSTexClut& texclut) const;

    // The reference rasterizer's dispatch on the primitive type; no lock
    // (called under it).
    void drawReference(const GSPrimitive& primitive);
    // The reference shapes; a point is drawn by drawReference itself.
    void drawLineReference(const GSPrimitive& primitive);
    void drawTriangleReference(const GSPrimitive& primitive);
    void drawSpriteReference(const GSPrimitive& primitive);
    // The per-pixel pipeline for one pixel at window position (x, y).
    void shadePixelReference(const GSPrimitive& primitive, int32_t x, int32_t y, uint32_t z, uint8_t r, uint8_t g,
                             uint8_t b, uint8_t a, uint8_t fog);

    // The PCRTC step on a back end attached to a VRAM image.
    static GSDisplayImage mergeCircuits(GSCpuBackend& backend, const GSDisplaySnapshot& snapshot);

    // Unlocked views for the rasterizers, which run under the lock.
    const uint16_t* clut() const { return clut_; }
    uint32_t clutLoadCount() const { return clutLoadCount_.load(std::memory_order_acquire); }
    uint8_t* vram() const { return vram_; }
    uint32_t vramLength() const { return vramLength_; }
    GSPixelRead reader(uint32_t psm) const { return readers_[psm & 63]; }
    GSPixelWrite writer(uint32_t psm) const { return writers_[psm & 63]; }
    GSTexelPageCache& texelPageCache() { return pageCache_; }

protected:
    // Steps 3 and 4 of an attach: CLUT, its bases, page cache and transfer
    // state back to their start. Called under the lock.
    void resetStateLocked();
    void copyLocalToLocal();
    void readBackLocalToHost();
    // Copies VRAM into the compare copy when that copy is in use.
    void refreshCompareCopy();

    // A whole copy of VRAM that the compare mode draws into; empty otherwise.
    std::vector<uint8_t> compareCopy_;
    std::atomic<uint32_t> clutLoadCount_{0};
    mutable std::mutex mutex_;
    uint8_t* vram_ = nullptr;
    uint32_t vramLength_ = 0;
    GSPixelRead readers_[64] = {};
    GSPixelWrite writers_[64] = {};
    uint16_t clut_[kClutEntries] = {};
    uint32_t cbp0_ = 0;
    uint32_t cbp1_ = 0;
    GSTexelPageCache pageCache_;

    // Transfer state.
    GSTransferSetup transfer_;
    uint32_t transferX_ = 0;
    uint32_t transferY_ = 0;
    uint32_t transferTotal_ = 0;
    uint32_t transferDone_ = 0;
    uint32_t transferDirection_ = kGSTransferNone;
    uint64_t transferBytes_ = 0;
    std::vector<uint8_t> readBack_;
    uint64_t readPosition_ = 0;
    // The bytes of a pixel that one writeTransferData call ended inside,
    // completed by the next call of the same transfer.
    uint8_t pendingBytes_[4] = {};
    uint32_t pendingCount_ = 0;
};
