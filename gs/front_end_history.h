#pragma once
// What the GS front end keeps for people rather than for the picture: one
// event of its 512-entry history, the whole drawing state as the engine
// panel shows it, and the drawing statistics of one frame buffer.

#include <cstdint>

#include "renderer/types.h"

enum GSHistoryKind : uint8_t {
    kGsHistoryGifTag = 0,
    kGsHistoryRegisterWrite = 1,
    kGsHistoryDraw = 2,
    kGsHistoryTransfer = 3,
    kGsHistoryPresent = 4,
};

// One history event. Fields that the event's kind does not fill are zero;
// the primitive, context and transfer fields are filled for every kind (for
// a register write they show the state before the write).
struct GSHistoryEntry {
    uint64_t sequence = 0;
    uint64_t vsync = 0;
    uint32_t frame = 0;
    uint8_t kind = 0;
    uint8_t reg = 0;     // register write
    uint64_t value = 0;  // register write
    uint32_t packetSize = 0;  // GIF tag
    uint32_t nloop = 0;
    uint8_t flg = 0;
    uint8_t nreg = 0;  // NREG 0 stored as 16
    GSPrimAttributes prim;
    // Of the drawing context that the primitive's CTXT selects.
    uint32_t fbp = 0;
    uint32_t fbw = 0;
    uint8_t framePsm = 0;
    uint32_t fbmsk = 0;
    uint32_t zbp = 0;
    uint8_t zPsm = 0;
    uint8_t zmsk = 0;
    uint32_t tbp0 = 0;
    uint8_t tbw = 0;
    uint8_t texturePsm = 0;
    uint8_t tw = 0;
    uint8_t th = 0;
    uint8_t tcc = 0;
    uint8_t tfx = 0;
    uint32_t cbp = 0;
    uint8_t cpsm = 0;
    uint8_t csm = 0;
    uint8_t csa = 0;
    uint8_t cld = 0;
    uint64_t scissor = 0;  // four 11-bit lanes
    uint64_t test = 0;
    uint64_t alpha = 0;
    // Draw: over the primitive's vertices.
    uint32_t vertexCount = 0;
    float xMin = 0.0f;
    float xMax = 0.0f;
    float yMin = 0.0f;
    float yMax = 0.0f;
    double zMin = 0.0;
    double zMax = 0.0;
    uint8_t alphaMin = 0;
    uint8_t alphaMax = 0;
    // The transfer registers.
    uint32_t sbp = 0;
    uint8_t sbw = 0;
    uint8_t spsm = 0;
    uint32_t dbp = 0;
    uint8_t dbw = 0;
    uint8_t dpsm = 0;
    uint64_t trxpos = 0;  // four 11-bit lanes
    uint8_t dir = 0;
    uint16_t rrw = 0;
    uint16_t rrh = 0;
    // From the renderer's transfer status (3 and 0 without a renderer).
    uint32_t transferDirection = kGSTransferNone;
    uint32_t transferPixels = 0;
    // Present.
    uint32_t sourceA = 0;
    uint32_t sourceB = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t flag = 0;
};

// The drawing state for the engine panel's draw-state view.
struct GSDrawStateSnapshot {
    GSContextRegisters contexts[2];
    GSPrimAttributes prim;
    GSTexA texa;
    GSTexClut texclut;
    uint64_t scanmsk = 0;
    uint64_t dimx = 0;
    uint64_t dthe = 0;
    uint64_t colclamp = 0;
    uint32_t sbp = 0;
    uint8_t sbw = 0;
    uint8_t spsm = 0;
    uint32_t dbp = 0;
    uint8_t dbw = 0;
    uint8_t dpsm = 0;
    uint64_t trxpos = 0;
    uint8_t dir = 0;
    uint16_t rrw = 0;
    uint16_t rrh = 0;
    uint32_t transferDirection = kGSTransferNone;
    uint32_t transferX = 0;
    uint32_t transferY = 0;
    uint32_t transferPixels = 0;
    uint32_t transferPixelsDone = 0;
    GSDisplaySource preferredSource;
    uint32_t pictureWidth = 0;
    uint32_t pictureHeight = 0;
    uint32_t pictureSourceA = 0;
    uint32_t pictureSourceB = 0;
    uint8_t pictureFlag = 0;
    uint8_t pictureValid = 0;
    uint64_t bytesToRead = 0;
};

// The drawing statistics of one (FBP, frame PSM); every field but the count
// describes the last primitive.
struct GSDrawStatistics {
    uint64_t count = 0;
    uint32_t code = 0;  // type | TME << 4 | ABE << 6 | CTXT << 9
    int32_t firstX = 0;
    int32_t firstY = 0;
    int32_t lastX = 0;
    int32_t lastY = 0;
    uint32_t rgba = 0;
    uint32_t tbp0 = 0;
    uint32_t texturePsm = 0;
    uint32_t tbw = 0;
    uint32_t tcc = 0;
    uint32_t tfx = 0;
    uint32_t u = 0;
    uint32_t v = 0;
    float s = 0.0f;
    float t = 0.0f;
    uint64_t alpha = 0;
    uint64_t test = 0;
    uint32_t fbmsk = 0;
    uint32_t zbp = 0;
    uint32_t scissor[4] = {0, 0, 0, 0};
};
