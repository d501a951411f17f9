// The A+D register table: one 64-bit write to a GS register number, decoded
// into the register set, with the side effects of TEX0/TEX2 (CLUT loads),
// TRXDIR (a transfer starts), HWREG (image data), TEXFLUSH, the vertex kicks
// and this system's own numbers for the privileged display registers.

#include <bit>
#include <cstring>
#include <optional>

#include "gs/front_end.h"
#include "runtime/guest_memory.h"

namespace {

// The mask is built in 64 bits so that a count of 32 works, as the frame mask needs; a 32-bit
// shift by 32 would be undefined. The result is 32 bits wide, so count must not exceed 32.
// Example: first 16 and count 6 give bits 16 to 21, a value from 0 to 63.
uint32_t bits(uint64_t value, unsigned first, unsigned count) {
    return uint32_t((value >> first) & ((uint64_t(1) << count) - 1));
}

float floatBits(uint32_t word) { return std::bit_cast<float>(word); }

// A Q of zero or negative zero reads as 1.0.
float qOrOne(uint32_t word) { return (word & 0x7FFFFFFFu) == 0 ? 1.0f : floatBits(word); }

// One AND clears the unused bits of four 16-bit lanes together, so each cast below merely picks
// its lane.
void writeScissor(GSContextRegisters& context, uint64_t value) {
    const uint64_t lanes = value & kGsElevenBitLanes;
    context.scax0 = uint16_t(lanes);
    context.scax1 = uint16_t(lanes >> 16);
    context.scay0 = uint16_t(lanes >> 32);
    context.scay1 = uint16_t(lanes >> 48);
}

void writeFrame(GSContextRegisters& context, uint64_t value) {
    context.fbp = bits(value, 0, 9);
    context.fbw = bits(value, 16, 6);
    context.framePsm = uint8_t(bits(value, 24, 6));
    context.fbmsk = bits(value, 32, 32);
}

void writeZbuf(GSContextRegisters& context, uint64_t value) {
    context.zbp = bits(value, 0, 9);
    // The register carries just the low four bits of the depth format. Putting 0x30 back gives the
    // six-bit number used for formats elsewhere: a field of 0xA becomes 0x3A.
    context.zPsm = uint8_t(bits(value, 24, 4) | 0x30);
    context.zmsk = uint8_t(bits(value, 32, 1));
}

// The CLUT fields that TEX0 and TEX2 share.
void writeClutFields(GSTex0Fields& tex0, uint64_t value) {
    // These are exactly the fields a TEX2 write may change. Adding a field that belongs to TEX0
    // alone would let TEX2 overwrite it.
    tex0.psm = uint8_t(bits(value, 20, 6));
    tex0.cbp = bits(value, 37, 14);
    tex0.cpsm = uint8_t(bits(value, 51, 4));
    tex0.csm = uint8_t(bits(value, 55, 1));
    tex0.csa = uint8_t(bits(value, 56, 5));
    tex0.cld = uint8_t(bits(value, 61, 3));
}

// Source and destination are merely stored here; nothing moves until TRXDIR hands the whole set-up
// to the backend.
void writeBitbltbuf(GSTransferSetup& transfer, uint64_t value) {
    transfer.sbp = bits(value, 0, 14);
    transfer.sbw = uint8_t(bits(value, 16, 6));
    transfer.spsm = uint8_t(bits(value, 24, 6));
    transfer.dbp = bits(value, 32, 14);
    transfer.dbw = uint8_t(bits(value, 48, 6));
    transfer.dpsm = uint8_t(bits(value, 56, 6));
}

void writeTrxpos(GSTransferSetup& transfer, uint64_t value) {
    const uint64_t lanes = value & kGsElevenBitLanes;
    transfer.ssax = uint16_t(lanes);
    transfer.ssay = uint16_t(lanes >> 16);
    transfer.dsax = uint16_t(lanes >> 32);
    transfer.dsay = uint16_t(lanes >> 48);
    // The direction lies inside the top 16-bit lane, above its coordinate, so it is taken from the
    // unmasked value.
    transfer.dir = uint8_t(bits(value, 59, 2));
}

void writeTrxreg(GSTransferSetup& transfer, uint64_t value) {
    transfer.rrw = uint16_t(bits(value, 0, 12));
    transfer.rrh = uint16_t(bits(value, 32, 12));
}

}  // namespace

// Serves PRMODE as well as PRIM. The type bits of a PRMODE value are decoded too, but they have no
// effect, because applyAttributeSource puts the type in force back.
GSPrimAttributes GSFrontEnd::decodePrim(uint64_t value) {
    GSPrimAttributes prim;
    prim.type = uint8_t(bits(value, 0, 3));
    prim.iip = uint8_t(bits(value, 3, 1));
    prim.tme = uint8_t(bits(value, 4, 1));
    prim.fge = uint8_t(bits(value, 5, 1));
    prim.abe = uint8_t(bits(value, 6, 1));
    prim.aa1 = uint8_t(bits(value, 7, 1));
    prim.fst = uint8_t(bits(value, 8, 1));
    prim.ctxt = uint8_t(bits(value, 9, 1));
    prim.fix = uint8_t(bits(value, 10, 1));
    return prim;
}

// Every PRIM write (A+D, a tag's PRE bit, a PACKED PRIM word) enters the
// history with the state before it.
void GSFrontEnd::writePrim(uint64_t value) {
    std::optional<GSHistoryEntry> write;  // the state before the write, when it is recorded
    if (historyRecords(kGsRegPrim)) write = historyEntry(kGsHistoryRegisterWrite);
    shared_.prim = decodePrim(value);
    // With PRMODECONT 0 the attributes in force belong to PRMODE, so a PRIM write may replace the
    // type and nothing else. The full PRIM is still kept in shared_.prim for a later switch back
    // to PRMODECONT 1.
    if (shared_.prmodecont != 0) {
        shared_.inForce = shared_.prim;
    } else {
        shared_.inForce.type = shared_.prim.type;
    }
    // Vertices gathered under the previous PRIM must not be joined to the new primitive, even when
    // the same value is written again.
    vertexCount_ = 0;
    if (write) {
        write->reg = kGsRegPrim;
        write->value = value;
        pushHistory(*write);
    }
}

// The primitive in force takes the attributes of PRIM (PRMODECONT 1) or of
// PRMODE (0) and keeps the type of the last PRIM.
void GSFrontEnd::applyAttributeSource() {
    // The struct copy below overwrites the type along with the attributes, so it is saved first.
    // Example: with type 4 in force, a PRMODE whose low three bits are 0 still leaves type 4.
    const uint8_t type = shared_.inForce.type;
    shared_.inForce = shared_.prmodecont != 0 ? shared_.prim : shared_.prmode;
    shared_.inForce.type = type;
}

// All fields are stored before the CLUT load, because the backend receives the finished tex0
// together with the current TEXCLUT. TEXCLUT therefore has to be written before the TEX0 that
// relies on it.
void GSFrontEnd::writeTex0(GSContextRegisters& context, uint64_t value) {
    GSTex0Fields& tex0 = context.tex0;
    tex0.tbp0 = bits(value, 0, 14);
    tex0.tbw = uint8_t(bits(value, 14, 6));
    tex0.tw = uint8_t(bits(value, 26, 4));
    tex0.th = uint8_t(bits(value, 30, 4));
    tex0.tcc = uint8_t(bits(value, 34, 1));
    tex0.tfx = uint8_t(bits(value, 35, 2));
    writeClutFields(tex0, value);
    if (backend_) backend_->loadClut(tex0, shared_.texclut);
}

// The texture's address, width, size and function stay as the last TEX0 of the same context left
// them.
void GSFrontEnd::writeTex2(GSContextRegisters& context, uint64_t value) {
    writeClutFields(context.tex0, value);
    if (backend_) backend_->loadClut(context.tex0, shared_.texclut);
}

void GSFrontEnd::writePrivileged(uint8_t reg, uint64_t value) {
    if (privileged_ == nullptr) return;
    constexpr uint64_t kLowWord = 0xFFFFFFFFull;
    switch (reg) {
    case kGsRegDispfb1: privileged_->store(kGsDispfb1, value); break;
    case kGsRegDisplay1: privileged_->store(kGsDisplay1, value); break;
    case kGsRegDispfb2: privileged_->store(kGsDispfb2, value); break;
    case kGsRegDisplay2: privileged_->store(kGsDisplay2, value); break;
    case kGsRegBgcolor: privileged_->store(kGsBgcolor, value); break;
    case kGsRegSignal:
        // The low word is the new identifier and the high word says which of its bits to change.
        // Example: 0x000000FF00000012 sets the lowest eight bits to 0x12 and leaves the other 24
        // alone. The CSR's SIGNAL bit is raised after the identifier is in place.
        privileged_->writeMasked(kGsSiglblid, value & kLowWord, value >> 32);
        privileged_->writeMasked(kGsCsr, 1, 1);
        break;
    case kGsRegFinish: privileged_->writeMasked(kGsCsr, 2, 2); break;
    // LABEL uses the upper half of SIGLBLID. The identifier has to move up by 32 bits, while the
    // mask already sits in the high word and just loses its low half.
    case kGsRegLabel: privileged_->writeMasked(kGsSiglblid, value << 32, value & ~kLowWord); break;
    default: break;
    }
}

void GSFrontEnd::writeRegister(uint8_t reg, uint64_t value) {
    // PRIM leaves early because writePrim makes its own history entry; passing through the code
    // below as well would record it twice.
    if (reg == kGsRegPrim) {
        writePrim(value);
        return;
    }
    std::optional<GSHistoryEntry> write;  // the state before the write, when it is recorded
    // This must come before the switch, since the entry has to hold the state that the write is
    // about to change.
    if (historyRecords(reg)) write = historyEntry(kGsHistoryRegisterWrite);
    GSContextRegisters& first = contexts_[0];
    GSContextRegisters& second = contexts_[1];
    switch (reg) {
    case kGsRegRgbaq:
        shared_.r = uint8_t(value);
        shared_.g = uint8_t(value >> 8);
        shared_.b = uint8_t(value >> 16);
        shared_.a = uint8_t(value >> 24);
        shared_.q = qOrOne(uint32_t(value >> 32));
        break;
    case kGsRegSt:
        shared_.s = floatBits(uint32_t(value));
        shared_.t = floatBits(uint32_t(value >> 32));
        break;
    case kGsRegUv:
        shared_.u = uint16_t(bits(value, 0, 14));
        shared_.v = uint16_t(bits(value, 16, 14));
        break;
    case kGsRegXyzf2:
    case kGsRegXyzf3:
        // X and Y are fixed point with four fraction bits: 0x0808 is 2056, and 2056 / 16 is 128.5.
        // This form has a 24-bit Z and its own fog in the top byte.
        storeVertex(float(bits(value, 0, 16)) / 16.0f, float(bits(value, 16, 16)) / 16.0f,
                    double(bits(value, 32, 24)), uint8_t(value >> 56));
        // The two numbers differ just in this flag: XYZF2 asks for a drawing kick, XYZF3 passes
        // the vertex on without one.
        kickVertex(reg == kGsRegXyzf2);
        break;
    case kGsRegXyz2:
    case kGsRegXyz3:
        // Here Z takes all 32 upper bits, so the fog comes from the last FOG write. Z is a double
        // because a float cannot hold every 32-bit integer exactly.
        storeVertex(float(bits(value, 0, 16)) / 16.0f, float(bits(value, 16, 16)) / 16.0f,
                    double(bits(value, 32, 32)), shared_.fog);
        kickVertex(reg == kGsRegXyz2);
        break;
    case kGsRegTex0_1: writeTex0(first, value); break;
    case kGsRegTex0_2: writeTex0(second, value); break;
    case kGsRegClamp1: first.clamp = value; break;
    case kGsRegClamp2: second.clamp = value; break;
    case kGsRegFog: shared_.fog = uint8_t(value >> 56); break;
    case kGsRegTex1_1: first.tex1 = value; break;
    case kGsRegTex1_2: second.tex1 = value; break;
    case kGsRegTex2_1: writeTex2(first, value); break;
    case kGsRegTex2_2: writeTex2(second, value); break;
    case kGsRegXyoffset1:
    case kGsRegXyoffset2: {
        GSContextRegisters& context = reg == kGsRegXyoffset1 ? first : second;
        // The offset stays in raw sixteenths, unlike vertex positions, which are divided by 16
        // when stored.
        context.ofx = uint16_t(value);
        context.ofy = uint16_t(value >> 32);
        break;
    }
    case kGsRegPrmodecont:
        shared_.prmodecont = uint8_t(value & 1);
        applyAttributeSource();
        break;
    case kGsRegPrmode:
        shared_.prmode = decodePrim(value);
        // Under PRMODECONT 1 the new PRMODE is only remembered; it comes into force when
        // PRMODECONT is next written as 0.
        if (shared_.prmodecont == 0) applyAttributeSource();
        break;
    case kGsRegTexclut:
        shared_.texclut.cbw = uint8_t(bits(value, 0, 6));
        shared_.texclut.cou = uint8_t(bits(value, 6, 6));
        shared_.texclut.cov = uint16_t(bits(value, 12, 10));
        break;
    case kGsRegScanmsk: shared_.scanmsk = value; break;
    case kGsRegMiptbp1_1: first.miptbp1 = value; break;
    case kGsRegMiptbp1_2: second.miptbp1 = value; break;
    case kGsRegMiptbp2_1: first.miptbp2 = value; break;
    case kGsRegMiptbp2_2: second.miptbp2 = value; break;
    case kGsRegTexa:
        shared_.texa.ta0 = uint8_t(value);
        shared_.texa.aem = uint8_t(bits(value, 15, 1));
        shared_.texa.ta1 = uint8_t(value >> 32);
        break;
    case kGsRegFogcol:
        shared_.fcr = uint8_t(value);
        shared_.fcg = uint8_t(value >> 8);
        shared_.fcb = uint8_t(value >> 16);
        break;
    case kGsRegTexflush:
        if (backend_) backend_->textureFlush();
        break;
    case kGsRegScissor1: writeScissor(first, value); break;
    case kGsRegScissor2: writeScissor(second, value); break;
    case kGsRegAlpha1: first.alpha = value; break;
    case kGsRegAlpha2: second.alpha = value; break;
    case kGsRegDimx: shared_.dimx = value; break;
    case kGsRegDthe: shared_.dthe = value; break;
    case kGsRegColclamp: shared_.colclamp = value; break;
    case kGsRegTest1: first.test = value; break;
    case kGsRegTest2: second.test = value; break;
    case kGsRegPabe: shared_.pabe = uint8_t(value & 1); break;
    case kGsRegFba1: first.fba = value; break;
    case kGsRegFba2: second.fba = value; break;
    case kGsRegFrame1: writeFrame(first, value); break;
    case kGsRegFrame2: writeFrame(second, value); break;
    case kGsRegZbuf1: writeZbuf(first, value); break;
    case kGsRegZbuf2: writeZbuf(second, value); break;
    case kGsRegBitbltbuf: writeBitbltbuf(shared_.transfer, value); break;
    case kGsRegTrxpos: writeTrxpos(shared_.transfer, value); break;
    case kGsRegTrxreg: writeTrxreg(shared_.transfer, value); break;
    case kGsRegTrxdir:
        // BITBLTBUF, TRXPOS and TRXREG must already be written, because the transfer starts with
        // whatever shared_.transfer holds now.
        shared_.transfer.xdir = bits(value, 0, 2);
        if (backend_) backend_->beginTransfer(shared_.transfer);
        recordTransfer();
        break;
    case kGsRegHwreg:
        if (backend_) {
            // One write delivers eight bytes of image data, in the order they have in host memory,
            // to the transfer begun by TRXDIR.
            uint8_t bytes[sizeof(value)];
            std::memcpy(bytes, &value, sizeof(value));
            backend_->writeTransferData(bytes, sizeof(bytes));
        }
        break;
    case kGsRegFinish:
        if (backend_) {
            // The backend is flushed before writePrivileged raises the FINISH bit in CSR. In the
            // other order, code waiting on that bit could go on before the drawing was handed
            // over.
            backend_->flushDrawing();
            backend_->syncPoint(0);
        }
        writePrivileged(reg, value);
        break;
    case kGsRegDispfb1:
    case kGsRegDisplay1:
    case kGsRegDispfb2:
    case kGsRegDisplay2:
    case kGsRegBgcolor:
    case kGsRegSignal:
    case kGsRegLabel: writePrivileged(reg, value); break;
    default: break;  // every other number changes nothing
    }
    // Numbers that changed nothing are recorded too, as long as historyRecords accepts them.
    if (write) {
        write->reg = reg;
        write->value = value;
        pushHistory(*write);
    }
}
