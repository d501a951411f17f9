// The timing model: usage records of instruction words, the decoded pair,
// the issue cycle and the ready cycles, and the predecode cache that follows
// the micro-memory change count.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/vu/vu_assembler.h"
#include "tests/vu/vu_test_support.h"

namespace vektest {
namespace {

using namespace vuasm;

// Checks the timing model in three layers: one instruction word decoded into a usage record, two
// words joined into a decoded pair, and a core that turns the pair into an issue cycle and ready
// cycles. No program runs here. The tests assemble words, decode them directly or from a small
// micro buffer, set the core's cycle and pending results by hand and compare the answer. The last
// test goes through the core's predecode table, which holds for one micro memory and one value of
// its change count. UsageCase rows are filled by position, so its field order must match the
// table.
struct UsageCase {
    const char* name;
    VuUsage usage;
    // A record keeps up to two VF operands with the lanes each one needs. With a single operand
    // read1 and mask1 stay 0, and writeReg 0 with mask 0 means that no VF is written.
    uint8_t read0, mask0, read1, mask1, readCount, writeReg, writeMask;
    // One bit per integer register, bit n for VIn: LQ with base VI3 gives 1 << 3.
    uint16_t viReads, viWrites;
    // viLatency is set only where a VI result comes beside a slower VF one, as in LQI with 4 and
    // 1. A purely integer instruction such as IADD puts its 1 in latency and leaves viLatency 0.
    uint8_t accReads, accWrites, latency, viLatency, unitClass, reserved;
};

TEST(VuTiming, UsageRecordsOfUpperAndLowerWords) {
    // A reserved word gives an all-zero record with reserved set to 1, while the lower NOP is all
    // zero with reserved 0. Some lower words are reserved on VU0 only, hence the unit number
    // passed to decodeLowerUsage.
    const UsageCase cases[] = {
        {"ADD.xyz vf3 vf1 vf2", decodeUpperUsage(add(XYZ, 3, 1, 2)), 1, XYZ, 2, XYZ, 2, 3, XYZ, 0, 0, 0, 0, 4, 0, 1, 0},
        {"MADDx dest 0 still waits for ft.x", decodeUpperUsage(maddbc(0, 4, 1, 2, kBcX)), 2, X, 0, 0, 1, 0, 0, 0, 0, 0,
         0, 4, 0, 1, 0},
        {"MULbc fs = ft merges masks", decodeUpperUsage(mulbc(Y, 4, 2, 2, kBcW)), 2, Y | W, 0, 0, 1, 4, Y, 0, 0, 0, 0,
         4, 0, 1, 0},
        {"MADDq reads ACC", decodeUpperUsage(upper(0x21, XYZW, 0, 5, 6)), 5, XYZW, 0, 0, 1, 6, XYZW, 0, 0, XYZW, 0, 4,
         0, 1, 0},
        {"OPMSUB reads ft.xyz", decodeUpperUsage(opmsub(XYZ, 1, 2, 3)), 2, XYZ, 3, XYZ, 2, 1, XYZ, 0, 0, XYZ, 0, 4, 0,
         1, 0},
        {"OPMULA dest 0 reads ft.xyz", decodeUpperUsage(opmula(0, 2, 3)), 3, XYZ, 0, 0, 1, 0, 0, 0, 0, 0, 0, 4, 0, 1,
         0},
        // The crossed lanes: x reads fs.y, y reads fs.z, z reads fs.x.
        {"OPMULA.x reads fs.y", decodeUpperUsage(opmula(X, 2, 3)), 2, Y, 3, XYZ, 2, 0, 0, 0, 0, 0, X, 4, 0, 1, 0},
        {"OPMSUB.yw reads fs.z", decodeUpperUsage(opmsub(Y | W, 1, 2, 3)), 2, Z, 3, XYZ, 2, 1, Y | W, 0, 0, Y | W, 0,
         4, 0, 1, 0},
        {"OPMULA.z reads fs.x", decodeUpperUsage(opmula(Z, 2, 3)), 2, X, 3, XYZ, 2, 0, 0, 0, 0, 0, Z, 4, 0, 1, 0},
        {"MADDAbc writes and reads ACC", decodeUpperUsage(maddabc(X | Y, 1, 2, kBcZ)), 1, X | Y, 2, Z, 2, 0, 0, 0, 0,
         X | Y, X | Y, 4, 0, 1, 0},
        {"CLIP", decodeUpperUsage(clip(5, 6)), 5, XYZ, 6, W, 2, 0, 0, 0, 0, 0, 0, 4, 0, 1, 0},
        {"FTOI to vf0 records no write", decodeUpperUsage(ftoi(0, XYZW, 0, 3)), 3, XYZW, 0, 0, 1, 0, 0, 0, 0, 0, 0, 4,
         0, 1, 0},
        {"upper function 0x30", decodeUpperUsage(upper(0x30, XYZW, 1, 2, 3)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
         1},
        {"upper special 43", decodeUpperUsage(upperSpecial(43, XYZW, 1, 2)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
         1},
        {"upper special 48 is empty", decodeUpperUsage(upperSpecial(48, 0, 0, 0)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4,
         0, 1, 0},
        {"lower NOP", decodeLowerUsage(1, lowerNop), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"LQ", decodeLowerUsage(1, lq(XYZW, 7, 3, 2)), 0, 0, 0, 0, 0, 7, XYZW, 1 << 3, 0, 0, 0, 4, 0, 2, 0},
        {"SQ", decodeLowerUsage(1, sq(X, 7, 3, 2)), 7, X, 0, 0, 1, 0, 0, 1 << 3, 0, 0, 0, 1, 0, 2, 0},
        {"LQI: VF after 4, VI after 1", decodeLowerUsage(1, lqi(XYZW, 8, 2)), 0, 0, 0, 0, 0, 8, XYZW, 1 << 2, 1 << 2,
         0, 0, 4, 1, 2, 0},
        {"IADD reading VI0", decodeLowerUsage(1, iadd(3, 0, 4)), 0, 0, 0, 0, 0, 0, 0, 1 << 4, 1 << 3, 0, 0, 1, 0, 5, 0},
        {"FCAND writes VI1", decodeLowerUsage(1, fcand(0x3F)), 0, 0, 0, 0, 0, 0, 0, 0, 1 << 1, 0, 0, 1, 0, 5, 0},
        {"DIV lanes", decodeLowerUsage(1, div(2, 1, 3, 3)), 2, Y, 3, W, 2, 0, 0, 0, 0, 0, 0, 7, 0, 3, 0},
        {"RSQRT", decodeLowerUsage(1, rsqrt(2, 0, 3, 2)), 2, X, 3, Z, 2, 0, 0, 0, 0, 0, 0, 13, 0, 3, 0},
        {"BAL", decodeLowerUsage(1, bal(15, 4)), 0, 0, 0, 0, 0, 0, 0, 0, 1 << 15, 0, 0, 1, 0, 6, 0},
        {"XGKICK on VU1", decodeLowerUsage(1, xgkick(5)), 0, 0, 0, 0, 0, 0, 0, 1 << 5, 0, 0, 0, 2, 0, 7, 0},
        {"EATANxz", decodeLowerUsage(1, efu(117, 4)), 4, X | Z, 0, 0, 1, 0, 0, 0, 0, 0, 0, 54, 0, 4, 0},
        {"EEXP", decodeLowerUsage(1, efu(126, 4, 2)), 4, Z, 0, 0, 1, 0, 0, 0, 0, 0, 0, 44, 0, 4, 0},
        {"MFP on VU0", decodeLowerUsage(0, mfp(XYZW, 3)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {"XGKICK on VU0", decodeLowerUsage(0, xgkick(5)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {"ESIN on VU0", decodeLowerUsage(0, efu(124, 4)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {"WAITP on VU0", decodeLowerUsage(0, waitp()), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {"lower special 119", decodeLowerUsage(1, lowerSpecial(119, 0, 0, 1)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
         0, 1},
        {"lower above 0x81FFFFFF", decodeLowerUsage(1, 0x82000000), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {"lower function 0x33", decodeLowerUsage(1, lowerFunction(0x33, 1, 2, 3)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
         0, 0, 1},
    };
    for (const UsageCase& c : cases) {
        // The trace names the failing row, because the checks below are the same lines for each
        // case.
        SCOPED_TRACE(c.name);
        const VuUsage& u = c.usage;
        EXPECT_EQ(u.readCount, c.readCount);
        EXPECT_EQ(u.reads[0].reg, c.read0);
        EXPECT_EQ(u.reads[0].mask, c.mask0);
        EXPECT_EQ(u.reads[1].reg, c.read1);
        EXPECT_EQ(u.reads[1].mask, c.mask1);
        EXPECT_EQ(u.writeReg, c.writeReg);
        EXPECT_EQ(u.writeMask, c.writeMask);
        EXPECT_EQ(u.viReads, c.viReads);
        EXPECT_EQ(u.viWrites, c.viWrites);
        EXPECT_EQ(u.accReads, c.accReads);
        EXPECT_EQ(u.accWrites, c.accWrites);
        EXPECT_EQ(u.latency, c.latency);
        EXPECT_EQ(u.viLatency, c.viLatency);
        EXPECT_EQ(u.unitClass, c.unitClass);
        EXPECT_EQ(u.reserved, c.reserved);
    }
    // These flags have no column in the table, so each is checked on one word that sets it.
    EXPECT_EQ(decodeLowerUsage(1, lqi(XYZW, 8, 2)).holdsOldVi, 1);
    EXPECT_EQ(decodeLowerUsage(1, waitq()).waitsQ, 1);
    EXPECT_EQ(decodeLowerUsage(1, fcget(2)).readsClip, 1);
    EXPECT_EQ(decodeLowerUsage(1, fcset(0)).writesClip, 1);
}

// Both helpers ignore an empty mask and merge lanes for a register already held. When the slots
// are taken, the earlier registers stay and a new one is dropped.
TEST(VuTiming, AddReadAndSetWriteKeepTwoReadsAndOneWrite) {
    VuUsage u;
    // An empty mask must not use up one of the two read slots.
    u.addRead(1, 0);
    EXPECT_EQ(u.readCount, 0);
    u.addRead(1, X);
    u.addRead(2, Y);
    u.addRead(1, W);
    u.addRead(3, Z);  // a third register is dropped
    EXPECT_EQ(u.readCount, 2);
    EXPECT_EQ(u.readMask(1), X | W);
    EXPECT_EQ(u.readMask(3), 0);
    // Neither call names a real destination: VF0 cannot be changed and an empty mask writes no
    // lane. The slot stays free for VF4 below.
    u.setWrite(0, XYZW);
    u.setWrite(4, 0);
    EXPECT_EQ(u.writeReg, 0);
    u.setWrite(4, X);
    u.setWrite(4, Z);
    // VF4 already holds the only write slot, so VF5 is dropped and its W lane is not merged into
    // the mask.
    u.setWrite(5, W);
    EXPECT_EQ(u.writeReg, 4);
    EXPECT_EQ(u.writeMask, X | Z);
}

// sharedRegister is the VF that the upper writes and the lower also reads or writes; bothWrite is
// set only when both write it. Pairs are 8 bytes long and decodePair takes a byte address, hence
// 0, 8, 16 and 24.
TEST(VuTiming, DecodedPairsMarkTheSharedAndTheDoublyWrittenRegister) {
    uint8_t micro[32] = {};
    writeProgram(micro, {{add(XYZW, 3, 1, 2) | kEBit | kDBit, move(XYZW, 4, 3)},
                         {add(X, 5, 1, 2), lq(XYZW, 5, 0, 0)},
                         {add(X, 5, 1, 2) | kIBit, 0x3F800000},
                         {mul(XYZW, 6, 1, 2) | kTBit | kMBit, lq(XYZW, 6, 0, 0) /* different */}});
    const VuDecodedPair moveFromUpper = decodePair(1, micro, 0);
    EXPECT_EQ(moveFromUpper.sharedRegister, 3);
    EXPECT_EQ(moveFromUpper.bothWrite, 0);
    EXPECT_EQ(moveFromUpper.eBit, 1);
    EXPECT_EQ(moveFromUpper.dBit, 1);
    EXPECT_EQ(moveFromUpper.iBit, 0);
    const VuDecodedPair both = decodePair(1, micro, 8);
    EXPECT_EQ(both.sharedRegister, 5);
    EXPECT_EQ(both.bothWrite, 5);
    const VuDecodedPair immediate = decodePair(1, micro, 16);
    EXPECT_EQ(immediate.iBit, 1);
    EXPECT_EQ(immediate.lowerUsage.unitClass, kVuClassNone);
    EXPECT_EQ(immediate.sharedRegister, 0);
    const VuDecodedPair flags = decodePair(1, micro, 24);
    EXPECT_EQ(flags.tBit, 1);
    EXPECT_EQ(flags.mBit, 1);
    EXPECT_EQ(flags.lower, lq(XYZW, 6, 0, 0));

    // Upper and lower both writing VF5: only the upper's ready cycle is recorded.
    auto vu = makeVuCore(1);
    vu->cycle = 10;
    // The ADD's x lane is ready at 10 + 4 = 14. The LQ would have set the y lane to 14 as well, so
    // the 0 there shows that its write was left out.
    vu->recordReadyCycles(both);
    EXPECT_EQ(vu->vfReady[5][0], 14u);
    EXPECT_EQ(vu->vfReady[5][1], 0u);
}

// A pair issues at the latest of the current cycle and the ready cycles of what it uses. Each
// pending item has its own number, so the expected value tells which one held the pair back.
TEST(VuTiming, IssueCycleWaitsForOperandsUnitsAndTransfers) {
    struct Case {
        const char* name;
        uint32_t upper, lower;
        uint64_t expected;
    };
    auto vu = makeVuCore(1);
    vu->cycle = 100;
    // Readiness is kept per lane: an ADD of x waits until 103 although w of the same register is
    // not ready before 109.
    vu->vfReady[2][0] = 103;  // x lane of VF2
    vu->vfReady[2][3] = 109;  // w lane of VF2
    vu->viReady[4] = 105;
    vu->viReady[0] = 150;  // never consulted
    vu->accReady[1] = 102;
    vu->fdivSlot = VuFdivSlot{107, 0, 0, 1};
    // A new EFU instruction waits for the unit, until 111, but WAITP waits for the pending result
    // in the slot, until 120.
    vu->efuBusyUntil = 111;
    vu->efuSlots[1] = VuEfuSlot{120, 0, 1};
    // For a running transfer the expected answer is just the next cycle, 100 + 1, and not the
    // cycle in which the transfer ends.
    vu->kickActive = 1;
    const Case cases[] = {
        {"nothing pending", nop(), lowerNop, 100},
        {"ft.x", add(X, 3, 1, 2), lowerNop, 103},
        {"ft.w", add(W, 3, 1, 2), lowerNop, 109},
        {"MADDx dest 0 waits for ft.x", maddbc(0, 3, 1, 2, kBcX), lowerNop, 103},
        {"ACC.y", upper(0x21, Y, 0, 1, 3), lowerNop, 102},
        {"VI4", nop(), iaddi(3, 4, 1), 105},
        {"VI0 never waits", nop(), iaddi(3, 0, 1), 100},
        {"divider busy", nop(), div(1, 0, 1, 0), 107},
        {"WAITQ", nop(), waitq(), 107},
        {"EFU busy", nop(), efu(124, 1), 111},
        {"WAITP", nop(), waitp(), 120},
        {"XGKICK in flight", nop(), xgkick(0), 101},
    };
    uint8_t micro[8];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeProgram(micro, {{c.upper, c.lower}});
        // One core serves all the cases, so issueCycle must leave its state alone: had WAITP moved
        // the cycle to 120, XGKICK could not give 101.
        EXPECT_EQ(vu->issueCycle(decodePair(1, micro, 0)), c.expected);
    }
}

// One pair can have three different results pending. From cycle 20, VF8.y is ready at 24, the
// incremented VI2 at 21 and the written ACC lanes at 21, although the MADDA's own latency is 4.
// Lanes that are not written keep their 0.
TEST(VuTiming, RecordReadyCyclesUsesEachResultsLatency) {
    auto vu = makeVuCore(1);
    vu->cycle = 20;
    uint8_t micro[8];
    writeProgram(micro, {{madda(X | Z, 1, 2), lqi(Y, 8, 2)}});
    vu->recordReadyCycles(decodePair(1, micro, 0));
    EXPECT_EQ(vu->vfReady[8][1], 24u);
    EXPECT_EQ(vu->vfReady[8][0], 0u);
    EXPECT_EQ(vu->viReady[2], 21u);
    EXPECT_EQ(vu->accReady[0], 21u);
    EXPECT_EQ(vu->accReady[2], 21u);
    EXPECT_EQ(vu->accReady[1], 0u);
    writeProgram(micro, {{nop(), iaddiu(6, 0, 5)}});
    vu->recordReadyCycles(decodePair(1, micro, 0));
    // IADDIU has no separate viLatency, so its ready cycle comes from latency: 20 + 1.
    EXPECT_EQ(vu->viReady[6], 21u);
}

// The table notices a change only through vu1MicroGeneration. Code that writes micro memory
// through a plain pointer must also move the count, as the program fixture's load does, or the old
// program keeps running.
TEST(VuTiming, PredecodeFollowsTheChangeCountOfTheUnitsMicroMemory) {
    auto memory = makeGuestMemory();
    auto vu = makeVuCore(1);
    uint8_t* micro = memory->getVU1Code();
    writeProgram(micro, {{add(XYZW, 3, 1, 2), lowerNop}, {nop(), lq(XYZW, 1, 0, 0)}});
    const VuDecodedPair first = vu->decodedPairAt(micro, 0x4000, memory.get(), 8);
    EXPECT_EQ(first.lower, lq(XYZW, 1, 0, 0));
    EXPECT_EQ(vu->decodeKey.valid, 1);
    EXPECT_EQ(vu->decodeKey.changeCount, memory->vu1MicroGeneration.load());

    // Same words written without a count change (an MPG of identical words): the table stays.
    const uint32_t changed = sq(XYZW, 1, 0, 0);
    // The lower word is the first four bytes of a pair, so this replaces the LQ of the pair at
    // byte 8.
    std::memcpy(micro + 8, &changed, 4);
    EXPECT_EQ(vu->decodedPairAt(micro, 0x4000, memory.get(), 8).lower, lq(XYZW, 1, 0, 0));

    // A guest write into VU1 micro memory moves the count: the program is decoded again.
    memory->write32(0x11008008, changed);
    EXPECT_EQ(vu->decodedPairAt(micro, 0x4000, memory.get(), 8).lower, changed);
    EXPECT_EQ(vu->decodeKey.changeCount, memory->vu1MicroGeneration.load());

    // A micro memory that is not the unit's own is decoded on the spot.
    uint8_t other[16] = {};
    writeProgram(other, {{nop(), lowerNop}, {nop(), xgkick(3)}});
    EXPECT_EQ(vu->decodedPairAt(other, 16, memory.get(), 8).lower, xgkick(3));
    // Decoding the foreign buffer left the table of the unit's own memory in place.
    EXPECT_EQ(vu->decodeKey.microMemory, micro);
    // So is a pair asked for without a GuestMemory, and nothing lies past the end.
    EXPECT_EQ(vu->decodedPairAt(other, 16, nullptr, 8).lower, xgkick(3));
    EXPECT_EQ(vu->decodedPairAt(other, 16, nullptr, 16).lower, 0u);
}

}  // namespace
}  // namespace vektest
