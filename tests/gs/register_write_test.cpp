/*
 * Writes raw 64-bit values to graphics registers through the front end and checks what comes out
 * on three sides: the decoded context and shared registers, the calls a recording backend
 * receives, and the block of privileged registers. The tests share a fixture whose front end,
 * backend and privileged block are used directly, so a write made early in a test stays in force
 * for the later checks. Order matters where one register supplies state to another: TEXCLUT comes
 * before TEX0, and the transfer's layout before TRXDIR.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gs/front_end.h"
#include "runtime/guest_memory.h"
#include "tests/gs/front_end_test_support.h"

namespace {

using RegisterWriteTest = RecordingFrontEndTest;

// The first half reads the state the fixture starts with, without any write of its own. The second
// half resets explicitly and looks at what the backend is told.
TEST_F(RegisterWriteTest, ResetLeavesTheDocumentedDefaults) {
    const GSSharedRegisters shared = gs->sharedRegisters();
    EXPECT_EQ((std::vector<uint32_t>{shared.r, shared.g, shared.b, shared.a}),
              (std::vector<uint32_t>{0x80, 0x80, 0x80, 0x80}));
    EXPECT_EQ(shared.q, 1.0f);
    EXPECT_EQ(shared.prmodecont, 1);
    EXPECT_EQ(shared.transfer.xdir, 3u);
    for (uint32_t i = 0; i < 2; ++i) {
        const GSContextRegisters context = gs->contextRegisters(i);
        EXPECT_EQ(context.fbw, 10u);
        // Scissor bounds are inclusive, so 0 to 639 and 0 to 447 cover a picture of 640 x 448.
        EXPECT_EQ((std::vector<uint32_t>{context.scax0, context.scax1, context.scay0, context.scay1}),
                  (std::vector<uint32_t>{0, 639, 0, 447}));
    }
    gs->resetRegisters();
    // The list is compared whole, so the order is part of the rule: pending drawing is flushed and
    // synchronised before the backend is reset.
    EXPECT_EQ(backend->names(), (std::vector<std::string>{"flushDrawing", "syncPoint", "reset"}));
    EXPECT_EQ(backend->calls[1].argument, 4u);
}

TEST_F(RegisterWriteTest, ContextRegistersDecodeIntoTheirOwnContext) {
    // The four 16-bit lanes hold x0, x1, y0 and y1 from the low end. 0x0FFF loses its twelfth bit
    // and becomes 0x7FF, while 0x456 and 0x123 fit and pass unchanged.
    write(0x41, 0x0FFF'0123'0FFF'0456ull);  // SCISSOR_2, lanes masked to 11 bits
    write(0x42, 0x12345678ull);              // ALPHA_1
    write(kGsRegFrame1, 0x1FF | (uint64_t(0x3F) << 16) | (uint64_t(0x3F) << 24) | (uint64_t(0xF0F0F0F0) << 32));
    // The depth format is written as four bits, 0xA, but is kept as 0x3A: the decoder adds 0x30,
    // so that zPsm is a complete format number like framePsm.
    write(kGsRegZbuf2, 0x1AB | (uint64_t(0xA) << 24) | (uint64_t(1) << 32));
    write(kGsRegXyoffset2, 0x8000 | (uint64_t(0x7000) << 32));
    const GSContextRegisters first = gs->contextRegisters(0);
    const GSContextRegisters second = gs->contextRegisters(1);
    EXPECT_EQ((std::vector<uint32_t>{second.scax0, second.scax1, second.scay0, second.scay1}),
              (std::vector<uint32_t>{0x456, 0x7FF, 0x123, 0x7FF}));
    EXPECT_EQ(first.scax1, 639);  // context 1's scissor untouched
    EXPECT_EQ(first.alpha, 0x12345678ull);
    EXPECT_EQ(second.alpha, 0u);
    EXPECT_EQ((std::vector<uint32_t>{first.fbp, first.fbw, first.framePsm, first.fbmsk}),
              (std::vector<uint32_t>{0x1FF, 0x3F, 0x3F, 0xF0F0F0F0}));
    EXPECT_EQ((std::vector<uint32_t>{second.zbp, second.zPsm, second.zmsk}), (std::vector<uint32_t>{0x1AB, 0x3A, 1}));
    EXPECT_EQ(second.ofx, 0x8000);
    EXPECT_EQ(second.ofy, 0x7000);
}

TEST_F(RegisterWriteTest, Tex0AndTex2DecodeAndLoadTheClut) {
    // TEXCLUT has to be written first, because the CLUT load started by TEX0 hands the backend the
    // TEXCLUT fields in force at that moment.
    write(kGsRegTexclut, 3 | (5 << 6) | (uint64_t(0x3FF) << 12));
    // Nearly every field has a different value, so that a wrong shift shows up. TH starts at bit
    // 30 and its value 8 sets bit 33, so a decoder that looked at the low 32-bit half alone would
    // read it as 0.
    const uint64_t tex0 = 0x3FFF | (uint64_t(0x3F) << 14) | (uint64_t(0x14) << 20) | (uint64_t(9) << 26) |
                          (uint64_t(8) << 30) | (uint64_t(1) << 34) | (uint64_t(2) << 35) | (uint64_t(0x2AAA) << 37) |
                          (uint64_t(0xA) << 51) | (uint64_t(1) << 55) | (uint64_t(0x1F) << 56) | (uint64_t(5) << 61);
    write(kGsRegTex0_2, tex0);
    ASSERT_EQ(backend->clutLoads.size(), 1u);
    const GSTex0Fields& fields = backend->clutLoads[0].first;
    EXPECT_EQ((std::vector<uint32_t>{fields.tbp0, fields.tbw, fields.psm, fields.tw, fields.th, fields.tcc, fields.tfx,
                                     fields.cbp, fields.cpsm, fields.csm, fields.csa, fields.cld}),
              (std::vector<uint32_t>{0x3FFF, 0x3F, 0x14, 9, 8, 1, 2, 0x2AAA, 0xA, 1, 0x1F, 5}));
    const GSTexClut& clut = backend->clutLoads[0].second;
    EXPECT_EQ((std::vector<uint32_t>{clut.cbw, clut.cou, clut.cov}), (std::vector<uint32_t>{3, 5, 0x3FF}));

    // TEX2 replaces the CLUT fields and keeps TBP0, TBW, TW, TH, TCC, TFX.
    write(kGsRegTex2_2, (uint64_t(0x13) << 20) | (uint64_t(0x111) << 37) | (uint64_t(1) << 61));
    ASSERT_EQ(backend->clutLoads.size(), 2u);
    const GSTex0Fields& after = backend->clutLoads[1].first;
    // CPSM drops from 0xA to 0 because the TEX2 word has zeros there: the CLUT fields are replaced
    // as a group, zeros included, not merged with the old ones.
    EXPECT_EQ((std::vector<uint32_t>{after.tbp0, after.tbw, after.psm, after.tw, after.cbp, after.cpsm, after.cld}),
              (std::vector<uint32_t>{0x3FFF, 0x3F, 0x13, 9, 0x111, 0, 1}));
    // Both writes went to the second context, so the first one must still have its reset value.
    EXPECT_EQ(gs->contextRegisters(0).tex0.tbp0, 0u);
}

TEST_F(RegisterWriteTest, TransferRegistersStartATransferAndHwregSendsItsBytes) {
    write(kGsRegBitbltbuf, 0x3FFF | (uint64_t(0x3F) << 16) | (uint64_t(0x02) << 24) | (uint64_t(0x1234) << 32) |
                               (uint64_t(7) << 48) | (uint64_t(0x30) << 56));
    // SSAX is given 16 set bits and keeps 11 of them, 0x7FF. The direction sits above DSAY, at bit
    // 59, and must not leak into it.
    write(kGsRegTrxpos, 0xFFFF | (uint64_t(0x10) << 16) | (uint64_t(0x20) << 32) | (uint64_t(0x30) << 48) |
                            (uint64_t(2) << 59));
    // Width and height are kept to 12 bits, so 0xFFFF and 0x1FFF both end as 0xFFF.
    write(kGsRegTrxreg, 0xFFFF | (uint64_t(0x1FFF) << 32));
    // This write starts the transfer with the layout set by the three writes above, so it has to
    // follow them. Two bits are kept: 5 & 3 = 1.
    write(kGsRegTrxdir, 0x5);
    write(kGsRegHwreg, 0x0807060504030201ull);
    ASSERT_EQ(backend->transfers.size(), 1u);
    const GSTransferSetup& t = backend->transfers[0];
    EXPECT_EQ((std::vector<uint32_t>{t.sbp, t.sbw, t.spsm, t.dbp, t.dbw, t.dpsm}),
              (std::vector<uint32_t>{0x3FFF, 0x3F, 0x02, 0x1234, 7, 0x30}));
    EXPECT_EQ((std::vector<uint32_t>{t.ssax, t.ssay, t.dsax, t.dsay, t.dir, t.rrw, t.rrh, t.xdir}),
              (std::vector<uint32_t>{0x7FF, 0x10, 0x20, 0x30, 2, 0xFFF, 0xFFF, 1}));
    // HWREG's value is passed on lowest byte first, so 0x0807060504030201 arrives as 1 to 8.
    EXPECT_EQ(backend->transferBytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(RegisterWriteTest, PrivilegedDisplayRegistersTakeTheSystemsOwnNumbers) {
    struct Case {
        uint8_t reg;
        GsPrivilegedIndex index;
    };
    // A different value for each register shows a write that lands in a neighbour's place.
    uint64_t value = 0x1111;
    for (const Case& c : {Case{0x59, kGsDispfb1}, Case{0x5A, kGsDisplay1}, Case{0x5B, kGsDispfb2},
                          Case{0x5C, kGsDisplay2}, Case{0x5F, kGsBgcolor}}) {
        write(c.reg, value);
        EXPECT_EQ(privileged.load(c.index), value) << std::hex << int(c.reg);
        value += 0x1111;
    }
    // 0x5D and 0x5E are not display registers.
    write(0x5D, 0xDEAD);
    write(0x5E, 0xDEAD);
    // DISPLAY2 was the fourth write and BGCOLOR the fifth. Their values must survive the two
    // writes to the numbers between them.
    EXPECT_EQ(privileged.load(kGsDisplay2), 0x4444u);
    EXPECT_EQ(privileged.load(kGsBgcolor), 0x5555u);
}

TEST_F(RegisterWriteTest, SignalFinishAndLabelSetCsrAndSiglblidBits) {
    privileged.store(kGsSiglblid, 0xAAAA'AAAA'AAAA'AAAAull);
    privileged.store(kGsCsr, 0x100);
    // The low half carries the data and the high half a mask. Under the mask 0x0000FFFF just the
    // low 16 bits of SIGLBLID change, from AAAA to 5678, and bit 0 is added to CSR without
    // clearing 0x100.
    write(kGsRegSignal, 0x1234'5678ull | (uint64_t(0x0000FFFF) << 32));
    EXPECT_EQ(privileged.load(kGsSiglblid), 0xAAAA'AAAA'AAAA'5678ull);
    EXPECT_EQ(privileged.load(kGsCsr), 0x101u);

    // LABEL uses the same data and mask layout on the upper half of SIGLBLID. Mask 0xFF000000 lets
    // through the top byte 0x12, and the half written by SIGNAL stays.
    write(kGsRegLabel, 0x1234'5678ull | (uint64_t(0xFF000000) << 32));
    EXPECT_EQ(privileged.load(kGsSiglblid), 0x12AA'AAAA'AAAA'5678ull);

    // Drops what was recorded so far, so that the list below holds FINISH's calls alone.
    backend->forget();
    write(kGsRegFinish, 0);
    // FINISH adds bit 1 to the bits already there: 0x101 | 2 = 0x103.
    EXPECT_EQ(privileged.load(kGsCsr), 0x103u);
    EXPECT_EQ(backend->names(), (std::vector<std::string>{"flushDrawing", "syncPoint"}));
    EXPECT_EQ(backend->calls[1].argument, 0u);
}

TEST_F(RegisterWriteTest, WritesWithoutAPrivilegedBlockAndUnknownNumbersChangeNothing) {
    // This front end has a backend but is given no privileged block, so the two writes below have
    // nowhere to go and must simply return.
    GSFrontEnd unbound(std::make_unique<RecordingBackend>());
    unbound.writeRegisterLocked(kGsRegSignal, 0xFFFFFFFF'FFFFFFFFull);
    unbound.writeRegisterLocked(kGsRegDispfb1, 1);

    // All bits are set in the value, so a number wrongly taken for a known register would leave a
    // visible trace in one of the checks below.
    for (uint8_t reg : {0x0B, 0x0E, 0x13, 0x1D, 0x21, 0x23, 0x33, 0x38, 0x3A, 0x3C, 0x3E, 0x55, 0x58, 0x63, 0xFF}) {
        write(reg, ~0ull);
    }
    EXPECT_TRUE(backend->calls.empty());
    const GSContextRegisters first = gs->contextRegisters(0);
    EXPECT_EQ(first.fbw, 10u);
    EXPECT_EQ(first.tex1, 0u);
    EXPECT_EQ(gs->sharedRegisters().fog, 0);
    for (uint32_t i = 0; i < kGsPrivilegedCount; ++i) EXPECT_EQ(privileged.load(GsPrivilegedIndex(i)), 0u) << i;
}

// Both registers keep their own attributes while the other is in force: PRMODECONT selects between
// them and copies nothing over.
TEST_F(RegisterWriteTest, PrmodeAttributesApplyOnlyUnderPrmodecontZero) {
    write(kGsRegPrim, 3 | 0x10);  // triangle, TME
    write(kGsRegPrmode, 0x40);    // ABE; PRMODECONT is 1, so PRIM's attributes stay
    EXPECT_EQ(gs->sharedRegisters().inForce.abe, 0);
    write(kGsRegPrmodecont, 0);
    GSPrimAttributes prim = gs->sharedRegisters().inForce;
    // The primitive type still comes from PRIM, since PRMODE supplies the attributes but no type.
    // TME goes to 0 because the PRMODE word does not set it.
    EXPECT_EQ((std::vector<uint32_t>{prim.type, prim.tme, prim.abe}), (std::vector<uint32_t>{3, 0, 1}));
    write(kGsRegPrmodecont, 1);
    prim = gs->sharedRegisters().inForce;
    // PRIM's TME is back without PRIM being written again.
    EXPECT_EQ((std::vector<uint32_t>{prim.type, prim.tme, prim.abe}), (std::vector<uint32_t>{3, 1, 0}));
}

TEST_F(RegisterWriteTest, StubOperationsUseTheChosenContext) {
    write(kGsRegFrame2, 0x77);
    // The first argument picks the context, whose frame registers go to the backend with the fill:
    // 0x77 for the second context, the reset value 0 for the first.
    EXPECT_EQ(gs->fillRect(1, 0xFF00FF00u), 1u);
    EXPECT_EQ(gs->fillRect(0, 0x12u), 1u);
    ASSERT_EQ(backend->fills.size(), 2u);
    EXPECT_EQ(backend->fills[0].fbp, 0x77u);
    EXPECT_EQ(backend->fills[1].fbp, 0u);
    EXPECT_EQ(backend->calls[0].argument, 0xFF00FF00u);

    // Without a backend the operations report 0, nothing filled and nothing read, instead of
    // failing.
    GSFrontEnd withoutRenderer(nullptr);
    EXPECT_EQ(withoutRenderer.fillRect(0, 1), 0u);
    uint8_t buffer[8];
    EXPECT_EQ(withoutRenderer.readTransferData(buffer, 8), 0u);
}

}  // namespace
