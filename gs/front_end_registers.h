#pragma once
// The GS register set that the front end keeps besides the two drawing
// contexts: the primitive in force, the vertex attributes that the next XYZ
// write takes, and the registers shared by both contexts.

#include <cstdint>
#include <vector>

#include "renderer/types.h"

// GS register numbers (A+D addresses) that the front end decodes. 0x59-0x5C
// and 0x5F are this system's own addresses for the privileged display
// registers; 0x60-0x62 set CSR and SIGLBLID bits.
enum GSRegister : uint8_t {
    kGsRegPrim = 0x00,
    kGsRegRgbaq = 0x01,
    kGsRegSt = 0x02,
    kGsRegUv = 0x03,
    kGsRegXyzf2 = 0x04,
    kGsRegXyz2 = 0x05,
    kGsRegTex0_1 = 0x06,
    kGsRegTex0_2 = 0x07,
    kGsRegClamp1 = 0x08,
    kGsRegClamp2 = 0x09,
    kGsRegFog = 0x0A,
    kGsRegXyzf3 = 0x0C,
    kGsRegXyz3 = 0x0D,
    kGsRegTex1_1 = 0x14,
    kGsRegTex1_2 = 0x15,
    kGsRegTex2_1 = 0x16,
    kGsRegTex2_2 = 0x17,
    kGsRegXyoffset1 = 0x18,
    kGsRegXyoffset2 = 0x19,
    kGsRegPrmodecont = 0x1A,
    kGsRegPrmode = 0x1B,
    kGsRegTexclut = 0x1C,
    kGsRegScanmsk = 0x22,
    kGsRegMiptbp1_1 = 0x34,
    kGsRegMiptbp1_2 = 0x35,
    kGsRegMiptbp2_1 = 0x36,
    kGsRegMiptbp2_2 = 0x37,
    kGsRegTexa = 0x3B,
    kGsRegFogcol = 0x3D,
    kGsRegTexflush = 0x3F,
    kGsRegScissor1 = 0x40,
    kGsRegScissor2 = 0x41,
    kGsRegAlpha1 = 0x42,
    kGsRegAlpha2 = 0x43,
    kGsRegDimx = 0x44,
    kGsRegDthe = 0x45,
    kGsRegColclamp = 0x46,
    kGsRegTest1 = 0x47,
    kGsRegTest2 = 0x48,
    kGsRegPabe = 0x49,
    kGsRegFba1 = 0x4A,
    kGsRegFba2 = 0x4B,
    kGsRegFrame1 = 0x4C,
    kGsRegFrame2 = 0x4D,
    kGsRegZbuf1 = 0x4E,
    kGsRegZbuf2 = 0x4F,
    kGsRegBitbltbuf = 0x50,
    kGsRegTrxpos = 0x51,
    kGsRegTrxreg = 0x52,
    kGsRegTrxdir = 0x53,
    kGsRegHwreg = 0x54,
    kGsRegDispfb1 = 0x59,
    kGsRegDisplay1 = 0x5A,
    kGsRegDispfb2 = 0x5B,
    kGsRegDisplay2 = 0x5C,
    kGsRegBgcolor = 0x5F,
    kGsRegSignal = 0x60,
    kGsRegFinish = 0x61,
    kGsRegLabel = 0x62,
};

// PACKED register descriptors that differ from a plain A+D write.
enum GSPackedDescriptor : uint8_t {
    kGsPackedPrim = 0x0,
    kGsPackedRgbaq = 0x1,
    kGsPackedSt = 0x2,
    kGsPackedUv = 0x3,
    kGsPackedXyzf2 = 0x4,
    kGsPackedXyz2 = 0x5,
    kGsPackedFog = 0xA,
    kGsPackedXyzf3 = 0xC,
    kGsPackedXyz3 = 0xD,
    kGsPackedAd = 0xE,
    kGsPackedNop = 0xF,
};

// SCISSOR and TRXPOS keep four 11-bit lanes.
inline constexpr uint64_t kGsElevenBitLanes = 0x07FF07FF07FF07FFull;

struct GSSharedRegisters {
    GSPrimAttributes inForce;  // type from the last PRIM, attributes as PRMODECONT says
    GSPrimAttributes prim;     // PRIM decoded
    GSPrimAttributes prmode;   // PRMODE decoded
    uint8_t r = 0x80;
    uint8_t g = 0x80;
    uint8_t b = 0x80;
    uint8_t a = 0x80;
    float q = 1.0f;
    float pendingQ = 1.0f;  // the Q that a PACKED ST brought for the next PACKED RGBAQ
    float s = 0.0f;
    float t = 0.0f;
    uint16_t u = 0;  // 14 bits
    uint16_t v = 0;
    uint8_t fog = 0;
    uint8_t fcr = 0;  // FOGCOL
    uint8_t fcg = 0;
    uint8_t fcb = 0;
    uint8_t prmodecont = 1;
    uint8_t pabe = 0;
    uint64_t scanmsk = 0;
    uint64_t dimx = 0;
    uint64_t dthe = 0;
    uint64_t colclamp = 0;
    GSTexA texa;
    GSTexClut texclut;
    GSTransferSetup transfer;
};

// The texture a full-screen copy reads (GSDisplaySource) is learnt from the
// kicks; this is the picture that the capture returned last.
struct GSPresentedPicture {
    std::vector<uint8_t> pixels;  // rows of GSDisplayImage::kStrideBytes
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t displayFbp = 0;
    uint32_t shownFbp = 0;
    uint8_t flag = 0;
    uint8_t valid = 0;
};
