// Usage records of upper and lower instruction words and the decoding of one
// instruction pair, read by the timing model and the fast-path translator.

#include "vu/vu_timing.h"

#include <cstring>

using namespace vu_fields;

namespace {

// Lane masks put x in the highest bit: x 8, y 4, z 2, w 1.
constexpr uint8_t kXyzw = 0xF;
constexpr uint8_t kXyz = 0xE;
constexpr uint8_t kLaneW = 0x1;
// Its fields would decode as MOVE (bits 6-10 are 12 and bits 0-1 are 0, so n is 48) with an empty
// dest. Testing for the whole word first spares it the vector class and its latency.
constexpr uint32_t kLowerNop = 0x8000033C;
// The highest lower opcode is 0x40 in bits 25-31, which ends at this word; anything above has no
// decoding.
constexpr uint32_t kLastLowerWord = 0x81FFFFFF;

// Turns a two-bit lane number into a mask bit: 0 gives 8 for x, and 3 gives 1 for w.
uint8_t laneOf(uint32_t field) { return static_cast<uint8_t>(8u >> field); }

// The fs lanes of OPMULA's and OPMSUB's crossed products: lane x takes fs.y,
// lane y fs.z, lane z fs.x, lane w none (lane bits x 8, y 4, z 2). Their ft
// is read as ft.xyz whatever dest is.
uint8_t crossedFsLanes(uint8_t mask) {
    // A dest of x alone (8) needs fs.y (4); a dest of xyz (0xE) needs all three again, in crossed
    // order.
    return static_cast<uint8_t>((mask & 8 ? 4 : 0) | (mask & 4 ? 2 : 0) | (mask & 2 ? 8 : 0));
}

// A fresh record with nothing but the reserved mark. The interpreter reports such a pair and
// leaves without executing either half.
VuUsage reservedUsage() {
    VuUsage usage;
    usage.reserved = 1;
    return usage;
}

VuUsage vectorUsage() {
    VuUsage usage;
    usage.unitClass = kVuClassVector;
    usage.latency = 4;
    return usage;
}

// The upper special table, by n = (bits 6-10 << 2) | bits 0-1.
VuUsage decodeUpperSpecial(uint32_t w) {
    // The tests below build on each other: each sees only the n that the earlier ones let through,
    // so "n <= 23" means 16 to 23. Reordering them would change the decoding.
    const uint32_t n = special(w);
    const uint8_t mask = static_cast<uint8_t>(dest(w));
    VuUsage usage = vectorUsage();
    if (n <= 15 || (n >= 24 && n <= 27)) {  // ADDAbc SUBAbc MADDAbc MSUBAbc, MULAbc
        usage.addRead(fs(w), mask);
        usage.addRead(ft(w), laneOf(bc(w)));
        usage.accWrites = mask;
        // The multiply-add forms add to the accumulator and so depend on its old lanes; the others
        // just overwrite it.
        if (n >= 8 && n <= 15) usage.accReads = mask;
    } else if (n <= 23 || n == 29) {  // ITOF, FTOI, ABS
        usage.addRead(fs(w), mask);
        // These conversions name their destination in the ft field, not in fd as the arithmetic
        // instructions do.
        usage.setWrite(ft(w), mask);
    } else if (n == 28 || n == 30) {  // MULAq, MULAi
        usage.addRead(fs(w), mask);
        usage.accWrites = mask;
    } else if (n == 31) {  // CLIP
        // CLIP compares fs.xyz with ft.w whatever dest says, so the masks are fixed.
        usage.addRead(fs(w), kXyz);
        usage.addRead(ft(w), kLaneW);
        usage.writesClip = 1;
    } else if (n >= 32 && n <= 39) {  // ADDAq ... MSUBAi
        usage.addRead(fs(w), mask);
        usage.accWrites = mask;
        // In this range the odd numbers are the accumulating forms: 33 (MADDAq) reads the
        // accumulator, 32 (ADDAq) doesn't.
        if (n & 1) usage.accReads = mask;
    } else if ((n >= 40 && n <= 42) || (n >= 44 && n <= 46)) {  // ADDA MADDA MULA, SUBA MSUBA OPMULA
        usage.addRead(fs(w), n == 46 ? crossedFsLanes(mask) : mask);
        usage.addRead(ft(w), n == 46 ? kXyz : mask);
        usage.accWrites = mask;
        if (n == 41 || n == 45) usage.accReads = mask;
    } else if (n != 47 && n != 48) {  // NOP and the empty word
        // Left over here are 43 and everything from 49 up.
        return reservedUsage();
    }
    return usage;
}

// The lower special table.
VuUsage decodeLowerSpecial(uint32_t unit, uint32_t w) {
    const uint32_t n = special(w);
    const uint8_t mask = static_cast<uint8_t>(dest(w));
    const bool vu1 = unit == 1;
    VuUsage usage;
    auto set = [&usage](uint8_t unitClass, uint8_t latency) {
        usage.unitClass = unitClass;
        usage.latency = latency;
    };
    switch (n) {
        case 48:  // MOVE
            set(kVuClassVector, 4);
            usage.addRead(fs(w), mask);
            usage.setWrite(ft(w), mask);
            break;
        case 49:  // MR32
            set(kVuClassVector, 4);
            // MR32 rotates the lanes, so each result lane comes from a neighbour and dest doesn't
            // tell which are read. All four are recorded.
            usage.addRead(fs(w), kXyzw);
            usage.setWrite(ft(w), mask);
            break;
        case 52:
        case 54:  // LQI, LQD
            set(kVuClassLoadStore, 4);
            // The address register is ready after one cycle, long before the loaded vector;
            // routeResults uses this value for it.
            usage.viLatency = 1;
            usage.setWrite(ft(w), mask);
            usage.addViRead(is(w));
            usage.addViWrite(is(w));
            // Asks the interpreter to keep the register's value from before this pair for the pair
            // that follows.
            usage.holdsOldVi = 1;
            break;
        case 53:
        case 55:  // SQI, SQD
            set(kVuClassLoadStore, 1);
            usage.addRead(fs(w), mask);
            // The stores take their address register from the it field, since fs names the data;
            // the loads take it from is.
            usage.addViRead(it(w));
            usage.addViWrite(it(w));
            usage.holdsOldVi = 1;
            break;
        case 56:  // DIV
            set(kVuClassDivider, 7);
            // The divider reads one selected lane per operand. Its result goes to Q and not to a
            // VF register, so no write is recorded.
            usage.addRead(fs(w), laneOf(fsf(w)));
            usage.addRead(ft(w), laneOf(ftf(w)));
            break;
        case 57:  // SQRT
            set(kVuClassDivider, 7);
            usage.addRead(ft(w), laneOf(ftf(w)));
            break;
        case 58:  // RSQRT
            set(kVuClassDivider, 13);
            usage.addRead(fs(w), laneOf(fsf(w)));
            usage.addRead(ft(w), laneOf(ftf(w)));
            break;
        case 59:  // WAITQ
            set(kVuClassDivider, 0);
            // The wait itself has no result and no latency; this mark is what tells the timing
            // model to hold the pair.
            usage.waitsQ = 1;
            break;
        case 60:  // MTIR
            set(kVuClassInteger, 1);
            usage.addRead(fs(w), laneOf(fsf(w)));
            usage.addViWrite(it(w));
            usage.holdsOldVi = 1;
            break;
        case 61:  // MFIR
            set(kVuClassVector, 4);
            usage.setWrite(ft(w), mask);
            usage.addViRead(is(w));
            break;
        case 62:  // ILWR
            set(kVuClassLoadStore, 4);
            usage.addViRead(is(w));
            usage.addViWrite(it(w));
            break;
        case 63:  // ISWR
            set(kVuClassLoadStore, 1);
            usage.addViRead(is(w));
            usage.addViRead(it(w));
            break;
        case 64:
        case 65:  // RNEXT, RGET
            set(kVuClassVector, 4);
            usage.setWrite(ft(w), mask);
            break;
        case 66:
        case 67:  // RINIT, RXOR
            set(kVuClassInteger, 1);
            usage.addRead(fs(w), laneOf(fsf(w)));
            break;
        case 100:  // MFP
            // The P register and the elementary function unit belong to VU1, so on VU0 these words
            // are reserved.
            if (!vu1) return reservedUsage();
            set(kVuClassVector, 4);
            usage.setWrite(ft(w), mask);
            break;
        case 104:
        case 105:  // XTOP, XITOP
            set(kVuClassInteger, 1);
            usage.addViWrite(it(w));
            break;
        case 108:  // XGKICK
            if (!vu1) return reservedUsage();
            set(kVuClassXgkick, 2);
            usage.addViRead(is(w));
            break;
        case 112:
        case 113:
        case 114:
        case 115: {  // ESADD, ERSADD, ELENG, ERLENG
            if (!vu1) return reservedUsage();
            // Indexed from 112: n 112 takes 11 cycles, 113 and 114 take 18, and 115 takes 24.
            static constexpr uint8_t kLatency[4] = {11, 18, 18, 24};
            set(kVuClassEfu, kLatency[n - 112]);
            usage.addRead(fs(w), kXyz);
            break;
        }
        case 116:
        case 117:  // EATANxy, EATANxz
            if (!vu1) return reservedUsage();
            set(kVuClassEfu, 54);
            // 0xC is x and y, 0xA is x and z.
            usage.addRead(fs(w), n == 116 ? 0xC : 0xA);
            break;
        case 118:  // ESUM
            if (!vu1) return reservedUsage();
            set(kVuClassEfu, 12);
            usage.addRead(fs(w), kXyzw);
            break;
        case 120:
        case 121:
        case 122:
        case 124:
        case 125:
        case 126: {  // ESQRT, ERSQRT, ERCPR, ESIN, EATAN, EEXP
            if (!vu1) return reservedUsage();
            // Indexed from 120. Entry 3 would be n 123, which is WAITP with a case of its own, so
            // its 0 is not used; n 124 picks entry 4, 29 cycles.
            static constexpr uint8_t kLatency[7] = {12, 18, 12, 0, 29, 54, 44};
            set(kVuClassEfu, kLatency[n - 120]);
            usage.addRead(fs(w), laneOf(fsf(w)));
            break;
        }
        case 123:  // WAITP
            if (!vu1) return reservedUsage();
            set(kVuClassEfu, 0);
            usage.waitsP = 1;
            break;
        default:
            return reservedUsage();
    }
    return usage;
}

}  // namespace

// Keeps one entry per register and merges the lanes: reading vf3.xyz and then vf3.w leaves one
// entry with mask 0xF. There is room for two registers, and a third would be ignored.
void VuUsage::addRead(uint32_t reg, uint8_t mask) {
    // An empty mask does occur, as for OPMULA with dest w, and must not use up an entry.
    if (mask == 0) return;
    for (uint8_t k = 0; k < readCount; ++k) {
        if (reads[k].reg == reg) {
            reads[k].mask |= mask;
            return;
        }
    }
    if (readCount < 2) reads[readCount++] = Read{static_cast<uint8_t>(reg), mask};
}

// Register 0 is constant, so writing it counts as no write, and writeReg 0 can stand for "none".
// Once a register is recorded, a different one is ignored.
void VuUsage::setWrite(uint32_t reg, uint8_t mask) {
    if (reg == 0 || mask == 0) return;
    if (writeReg == 0) {
        writeReg = static_cast<uint8_t>(reg);
        writeMask = mask;
    } else if (writeReg == reg) {
        writeMask |= mask;
    }
}

// Returns 0 for a register that is not read, which decodePair takes as "no overlap".
uint8_t VuUsage::readMask(uint32_t reg) const {
    for (uint8_t k = 0; k < readCount; ++k) {
        if (reads[k].reg == reg) return reads[k].mask;
    }
    return 0;
}

VuUsage decodeUpperUsage(uint32_t w) {
    const uint32_t op = function(w);
    const uint8_t mask = static_cast<uint8_t>(dest(w));
    // Function codes 60-63 lead to the special table, where more bits select the instruction;
    // 48-59 are unassigned.
    if (op >= 60) return decodeUpperSpecial(w);
    if (op >= 48) return reservedUsage();
    VuUsage usage = vectorUsage();
    usage.addRead(fs(w), op == 46 ? crossedFsLanes(mask) : mask);
    if (op <= 27) {  // the broadcast groups
        usage.addRead(ft(w), laneOf(bc(w)));
        if (op >= 8 && op <= 15) usage.accReads = mask;
    } else if (op >= 40) {  // ADD MADD MUL MAX SUB MSUB OPMSUB MINI
        usage.addRead(ft(w), op == 46 ? kXyz : mask);
        // Code 46 is OPMSUB, which subtracts from the accumulator and therefore reads it like MADD
        // and MSUB.
        if (op == 41 || op == 45 || op == 46) usage.accReads = mask;
    } else if (op == 33 || op == 35 || op == 37 || op == 39) {  // MADDq MADDi MSUBq MSUBi
        usage.accReads = mask;
    }
    usage.setWrite(fd(w), mask);
    return usage;
}

VuUsage decodeLowerUsage(uint32_t unit, uint32_t w) {
    // An empty word is taken as doing nothing, though opcode 0 would otherwise decode as LQ.
    if (w == 0 || w == kLowerNop) return VuUsage{};
    if (w > kLastLowerWord) return reservedUsage();
    const uint8_t mask = static_cast<uint8_t>(dest(w));
    VuUsage usage;
    auto set = [&usage](uint8_t unitClass, uint8_t latency) {
        usage.unitClass = unitClass;
        usage.latency = latency;
    };
    switch (lowerOp(w)) {
        case 0x00:  // LQ
            set(kVuClassLoadStore, 4);
            usage.setWrite(ft(w), mask);
            usage.addViRead(is(w));
            break;
        case 0x01:  // SQ
            set(kVuClassLoadStore, 1);
            usage.addRead(fs(w), mask);
            usage.addViRead(it(w));
            break;
        case 0x04:  // ILW
            set(kVuClassLoadStore, 4);
            usage.addViRead(is(w));
            usage.addViWrite(it(w));
            break;
        case 0x05:  // ISW
            set(kVuClassLoadStore, 1);
            usage.addViRead(is(w));
            usage.addViRead(it(w));
            break;
        case 0x08:
        case 0x09:  // IADDIU, ISUBIU
            set(kVuClassInteger, 1);
            usage.addViRead(is(w));
            usage.addViWrite(it(w));
            usage.holdsOldVi = 1;
            break;
        case 0x10:
        case 0x12:
        case 0x13:  // FCEQ, FCAND, FCOR
            set(kVuClassInteger, 1);
            // The clip tests have no destination field; their result goes to VI register 1.
            usage.addViWrite(1);
            usage.readsClip = 1;
            break;
        case 0x11:  // FCSET
            set(kVuClassVector, 4);
            usage.writesClip = 1;
            break;
        case 0x14:
        case 0x16:
        case 0x17:  // FSEQ, FSAND, FSOR
            set(kVuClassInteger, 1);
            usage.addViWrite(it(w));
            break;
        case 0x15:  // FSSET
            set(kVuClassVector, 4);
            break;
        case 0x18:
        case 0x1A:
        case 0x1B:  // FMEQ, FMAND, FMOR
            set(kVuClassInteger, 1);
            usage.addViRead(is(w));
            usage.addViWrite(it(w));
            break;
        case 0x1C:  // FCGET
            set(kVuClassInteger, 1);
            usage.addViWrite(it(w));
            usage.readsClip = 1;
            break;
        // Plain branches write no register and have latency 0, while BAL and JALR have 1 for the
        // return address. The branch class also makes stopsAfterPair put off a D or T stop until
        // the delay slot has run.
        case 0x20:  // B
            set(kVuClassBranch, 0);
            break;
        case 0x21:  // BAL
            set(kVuClassBranch, 1);
            usage.addViWrite(it(w));
            break;
        case 0x24:  // JR
            set(kVuClassBranch, 0);
            usage.addViRead(is(w));
            break;
        case 0x25:  // JALR
            set(kVuClassBranch, 1);
            usage.addViRead(is(w));
            usage.addViWrite(it(w));
            break;
        case 0x28:
        case 0x29:  // IBEQ, IBNE
            set(kVuClassBranch, 0);
            usage.addViRead(is(w));
            usage.addViRead(it(w));
            break;
        case 0x2C:
        case 0x2D:
        case 0x2E:
        case 0x2F:  // IBLTZ, IBGTZ, IBLEZ, IBGEZ
            set(kVuClassBranch, 0);
            usage.addViRead(is(w));
            break;
        case 0x40: {
            const uint32_t fn = function(w);
            // Checked before the integer fields are recorded, because the special table reads the
            // same bits differently.
            if (fn >= 0x3C) return decodeLowerSpecial(unit, w);
            set(kVuClassInteger, 1);
            usage.holdsOldVi = 1;
            usage.addViRead(is(w));
            if (fn == 0x30 || fn == 0x31 || fn == 0x34 || fn == 0x35) {  // IADD ISUB IAND IOR
                usage.addViRead(it(w));
                usage.addViWrite(id(w));
            } else if (fn == 0x32) {  // IADDI
                // IADDI holds an immediate where the others have their second source, so it names
                // its destination in it and not in id.
                usage.addViWrite(it(w));
            } else {
                // Returns a new record, which drops the class and the read already entered above.
                return reservedUsage();
            }
            break;
        }
        default:
            return reservedUsage();
    }
    return usage;
}

// The lower word comes first in memory and the upper follows at offset + 4. The caller must make
// sure that all 8 bytes are inside micro memory.
VuDecodedPair decodePair(uint32_t unit, const uint8_t* microMemory, uint32_t offset) {
    VuDecodedPair pair;
    std::memcpy(&pair.lower, microMemory + offset, 4);
    std::memcpy(&pair.upper, microMemory + offset + 4, 4);
    pair.iBit = static_cast<uint8_t>((pair.upper >> 31) & 1);
    pair.eBit = static_cast<uint8_t>((pair.upper >> 30) & 1);
    pair.mBit = static_cast<uint8_t>((pair.upper >> 29) & 1);
    pair.dBit = static_cast<uint8_t>((pair.upper >> 28) & 1);
    pair.tBit = static_cast<uint8_t>((pair.upper >> 27) & 1);
    pair.upperUsage = decodeUpperUsage(pair.upper);
    if (pair.iBit == 0) pair.lowerUsage = decodeLowerUsage(unit, pair.lower);
    const uint8_t written = pair.upperUsage.writeReg;
    if (written != 0) {
        const bool lowerWrites = pair.lowerUsage.writeReg == written;
        // Just the upper's write is checked against the lower. The reverse needs no mark, because
        // the upper runs first and sees the old value anyway. If the upper writes vf5 and the
        // lower stores vf5, sharedRegister becomes 5 and bothWrite is not set.
        if (pair.lowerUsage.readMask(written) != 0 || lowerWrites) pair.sharedRegister = written;
        if (lowerWrites) pair.bothWrite = written;
    }
    return pair;
}
