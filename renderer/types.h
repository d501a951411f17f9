#pragma once
// Records that the GS front end hands to a software renderer and the picture
// that comes back: one decoded drawing context, a kicked primitive, an image
// transfer's registers and counters, and the display registers of a capture.

#include <cstdint>
#include <vector>

// The TEX0 fields of one drawing context, from TBP0 on (also what TEX2 sets).
struct GSTex0Fields {
    uint32_t tbp0 = 0;  // 14 bits, in 256-byte blocks
    uint8_t tbw = 0;    // 6 bits, in 64-pixel units
    uint8_t psm = 0;    // 6 bits
    uint8_t tw = 0;     // 4 bits, log2 of the width
    uint8_t th = 0;     // 4 bits, log2 of the height
    uint8_t tcc = 0;    // 1 bit
    uint8_t tfx = 0;    // 2 bits
    uint32_t cbp = 0;   // 14 bits, in 256-byte blocks
    uint8_t cpsm = 0;   // 4 bits
    uint8_t csm = 0;    // 1 bit: 0 = CSM1, 1 = CSM2
    uint8_t csa = 0;    // 5 bits
    uint8_t cld = 0;    // 3 bits
};

// TEXCLUT: where a CSM2 CLUT sits in its buffer.
struct GSTexClut {
    uint8_t cbw = 0;   // 6 bits
    uint8_t cou = 0;   // 6 bits, in 16-pixel units
    uint16_t cov = 0;  // 10 bits
};

// TEXA: the alpha expansion of 24- and 16-bit texels.
struct GSTexA {
    uint8_t ta0 = 0;
    uint8_t aem = 0;
    uint8_t ta1 = 0;
};

// One drawing context as decoded from its registers.
struct GSContextRegisters {
    uint32_t fbp = 0;  // 9 bits, in 2,048-word pages
    uint32_t fbw = 0;  // 6 bits
    uint8_t framePsm = 0;
    uint32_t fbmsk = 0;
    uint16_t scax0 = 0;  // SCISSOR, 11 bits each
    uint16_t scax1 = 0;
    uint16_t scay0 = 0;
    uint16_t scay1 = 0;
    GSTex0Fields tex0;
    uint16_t ofx = 0;  // XYOFFSET, 12.4 fixed point
    uint16_t ofy = 0;
    uint32_t zbp = 0;  // 9 bits
    uint8_t zPsm = 0;
    uint8_t zmsk = 0;
    uint64_t tex1 = 0;  // the following registers as written
    uint64_t miptbp1 = 0;
    uint64_t miptbp2 = 0;
    uint64_t clamp = 0;
    uint64_t alpha = 0;
    uint64_t test = 0;
    uint64_t fba = 0;
};

// PRIM (or PRMODE) decoded: the primitive type and its attributes.
struct GSPrimAttributes {
    uint8_t type = 0;  // 0 point, 1 line, 2 line strip, 3 triangle, 4 strip, 5 fan, 6 sprite, 7 reserved
    uint8_t iip = 0;
    uint8_t tme = 0;
    uint8_t fge = 0;
    uint8_t abe = 0;
    uint8_t aa1 = 0;
    uint8_t fst = 0;
    uint8_t ctxt = 0;
    uint8_t fix = 0;
};

// One queued vertex. x and y are pixels before XYOFFSET (the 12.4 register
// value divided by 16); z holds the integer depth.
struct GSVertex {
    float x = 0.0f;
    float y = 0.0f;
    double z = 0.0;
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;
    float q = 1.0f;
    float s = 0.0f;
    float t = 0.0f;
    uint16_t u = 0;  // 10.4 fixed point
    uint16_t v = 0;
    uint8_t fog = 0;
};

// One kicked primitive as the renderer receives it. Unused vertex slots are
// zero except q = 1.
struct GSPrimitive {
    GSVertex vertices[3];
    uint8_t vertexCount = 0;  // 1, 2 or 3; 0 draws nothing
    GSContextRegisters context;
    GSPrimAttributes prim;
    GSTexA texa;
    GSTexClut texclut;
    uint8_t pabe = 0;
    uint64_t scanmsk = 0;
    uint64_t dimx = 0;
    uint64_t dthe = 0;
    uint64_t colclamp = 0;
    uint8_t fogR = 0;  // FOGCOL
    uint8_t fogG = 0;
    uint8_t fogB = 0;
    uint16_t textureWidth = 1;   // 1 << min(TW, 10)
    uint16_t textureHeight = 1;  // 1 << min(TH, 10)
    uint8_t linearFilter = 0;    // TEX1 asks for bilinear sampling
};

// XDIR values of an image transfer.
enum GSTransferDirection : uint32_t {
    kGSTransferHostToLocal = 0,
    kGSTransferLocalToHost = 1,
    kGSTransferLocalToLocal = 2,
    kGSTransferNone = 3,
};

// The transfer registers (BITBLTBUF, TRXPOS, TRXREG, TRXDIR) as decoded.
struct GSTransferSetup {
    uint32_t sbp = 0;  // 14 bits, in 256-byte blocks
    uint8_t sbw = 0;
    uint8_t spsm = 0;
    uint32_t dbp = 0;
    uint8_t dbw = 0;
    uint8_t dpsm = 0;
    uint16_t ssax = 0;  // 11 bits each
    uint16_t ssay = 0;
    uint16_t dsax = 0;
    uint16_t dsay = 0;
    uint8_t dir = 0;    // TRXPOS transmission order, 0-3
    uint16_t rrw = 0;   // 12 bits each
    uint16_t rrh = 0;
    uint32_t xdir = kGSTransferNone;
};

// The counters of the transfer in force.
struct GSTransferStatus {
    uint32_t destinationX = 0;
    uint32_t destinationY = 0;
    uint32_t pixelsTotal = 0;  // RRW x RRH
    uint32_t pixelsDone = 0;
    uint32_t direction = kGSTransferNone;  // the XDIR in force; 3 when idle or finished
    uint64_t bytesToRead = 0;              // read-back bytes not yet read
};

// The FRAME fields of one drawing context, as a capture sees them.
struct GSDisplayFrame {
    uint32_t fbp = 0;  // in pages
    uint32_t fbw = 0;
    uint8_t psm = 0;
    uint32_t fbmsk = 0;
};

// The texture that a full-screen copy reads, learnt by the front end.
struct GSDisplaySource {
    uint32_t tbp0 = 0;
    uint32_t tbw = 0;
    uint8_t psm = 0;
    uint32_t fbp = 0;  // the frame the copy was drawn into
    uint8_t valid = 0;
};

// The display registers handed to a capture.
struct GSDisplaySnapshot {
    uint64_t pmode = 0;
    uint64_t smode2 = 0;
    uint64_t dispfb1 = 0;
    uint64_t display1 = 0;
    uint64_t dispfb2 = 0;
    uint64_t display2 = 0;
    uint64_t bgcolor = 0;
    uint64_t vsyncCount = 0;  // bit 0 is the field shown when the picture bobs
    GSDisplayFrame frame1;
    GSDisplayFrame frame2;
    GSDisplaySource source;
};

// A captured picture: 640 x 512 RGBA8 pixels in rows of 2,560 bytes, of which
// the top-left width x height carry the picture. No pixels means no picture.
struct GSDisplayImage {
    static constexpr uint32_t kStridePixels = 640;
    static constexpr uint32_t kRows = 512;
    static constexpr uint32_t kStrideBytes = kStridePixels * 4;

    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t displayFbp = 0;  // FBP of the circuit shown
    uint32_t shownFbp = 0;    // that FBP, or the context FRAME the black-picture fallback used
    uint8_t flag = 0;

    // No picture; the pixel buffer keeps its capacity for the next capture.
    void clear() {
        pixels.clear();
        width = height = displayFbp = shownFbp = 0;
        flag = 0;
    }
};
