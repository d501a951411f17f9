// The lower instructions of the exact interpreter: loads and stores, the
// integer and flag operations, branches, the divider, R, the VU1 transfers
// and, through vu_efu.cpp, the EFU operations.

#include <bit>
#include <cmath>
#include <cstring>

#include "vu/vu_core.h"
#include "vu/vu_efu.h"
#include "vu/vu_interpreter.h"

using namespace vu_fields;

namespace {

constexpr uint32_t kLowerNop = 0x8000033C;
constexpr uint32_t kStatusI = 0x10;
constexpr uint32_t kStatusD = 0x20;
constexpr uint32_t kDivLatency = 7;
constexpr uint32_t kRsqrtLatency = 13;

// For example, 0x8000 becomes 0xFFFF8000 and 0x7FFF stays 0x7FFF.
uint32_t signExtend16(uint32_t value) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value & 0xFFFF))); }
// Moves bit 10 up to the sign position and shifts back arithmetically, so 0x7FF gives -1 and 0x3FF
// gives 1023.
int32_t imm11(uint32_t w) { return static_cast<int32_t>(w << 21) >> 21; }
int32_t imm5(uint32_t w) { return static_cast<int32_t>((w >> 6) << 27) >> 27; }
// Bits 21 to 24 supply bits 11 to 14 of the immediate, above the low 11 bits. The result is
// unsigned, which is why subtraction has its own opcode.
uint32_t imm15(uint32_t w) { return (w & 0x7FF) | (((w >> 21) & 0xF) << 11); }
uint32_t imm12(uint32_t w) { return (w & 0x7FF) | (((w >> 21) & 1) << 11); }
uint32_t imm24(uint32_t w) { return w & 0xFFFFFF; }

// Integer results are cut to 16 bits and kept sign-extended; VI0 stays 0.
void setVi(VuCore& core, uint32_t reg, uint32_t value) {
    // Values wrap modulo 2^16: 0x7FFF + 1 is stored as 0xFFFF8000.
    if ((reg & 15) != 0) core.vi[reg & 15] = signExtend16(value);
}
// Flag reads keep their value zero-extended.
void setViRaw(VuCore& core, uint32_t reg, uint32_t value) {
    // Cells written here may hold 0xFFFF where setVi would hold 0xFFFFFFFF, so code that compares
    // registers has to look at the low 16 bits only.
    if ((reg & 15) != 0) core.vi[reg & 15] = value;
}

float laneFloat(const VuCore& core, uint32_t reg, uint32_t lane) {
    // Clamping turns denormals into signed zeros and infinity or NaN patterns into finite values,
    // so the divider's zero tests cover denormals and its operands are always finite.
    return std::bit_cast<float>(vuClampLane(core.vf[reg & 31], static_cast<int>(lane)));
}

// --- data memory ---------------------------------------------------------------

// (base + imm11) x 16, wrapped by size - 1.
uint32_t offsetAddress(uint32_t base, int32_t offset, uint32_t size) {
    // The mask wraps correctly only for a power-of-two size. With size 0x4000, base 0 and offset
    // -1 give 0x3FF0, the last quadword. Size 0 makes the mask all ones, and inRange then rejects
    // the address.
    return (static_cast<uint32_t>(base + static_cast<uint32_t>(offset)) * 16u) & (size - 1);
}
// The post-increment and pre-decrement forms: base x 16 in a 20-bit window.
uint32_t indexAddress(uint32_t base, uint32_t size) { return (base * 16u) & (size - 1) & 0xFFFF0u; }

// The sum is made in 64 bits so that an address near 2^32 can't wrap round and pass.
bool inRange(uint32_t address, uint32_t size) { return size != 0 && uint64_t(address) + 16 <= size; }

void load(VuCore& core, uint32_t w, const uint8_t* memory, uint32_t size, uint32_t address) {
    // An address out of range leaves the target register as it was, with no error raised.
    if (!inRange(address, size)) return;
    VuVector value;
    std::memcpy(value.u, memory + address, 16);
    core.writeVfLanes(ft(w), value, static_cast<uint8_t>(dest(w)));
}

void store(VuCore& core, uint32_t w, uint32_t size, uint32_t address) {
    if (!inRange(address, size)) return;
    // Memory isn't touched here: the raw register bits, unclamped, go to the core's store queue
    // with the lane mask.
    core.enqueueStore(address, core.vf[fs(w)].u, static_cast<uint8_t>(dest(w)));
}

void loadInteger(VuCore& core, uint32_t w, const uint8_t* memory, uint32_t size, uint32_t address) {
    if (!inRange(address, size)) return;
    const uint32_t mask = dest(w);
    int lane = 3;  // w when dest is 0
    // The first selected lane in x, y, z, w order wins, so dest 5 (y and w) reads y.
    for (int k = 0; k < 4; ++k) {
        if (mask & vuLaneBit(k)) {
            lane = k;
            break;
        }
    }
    uint32_t word = 0;
    std::memcpy(&word, memory + address + 4 * lane, 4);
    // The whole 32-bit lane is read, but setVi keeps its low half: 0x12348000 arrives as
    // 0xFFFF8000.
    setVi(core, it(w), word);
}

void storeInteger(VuCore& core, uint32_t w, uint32_t size, uint32_t address) {
    if (!inRange(address, size)) return;
    // Cutting to 16 bits drops the sign extension, so a register holding -1 is stored as
    // 0x0000FFFF in every selected lane.
    const uint32_t value = core.vi[it(w)] & 0xFFFF;
    const uint32_t lanes[4] = {value, value, value, value};
    core.enqueueStore(address, lanes, static_cast<uint8_t>(dest(w)));
}

// --- branches --------------------------------------------------------------------

void takeBranch(VuCore& core, uint32_t target) {
    // Only records the branch; pc is left alone here, so the target takes effect later, outside
    // this function.
    core.branchPending = 1;
    core.branchTarget = target & core.addressMask();
    core.branchDelay = 1;
}

uint32_t relativeTarget(const VuCore& core, uint32_t w) {
    // The offset counts 8-byte instruction pairs from the one after the branch: -1 leads back to
    // the branch itself, 0 to the next pair.
    return (core.pc + 8 + static_cast<uint32_t>(imm11(w)) * 8u) & core.addressMask();
}

// The register holds a pair index, not a byte address. The 0x7FFF8 mask keeps 16 index bits times
// 8 and so discards any sign extension in the cell.
uint32_t registerTarget(const VuCore& core, uint32_t value) { return (value * 8u) & core.addressMask() & 0x7FFF8u; }

// Returns to the pair after the delay slot, as an index that registerTarget can multiply back: pc
// 0x100 gives 0x22, which leads to 0x110.
uint32_t link(const VuCore& core) { return (core.pc + 16) / 8; }

void conditionalBranch(VuCore& core, uint32_t w, bool taken) {
    if (taken) takeBranch(core, relativeTarget(core, w));
}

// --- divider ---------------------------------------------------------------------

void divide(VuCore& core, uint32_t w) {
    const float num = laneFloat(core, fs(w), fsf(w));
    const float den = laneFloat(core, ft(w), ftf(w));
    if (den != 0.0f) return core.enqueueFdiv(std::bit_cast<uint32_t>(num / den), kDivLatency, 0);
    const uint32_t sign = (std::bit_cast<uint32_t>(num) ^ std::bit_cast<uint32_t>(den)) & kVuSignBit;
    core.enqueueFdiv(sign | kVuMaxMagnitude, kDivLatency, num != 0.0f ? kStatusD : kStatusI);
}

void squareRoot(VuCore& core, uint32_t w) {
    const float value = laneFloat(core, ft(w), ftf(w));
    core.enqueueFdiv(std::bit_cast<uint32_t>(std::sqrt(std::fabs(value))), kDivLatency, value < 0.0f ? kStatusI : 0);
}

void reciprocalSquareRoot(VuCore& core, uint32_t w) {
    const float num = laneFloat(core, fs(w), fsf(w));
    const float den = laneFloat(core, ft(w), ftf(w));
    if (den != 0.0f) {
        const float root = std::sqrt(std::fabs(den));
        // A negative den only sets I; the quotient's sign is that of num, since the root is never
        // negative.
        return core.enqueueFdiv(std::bit_cast<uint32_t>(num / root), kRsqrtLatency, den < 0.0f ? kStatusI : 0);
    }
    // Unlike divide, the sign of a zero den is ignored.
    const uint32_t sign = std::bit_cast<uint32_t>(num) & kVuSignBit;
    core.enqueueFdiv(sign | kVuMaxMagnitude, kRsqrtLatency, num != 0.0f ? kStatusD : kStatusI);
}

// --- R -------------------------------------------------------------------------

constexpr uint32_t kRandomExponent = 0x3F800000;

uint32_t nextRandom(uint32_t r) {
    // Shifts the 23-bit mantissa left by one and feeds bit 4 XOR bit 22 in at the bottom, so
    // 0x3F800010 becomes 0x3F800021. The fixed exponent keeps R, read as a float, in the range 1.0
    // up to but not including 2.0.
    return ((((r & 0x3FFFFF) << 1) | ((r >> 4) & 1)) ^ ((r >> 22) & 1)) | kRandomExponent;
}

void broadcastInto(VuCore& core, uint32_t w, uint32_t value) {
    core.writeVfLanes(ft(w), VuVector{{value, value, value, value}}, static_cast<uint8_t>(dest(w)));
}

// --- the two tables ----------------------------------------------------------------

void executeLowerSpecial(VuCore& core, uint32_t w, uint8_t* memory, uint32_t size) {
    const uint32_t n = special(w);
    const uint8_t mask = static_cast<uint8_t>(dest(w));
    switch (n) {
        case 0x30:  // MOVE
            return core.writeVfLanes(ft(w), core.vf[fs(w)], mask);
        case 0x31: {  // MR32
            const VuVector& s = core.vf[fs(w)];
            // Rotates the lanes down by one: x takes y, y takes z, z takes w and w takes x. The
            // vector is built in full before the write, so source and target may be the same
            // register.
            return core.writeVfLanes(ft(w), VuVector{{s.u[1], s.u[2], s.u[3], s.u[0]}}, mask);
        }
        case 0x34:  // LQI
            // The load uses the old index and the increment follows, even when the address was out
            // of range. With VI0 as base the index stays 0.
            load(core, w, memory, size, indexAddress(core.vi[is(w)], size));
            return setVi(core, is(w), core.vi[is(w)] + 1);
        case 0x35:  // SQI
            // For stores the base is in the it field, because fs names the register whose data is
            // written.
            store(core, w, size, indexAddress(core.vi[it(w)], size));
            return setVi(core, it(w), core.vi[it(w)] + 1);
        case 0x36:  // LQD
            // The decrement must come first, since the address is made from the updated register:
            // an index of 5 becomes 4 and accesses byte 0x40.
            setVi(core, is(w), core.vi[is(w)] - 1);
            return load(core, w, memory, size, indexAddress(core.vi[is(w)], size));
        case 0x37:  // SQD
            setVi(core, it(w), core.vi[it(w)] - 1);
            return store(core, w, size, indexAddress(core.vi[it(w)], size));
        case 0x38: return divide(core, w);
        case 0x39: return squareRoot(core, w);
        case 0x3A: return reciprocalSquareRoot(core, w);
        case 0x3B: return;  // WAITQ: the run loop waits
        case 0x3C:  // MTIR
            // Takes the lane's raw low 16 bits; there is no float-to-integer conversion.
            return setVi(core, it(w), core.vf[fs(w)].u[fsf(w)]);
        case 0x3D:  // MFIR
            // Moves integer bits without converting to float. The extension is repeated because
            // setViRaw may have left the cell zero-extended.
            return broadcastInto(core, w, signExtend16(core.vi[is(w)]));
        case 0x3E:  // ILWR
            return loadInteger(core, w, memory, size, indexAddress(core.vi[is(w)], size));
        case 0x3F:  // ISWR
            return storeInteger(core, w, size, indexAddress(core.vi[is(w)], size));
        case 0x40:  // RNEXT
            // Advances R before broadcasting it, while RGET repeats the current value.
            core.r = nextRandom(core.r);
            return broadcastInto(core, w, core.r);
        case 0x41:  // RGET
            return broadcastInto(core, w, core.r);
        case 0x42:  // RINIT
            // Only the 23 mantissa bits are taken from the lane; the exponent field is forced,
            // keeping R in the form nextRandom expects.
            core.r = (core.vf[fs(w)].u[fsf(w)] & 0x7FFFFF) | kRandomExponent;
            return;
        case 0x43:  // RXOR
            core.r = ((core.r ^ core.vf[fs(w)].u[fsf(w)]) & 0x7FFFFF) | kRandomExponent;
            return;
        case 0x64:  // MFP
            return broadcastInto(core, w, core.p);
        case 0x68:  // XTOP
            return setVi(core, it(w), core.top & 0x3FF);
        case 0x69:  // XITOP
            return setVi(core, it(w), core.itop & 0x3FF);
        case 0x6C:  // XGKICK
            return core.startXgkick(core.vi[is(w)] & 0xFFFF);
        default:
            // 0x77 lies inside the EFU range but is reported as reserved.
            if (n >= 0x70 && n <= 0x7E && n != 0x77) return executeEfu(core, n, w);
            return core.reportReservedInstruction(false, w);
    }
}

void executeIntegerFunction(VuCore& core, uint32_t w, uint8_t* memory, uint32_t size) {
    const uint32_t s = core.vi[is(w)];
    const uint32_t t = core.vi[it(w)];
    switch (function(w)) {
        case 0x30: return setVi(core, id(w), s + t);  // IADD
        case 0x31: return setVi(core, id(w), s - t);  // ISUB
        // The immediate form writes the it register, as id's place in the word is taken by the
        // immediate.
        case 0x32: return setVi(core, it(w), s + static_cast<uint32_t>(imm5(w)));  // IADDI
        case 0x34: return setViRaw(core, id(w), s & t);  // IAND: whole cells
        case 0x35: return setViRaw(core, id(w), s | t);  // IOR
        // These four function codes all lead to the second table, where special picks the
        // operation.
        case 0x3C: case 0x3D: case 0x3E: case 0x3F: return executeLowerSpecial(core, w, memory, size);
        default: return core.reportReservedInstruction(false, w);
    }
}

}  // namespace

void executeVuLower(VuCore& core, uint32_t w, uint8_t* memory, uint32_t size) {
    // Both words count as no operation and return before decoding; zero would otherwise select
    // opcode 0x00, the LQ case.
    if (w == 0 || w == kLowerNop) return;
    // With size 0 every load and store fails inRange, so the null pointer is never read, while
    // address updates and all other instructions still work.
    if (memory == nullptr) size = 0;
    const uint32_t s = core.vi[is(w)];
    const uint32_t t = core.vi[it(w)];
    switch (lowerOp(w)) {
        case 0x00: return load(core, w, memory, size, offsetAddress(s, imm11(w), size));               // LQ
        case 0x01: return store(core, w, size, offsetAddress(t, imm11(w), size));                      // SQ
        case 0x04: return loadInteger(core, w, memory, size, offsetAddress(s, imm11(w), size));        // ILW
        case 0x05: return storeInteger(core, w, size, offsetAddress(s, imm11(w), size));               // ISW
        case 0x08: return setVi(core, it(w), s + imm15(w));                                            // IADDIU
        case 0x09: return setVi(core, it(w), s - imm15(w));                                            // ISUBIU
        // The clip tests always answer in VI1. XOR leaves zero only when all 24 bits agree.
        case 0x10: return setViRaw(core, 1, ((core.clipFlag ^ imm24(w)) & 0xFFFFFF) == 0 ? 1 : 0);     // FCEQ
        case 0x11: return core.enqueueFcset(imm24(w));                                                 // FCSET
        case 0x12: return setViRaw(core, 1, (core.clipFlag & imm24(w)) != 0 ? 1 : 0);                  // FCAND
        // Gives 1 only when each of the 24 bits is set in the clip flag, the immediate or both.
        case 0x13: return setViRaw(core, 1, ((core.clipFlag | imm24(w)) & 0xFFFFFF) == 0xFFFFFF ? 1 : 0);  // FCOR
        case 0x14: return setViRaw(core, it(w), (core.statusFlag & 0xFFF) == imm12(w) ? 1 : 0);        // FSEQ
        case 0x15: return core.enqueueFsset(imm12(w));                                                 // FSSET
        case 0x16: return setViRaw(core, it(w), core.statusFlag & imm12(w));                           // FSAND
        case 0x17: return setViRaw(core, it(w), (core.statusFlag & 0xFFF) | imm12(w));                 // FSOR
        case 0x18: return setViRaw(core, it(w), (core.macFlag & 0xFFFF) == (s & 0xFFFF) ? 1 : 0);      // FMEQ
        case 0x1A: return setViRaw(core, it(w), core.macFlag & (s & 0xFFFF));                          // FMAND
        case 0x1B: return setViRaw(core, it(w), core.macFlag | (s & 0xFFFF));                          // FMOR
        case 0x1C: return setViRaw(core, it(w), core.clipFlag & 0xFFF);                                // FCGET
        case 0x20: return takeBranch(core, relativeTarget(core, w));                                   // B
        case 0x21:                                                                                     // BAL
            setViRaw(core, it(w), link(core));
            return takeBranch(core, relativeTarget(core, w));
        case 0x24: return takeBranch(core, registerTarget(core, core.readVi(is(w))));                  // JR
        case 0x25: {                                                                                   // JALR
            // The target must be read before the link is written, because is and it may name the
            // same register.
            const uint32_t target = registerTarget(core, core.readVi(is(w)));
            setViRaw(core, it(w), link(core));
            return takeBranch(core, target);
        }
        // Only the low halves are compared, so a zero-extended 0x0000FFFF from a flag read equals
        // a sign-extended 0xFFFFFFFF.
        case 0x28: return conditionalBranch(core, w, ((core.readVi(is(w)) ^ core.readVi(it(w))) & 0xFFFF) == 0);  // IBEQ
        case 0x29: return conditionalBranch(core, w, ((core.readVi(is(w)) ^ core.readVi(it(w))) & 0xFFFF) != 0);  // IBNE
        // The cast judges bit 15 as the sign whichever way the cell was extended, so 0x00008000
        // counts as negative.
        case 0x2C: return conditionalBranch(core, w, static_cast<int16_t>(core.readVi(is(w))) < 0);    // IBLTZ
        case 0x2D: return conditionalBranch(core, w, static_cast<int16_t>(core.readVi(is(w))) > 0);    // IBGTZ
        case 0x2E: return conditionalBranch(core, w, static_cast<int16_t>(core.readVi(is(w))) <= 0);   // IBLEZ
        case 0x2F: return conditionalBranch(core, w, static_cast<int16_t>(core.readVi(is(w))) >= 0);   // IBGEZ
        case 0x40: return executeIntegerFunction(core, w, memory, size);
        default: return core.reportReservedInstruction(false, w);
    }
}
