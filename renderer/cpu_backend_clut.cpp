// CLUT loads: CLD decides whether TEX0/TEX2 loads, CSM where the entries come
// from, and CSA where they land in the 512 halfwords.

#include "renderer/cpu_backend.h"

namespace {

bool usesClut(uint32_t psm) {
    return psm == kPSMT8 || psm == kPSMT4 || psm == kPSMT8H || psm == kPSMT4HL || psm == kPSMT4HH;
}

}  // namespace

void GSCpuBackend::loadClut(const GSTex0Fields& tex0, const GSTexClut& texclut) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (vram_ == nullptr || !usesClut(tex0.psm)) return;
    switch (tex0.cld & 7) {
        case 1: break;
        case 2: cbp0_ = tex0.cbp; break;
        case 3: cbp1_ = tex0.cbp; break;
        case 4:
            if (tex0.cbp == cbp0_) return;
            cbp0_ = tex0.cbp;
            break;
        case 5:
            if (tex0.cbp == cbp1_) return;
            cbp1_ = tex0.cbp;
            break;
        default: return;  // 0, 6 and 7 keep the CLUT
    }
    clutLoadCount_.fetch_add(1, std::memory_order_acq_rel);
    loadClutInto(clut_, tex0, texclut);
}

void GSCpuBackend::loadClutInto(uint16_t* clut, const GSTex0Fields& tex0, const GSTexClut& texclut) const {
    const uint32_t cpsm = tex0.cpsm;
    if (cpsm != kPSMCT32 && cpsm != kPSMCT24 && cpsm != kPSMCT16 && cpsm != kPSMCT16S) return;
    const bool fourBit = tex0.psm == kPSMT4 || tex0.psm == kPSMT4HL || tex0.psm == kPSMT4HH;
    const bool clut16 = cpsm == kPSMCT16 || cpsm == kPSMCT16S;
    const bool csm1 = (tex0.csm & 1) == 0;
    const uint32_t csa = clut16 ? (tex0.csa & 31u) : (tex0.csa & 15u);
    // An 8-bit texture with a 32-bit CSM1 CLUT replaces entries CSA x 16 to
    // 255 at their own index and keeps the ones below.
    const bool ownIndex = !fourBit && !clut16 && csm1;
    const uint32_t first = ownIndex ? csa * 16 : 0;
    const uint32_t end = fourBit ? 16 : 256;
    const uint32_t bw = csm1 ? 1 : (texclut.cbw ? texclut.cbw : 1);
    const GSPixelRead read = readers_[cpsm];

    for (uint32_t n = first; n < end; ++n) {
        uint32_t x, y;
        if (csm1) {
            x = (n & 7) + 8 * ((n >> 4) & 1);
            y = ((n >> 3) & 1) + 2 * (n >> 5);
        } else {
            x = uint32_t(texclut.cou) * 16 + n;
            y = texclut.cov;
        }
        const uint32_t value = vram_ ? read(vram_, tex0.cbp, bw, x, y) : 0;
        if (clut16) {
            clut[(csa * 16 + n) & 511] = static_cast<uint16_t>(value);
        } else {
            const uint32_t index = ownIndex ? n : ((csa * 16 + n) & 255);
            clut[index] = static_cast<uint16_t>(value);
            clut[256 + index] = static_cast<uint16_t>(value >> 16);
        }
    }
}
