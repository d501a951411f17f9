#pragma once
// GSBande: the banded software GS renderer, the default renderer behind
// GSRasterBackend. Almost every operation returns at once: primitives, CLUT
// loads and transfers are queued into segments that 1 to 8 band workers draw
// (GSBandeEngine). What must see finished drawing (read-back, pixel reads,
// VRAM copies, transfer status, attach) drains the queue first. A segment is
// closed whenever drawing its bands in parallel could give other pixels than
// drawing everything in order: a texture read or CLUT load of pages the
// segment drew, a write over pages it reads as texture or drew in another
// layout, a transfer into pages it touches, or a full store.

#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/bande_engine.h"
#include "renderer/bande_footprint.h"
#include "renderer/raster_backend.h"

class GSBande : public GSRasterBackend {
public:
    GSBande();
    // Around an engine made by the caller (with its own sleep slice).
    explicit GSBande(std::unique_ptr<GSBandeEngine> engine);
    // Finishes the queued work and stops the workers.
    ~GSBande() override;

    // The F3 action: the drawing of the next 4 frames is dumped.
    static void requestFrameDump();
    // At program start: VEK_GSCLASSI and VEK_GSSENZADISEGNO.
    static void readDebugSwitches();

    void attachVram(uint8_t* vram, uint32_t length) override;
    void reset() override;
    void drawPrimitive(const GSPrimitive& primitive) override;
    void loadClut(const GSTex0Fields& tex0, const GSTexClut& texclut) override;
    void beginTransfer(const GSTransferSetup& setup) override;
    void writeTransferData(const uint8_t* bytes, uint32_t count) override;
    void flushDrawing() override {}
    void textureFlush() override;
    void syncPoint(uint32_t) override {}
    // The newest display snapshot the workers made at a vsync; never drains.
    void captureDisplay(const GSDisplaySnapshot& snapshot, GSDisplayImage& image) override;
    // Queues a display snapshot, then holds the caller while more than 2
    // vsyncs are queued and not executed.
    void endFrame() override;
    uint32_t fillRect(const GSContextRegisters& block, uint32_t colour) override;
    uint32_t readTransferData(uint8_t* destination, uint32_t capacity) override;
    uint32_t readPixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) override;
    void writePixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) override;
    void copyVram(std::vector<uint8_t>& out) override;
    GSTransferStatus transferStatus() override;

    // Waits until every queued operation has been drawn.
    void drain() { engine_->drain(); }
    GSBandeEngine& engine() { return *engine_; }

    // A page of the box written by the open segment in another layout.
    bool checkPageHazard(uint32_t base, uint32_t width, uint32_t psm, const GSPrimitiveFootprint& footprint,
                         uint32_t writeMask) const;
    void markDirtyPages(const GSPrimitive& primitive, const GSPrimitiveFootprint& footprint);

    // Whether VEK_GSTUTTOSOLO is set (to any value), read once per process.
    static bool everyTexturedPrimitiveAlone();

private:
    bool sameDrawContext(const GSPrimitive& primitive) const;

    std::unique_ptr<GSBandeEngine> engine_;
};
