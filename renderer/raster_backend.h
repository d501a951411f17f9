#pragma once
// GSRasterBackend: the interface through which the GS front end hands drawing,
// CLUT loads, image transfers and display read-out to a software renderer
// that draws into the 4 MiB GS local memory. The front end makes every call
// under its main lock except captureDisplay, which runs under its capture lock,
// so an implementation guards its own state.

#include <atomic>
#include <cstdint>
#include <vector>

#include "renderer/types.h"

class GSRasterBackend {
public:
    virtual ~GSRasterBackend() = default;

    // Binds (or, with a null pointer, detaches) the GS local memory.
    virtual void attachVram(uint8_t* vram, uint32_t length) = 0;
    // Clears the CLUT, its base registers, the texel page cache and the transfer state.
    virtual void reset() = 0;
    virtual void drawPrimitive(const GSPrimitive& primitive) = 0;
    // Called on every TEX0/TEX2 write; CLD decides whether a CLUT is loaded.
    virtual void loadClut(const GSTex0Fields& tex0, const GSTexClut& texclut) = 0;
    // Starts a transfer on a TRXDIR write.
    virtual void beginTransfer(const GSTransferSetup& setup) = 0;
    // Image data of a host-to-local transfer (IMAGE packets, HWREG writes).
    virtual void writeTransferData(const uint8_t* bytes, uint32_t count) = 0;
    // At FINISH, before every display capture and at the front end's reset.
    virtual void flushDrawing() = 0;
    // On a TEXFLUSH write.
    virtual void textureFlush() = 0;
    // Reason 0 at FINISH, 2 before a display capture, 4 at the front end's reset.
    virtual void syncPoint(uint32_t reason) = 0;
    // Sets image to the displayed picture, drawn into the buffer image.pixels
    // holds (an earlier picture's, kept so that no vsync allocates one).
    virtual void captureDisplay(const GSDisplaySnapshot& snapshot, GSDisplayImage& image) = 0;
    // Once per vsync, after the frame end.
    virtual void endFrame() = 0;
    // Fills the block's scissor rectangle of its frame with an RGBA8 colour;
    // non-zero when it filled.
    virtual uint32_t fillRect(const GSContextRegisters& block, uint32_t colour) = 0;
    // Copies read-back bytes of a local-to-host transfer; the count copied.
    virtual uint32_t readTransferData(uint8_t* destination, uint32_t capacity) = 0;
    virtual uint32_t readPixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) = 0;
    virtual void writePixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) = 0;
    // The whole VRAM; empty when none is attached.
    virtual void copyVram(std::vector<uint8_t>& out) = 0;
    virtual GSTransferStatus transferStatus() = 0;
};

// Every primitive that a back end accepts for drawing, process-wide; the
// diagnostics read it for their per-vblank primitive count.
extern std::atomic<uint64_t> gsPrimitivesAccepted;
