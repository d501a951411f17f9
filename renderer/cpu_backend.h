#pragma once
// GSCpuBackend: the synchronous software renderer. Every operation runs to
// completion on the calling thread under one mutex; primitives are drawn by
// the reference rasterizer. A capture copies VRAM under the mutex and merges
// the picture outside it, so it may overlap any other operation.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "renderer/band_state.h"
#include "renderer/pixel_access.h"
#include "renderer/raster_backend.h"

// The drawers of textured triangles and sprites on the band path, chosen by
// the texture format.
using GSTexturedTriangleDrawer = void (*)(GSDrawState& state, const GSTexelSampler& sampler,
                                          const GSTriangleSetup& setup, const GSPrimitive& primitive, uint8_t iip,
                                          uint8_t fst);
using GSTexturedSpriteDrawer = void (*)(GSDrawState& state, const GSTexelSampler& sampler, const GSPrimitive& primitive,
                                        int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow,
                                        int32_t left, int32_t top, int32_t width, int32_t height);
struct GSTexturedDrawers {
    GSTexturedTriangleDrawer triangle;
    GSTexturedSpriteDrawer sprite;
};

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
    void captureDisplay(const GSDisplaySnapshot& snapshot, GSDisplayImage& image) override;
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

    // The band rasterizer. Draws the primitive's pixels in rows firstRow to
    // lastRow into this back end's VRAM with the given context registers,
    // compiling them into the state unless the context id and the CLUT key are
    // those of its last compilation (id 0 always compiles; the caller changes
    // the id whenever the registers or the primitive's attributes change).
    // The CLUT is the 512-entry copy to use; a null texture source means VRAM.
    // Lines and type 7 draw nothing here.
    void drawPrimitiveBand(const GSContextRegisters& context, const GSPrimitive& primitive, uint64_t contextId,
                           GSDrawState& state, int32_t firstRow, int32_t lastRow, const uint16_t* clut,
                           uint32_t clutKey, const uint8_t* textureSource);
    // A whole primitive drawn by the band rasterizer with the back end's own
    // state, CLUT and texel page cache; no lock (called under it or by the one
    // thread that runs serial work).
    void drawPrimitiveSerial(const GSPrimitive& primitive, bool dropTextureCache);
    // The compare mode: the band rasterizer into VRAM, the reference (or the
    // band rasterizer's plain paths) into the compare copy, and the two
    // compared inside the primitive's box. No lock (called under it).
    void drawAndCompare(const GSPrimitive& primitive);
    // Whether VEK_GSCONFRONTO is set (to any value), read once per process.
    static bool compareModeOn();

    static void compileDrawContext(GSDrawState& state, const GSContextRegisters& context, const GSPrimitive& primitive,
                                   const uint16_t* clut, uint32_t clutKey);
    static std::unique_ptr<GSDrawState> createThreadScratch();
    static void initSpanState(GSSpanState& span, const GSDrawState& state);
    static void initRowState(GSRowState& row, const GSSpanState& span, int32_t y);
    // The band path's per-pixel pipeline for pixel x of the row; the caller has
    // done the scissor test. writeFragment is the same without the depth test.
    static void shadePixel(const GSSpanState& span, const GSRowState& row, int32_t x, uint32_t z, uint32_t colour,
                           uint8_t fog);
    static void writeFragment(const GSSpanState& span, const GSRowState& row, int32_t x, uint32_t z, uint32_t colour,
                              uint8_t fog);
    // An untextured sprite whose stored words do not depend on memory (see
    // sprite_fill.cpp) filled block by block; false, drawing nothing, for
    // every other sprite.
    static bool fillFlatSprite(const GSDrawState& state, uint32_t colour, uint32_t z, int32_t firstColumn,
                               int32_t firstRow, int32_t lastColumn, int32_t lastRow);
    static void fillUntexturedTriangle(GSDrawState& state, const GSTriangleSetup& setup, uint8_t iip, uint8_t fst);
    static void drawTexturedSprite(GSDrawState& state, const GSPrimitive& primitive, int32_t firstColumn,
                                   int32_t firstRow, int32_t lastColumn, int32_t lastRow, int32_t left, int32_t top,
                                   int32_t width, int32_t height);
    // The drawer instances the dispatch chooses by texture format: PSMCT32,
    // PSMCT24, PSMCT16, PSMT8, PSMT4, PSMT8H, PSMT4HL, PSMT4HH, and
    // kGenericTexture for every other format.
    static constexpr uint32_t kGenericTexture = 64;
    template <uint32_t kPsm>
    static void drawTexturedSprite(GSDrawState& state, const GSTexelSampler& sampler, const GSPrimitive& primitive,
                                   int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow,
                                   int32_t left, int32_t top, int32_t width, int32_t height);
    template <uint32_t kPsm>
    static void drawTexturedTriangle(GSDrawState& state, const GSTexelSampler& sampler, const GSTriangleSetup& setup,
                                     const GSPrimitive& primitive, uint8_t iip, uint8_t fst);
    static GSTexelSampler texelSamplerFor(GSDrawState& state);
    static const GSTexturedDrawers& texturedDrawersFor(uint32_t texturePsm);
    static GSTexelFetcher texelFetcherFor(uint32_t texturePsm);
    static uint32_t defaultTexel(GSDrawState& state, uint32_t x, uint32_t y);

    // The PCRTC step on a back end attached to a VRAM image, into image and
    // the buffer it holds.
    static void mergeCircuits(GSCpuBackend& backend, const GSDisplaySnapshot& snapshot, GSDisplayImage& image);
    // The same step through the per-pixel read and blend, which the fast one
    // equals byte for byte.
    static void mergeCircuitsReference(GSCpuBackend& backend, const GSDisplaySnapshot& snapshot,
                                       GSDisplayImage& image);

    // Unlocked views for the rasterizers, which run under the lock.
    const uint16_t* clut() const { return clut_; }
    uint32_t clutLoadCount() const { return clutLoadCount_.load(std::memory_order_acquire); }
    uint8_t* vram() const { return vram_; }
    uint32_t vramLength() const { return vramLength_; }
    GSPixelRead reader(uint32_t psm) const { return readers_[psm & 63]; }
    GSPixelWrite writer(uint32_t psm) const { return writers_[psm & 63]; }
    GSTexturePageCache& texturePageCache() { return pageCache_; }

protected:
    // Steps 3 and 4 of an attach: CLUT, its bases, page cache and transfer
    // state back to their start. Called under the lock.
    void resetStateLocked();
    void copyLocalToLocal();
    void readBackLocalToHost();
    // Copies VRAM into the compare copy when that copy is in use.
    void refreshCompareCopy();
    // A line in compare mode: drawn into VRAM and, when the compare copy is
    // in use, into the copy too.
    void drawLineCompared(const GSPrimitive& primitive);

    // A whole copy of VRAM that the compare mode draws into; empty otherwise.
    std::vector<uint8_t> compareCopy_;
    // The band rasterizer's state for serial draws, made on first use.
    std::unique_ptr<GSDrawState> serialState_;
    std::atomic<uint32_t> clutLoadCount_{0};
    mutable std::mutex mutex_;
    uint8_t* vram_ = nullptr;
    uint32_t vramLength_ = 0;
    GSPixelRead readers_[64] = {};
    GSPixelWrite writers_[64] = {};
    uint16_t clut_[kClutEntries] = {};
    uint32_t cbp0_ = 0;
    uint32_t cbp1_ = 0;
    GSTexturePageCache pageCache_;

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
