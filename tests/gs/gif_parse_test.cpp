/*
 * Feeds GIF packets to a GS front end and checks what the parser makes of them. Each test builds
 * its bytes with GifPacket, parses them, and then reads the front end's registers or the calls and
 * data kept by the recording renderer. Many packets end in a second tag whose register write lands
 * only if the parser stepped over the first tag's data correctly. The tag counters are static
 * members and are not reset between tests, so tests compare them with a value taken beforehand.
 * That count also tells the whole-packet routes, which leave it alone, from the tag-by-tag parse.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gs/front_end.h"
#include "tests/gs/front_end_test_support.h"

namespace {

// These three are values of the tag's FLG field, and kAd is the register descriptor for an A+D
// word.
constexpr uint32_t kPacked = 0;
constexpr uint32_t kReglist = 1;
constexpr uint32_t kImage = 2;
constexpr uint64_t kAd = 0xE;

class GifParseTest : public RecordingFrontEndTest {
protected:
    // These tests need only registers and recorded calls, so the front end gets no VRAM or
    // privileged registers.
    GifParseTest() : RecordingFrontEndTest(Attached::No) {}

    void parse(const GifPacket& packet) { gs->parseGifPacket(packet.data(), packet.size()); }
};

TEST_F(GifParseTest, EmptyPackedTagCountsAndChangesNothing) {
    const uint64_t before = GSFrontEnd::gifTagCount();
    parse(GifPacket().tag(0, kPacked, 1, kAd));
    EXPECT_EQ(GSFrontEnd::gifTagCount(), before + 1);
    EXPECT_TRUE(backend->calls.empty());
    // An FBW of 10 is what the front end starts with, before any FRAME_1 write.
    EXPECT_EQ(gs->contextRegisters(0).fbw, 10u);
}

TEST_F(GifParseTest, NregZeroReadsSixteenDescriptorsPerLoop) {
    // Sixteen A+D descriptors: the sixteenth word sets FRAME_2; a following
    // tag would be misread if only fifteen words were taken.
    GifPacket packet;
    packet.tag(1, kPacked, 0, 0xEEEEEEEEEEEEEEEEull);
    for (int i = 0; i < 15; ++i) packet.ad(kGsRegPrim, 6);
    packet.ad(kGsRegFrame2, 0x33);
    // This tag sits at byte 272, after 16 bytes of tag and 16 words of 16 bytes.
    packet.tag(1, kPacked, 1, kAd).ad(kGsRegFrame1, 0x44);
    parse(packet);
    EXPECT_EQ(gs->contextRegisters(1).fbp, 0x33u);
    EXPECT_EQ(gs->contextRegisters(0).fbp, 0x44u);
}

TEST_F(GifParseTest, ReglistPadsAnOddWordCountToAQuadword) {
    // NLOOP 3, NREG 1: 24 bytes of data and 8 of padding before the next tag.
    GifPacket odd;
    // Each loop overwrites TEX0_1, so the last data word, 3, stays. Had the padding been taken as
    // data, TBP0 would hold the low 14 bits of 0xDEAD, which are 0x1EAD.
    odd.tag(3, kReglist, 1, kGsRegTex0_1).word(1).word(2).word(3).word(0xDEAD);
    odd.tag(1, kPacked, 1, kAd).ad(kGsRegFrame2, 0x55);
    parse(odd);
    EXPECT_EQ(gs->contextRegisters(0).tex0.tbp0, 3u);
    EXPECT_EQ(gs->contextRegisters(1).fbp, 0x55u);

    // NLOOP 2: 16 bytes and no padding.
    GifPacket even;
    even.tag(2, kReglist, 1, kGsRegTex0_1).word(7).word(8);
    even.tag(1, kPacked, 1, kAd).ad(kGsRegFrame2, 0x66);
    parse(even);
    EXPECT_EQ(gs->contextRegisters(0).tex0.tbp0, 8u);
    EXPECT_EQ(gs->contextRegisters(1).fbp, 0x66u);
}

TEST_F(GifParseTest, PreSetsOnlyTheTypeUnderPrmodecontZero) {
    GifPacket setup;
    // With PRMODECONT 0 the drawing attributes come from PRMODE, and PRIM gives only the primitive
    // type.
    setup.tag(2, kPacked, 1, kAd).ad(kGsRegPrmode, 0x10 /* TME */).ad(kGsRegPrmodecont, 0);
    parse(setup);
    // PRE applies the tag's PRIM field even though NLOOP is 0. Of 0x43 only type 3 gets through;
    // TME stays from PRMODE and ABE stays off.
    parse(GifPacket().tag(0, kPacked, 1, kAd, false, true, 0x3 | 0x40 /* triangle, ABE */));
    GSPrimAttributes prim = gs->sharedRegisters().inForce;
    EXPECT_EQ(prim.type, 3);
    EXPECT_EQ(prim.abe, 0);
    EXPECT_EQ(prim.tme, 1);

    parse(GifPacket().tag(1, kPacked, 1, kAd).ad(kGsRegPrmodecont, 1));
    // With PRMODECONT 1 the whole field counts: 0x46 gives type 6 with ABE, and TME goes off
    // because its bit is clear.
    parse(GifPacket().tag(0, kPacked, 1, kAd, false, true, 0x6 | 0x40));
    prim = gs->sharedRegisters().inForce;
    EXPECT_EQ(prim.type, 6);
    EXPECT_EQ(prim.abe, 1);
    EXPECT_EQ(prim.tme, 0);
}

TEST_F(GifParseTest, PackedQFollowsStAndResetsAtEachTag) {
    const uint64_t rgbaq = 0x1;
    const uint64_t st = 0x2;
    const uint64_t xyz2 = 0x5;
    GifPacket packet;
    // The order is RGBAQ, ST, RGBAQ, XYZ2. ST only holds its Q back; the second RGBAQ puts it in
    // force, in time for the vertex that XYZ2 draws.
    packet.tag(1, kPacked, 4, rgbaq | (st << 4) | (rgbaq << 8) | (xyz2 << 12))
        .words(0x10, 0x20)                           // RGBAQ before any ST: Q 1.0
        .words(floatWord(1.0f), floatWord(0.125f))   // ST with Q 0.125
        .words(0x11 | (uint64_t(0x22) << 32), 0x33 | (uint64_t(0x44) << 32))
        .words(0, 0);
    packet.tag(1, kPacked, 1, rgbaq).words(0, 0);  // a new tag: Q back to 1.0
    // PRIM 0 draws points, so a single XYZ2 is enough for a primitive.
    parse(GifPacket().tag(1, kPacked, 1, kAd).ad(kGsRegPrim, 0));
    parse(packet);
    ASSERT_EQ(backend->primitives.size(), 1u);
    const GSVertex& v = backend->primitives[0].vertices[0];
    EXPECT_EQ(v.q, 0.125f);
    EXPECT_EQ((std::vector<uint32_t>{v.r, v.g, v.b, v.a}), (std::vector<uint32_t>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(gs->sharedRegisters().q, 1.0f);

    // A zero or negative-zero Q in ST gives 1.0.
    parse(GifPacket().tag(1, kPacked, 2, st | (rgbaq << 4)).words(0, 0x80000000u).words(0, 0));
    EXPECT_EQ(gs->sharedRegisters().q, 1.0f);
}

TEST_F(GifParseTest, AdcQueuesWithoutDrawingAndPackedXyz2RoundsItsDepth) {
    parse(GifPacket().tag(1, kPacked, 1, kAd).ad(kGsRegPrim, 0));
    GifPacket packet;
    // Two loops with the same position: the one with ADC (bit 47 of the high word) draws nothing,
    // so one point remains. X 16 and Y 32 are 12.4 fixed point for 1.0 and 2.0.
    packet.tag(2, kPacked, 1, 0x5)
        .words(16 | (uint64_t(32) << 32), 0x1000001 | (uint64_t(1) << 47))  // ADC set
        .words(16 | (uint64_t(32) << 32), 0x1000001);
    parse(packet);
    ASSERT_EQ(backend->primitives.size(), 1u);
    const GSVertex& v = backend->primitives[0].vertices[0];
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    // 0x1000001 is 16777217, which needs 25 bits; a float keeps 24, so it rounds to 16777216.
    EXPECT_EQ(v.z, 16777216.0);  // 0x1000001 through a single-precision float

    // PACKED XYZF2: depth bits 4-27 and fog bits 36-43 of the high word.
    backend->forget();
    parse(GifPacket().tag(1, kPacked, 1, 0x4).words(0, (uint64_t(0xABCDEF) << 4) | (uint64_t(0x5A) << 36)));
    ASSERT_EQ(backend->primitives.size(), 1u);
    // 0xABCDEF fits in 24 bits and so comes through exactly.
    EXPECT_EQ(backend->primitives[0].vertices[0].z, double(0xABCDEF));
    EXPECT_EQ(backend->primitives[0].vertices[0].fog, 0x5A);
}

TEST_F(GifParseTest, EopDoesNotStopTheNextTag) {
    GifPacket packet;
    packet.tag(1, kPacked, 1, kAd, true).ad(kGsRegFrame1, 1);
    packet.tag(1, kPacked, 1, kAd, true).ad(kGsRegFrame2, 2);
    // Both tags carry EOP, yet parsing goes on to the end of the given size.
    parse(packet);
    EXPECT_EQ(gs->contextRegisters(1).fbp, 2u);
}

TEST_F(GifParseTest, ImageTagPassesOnlyTheBytesPresent) {
    GifPacket packet;
    // NLOOP 4 announces 64 bytes but only 24 follow. Little-endian storage makes byte i hold the
    // value i, so a shifted or reordered copy shows up.
    packet.tag(4, kImage, 0, 0).words(0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull).word(0x1716151413121110ull);
    const uint64_t images = GSFrontEnd::imageTagCount();
    parse(packet);
    EXPECT_EQ(GSFrontEnd::imageTagCount(), images + 1);
    ASSERT_EQ(backend->transferBytes.size(), 24u);
    for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(backend->transferBytes[i], i);
}

// Cutting a packet anywhere never reads past the cut, and what the cut
// packet does is what the whole packet does up to its last complete word.
TEST_F(GifParseTest, TruncatedPacketTakesEffectUpToTheLastWholeWord) {
    GifPacket packet;
    // Offsets in the packet: tag 0, PRIM 16, XYZ2 32 and 48, IMAGE tag 64, image data 80 to 111.
    packet.tag(3, kPacked, 1, kAd).ad(kGsRegPrim, 6).ad(kGsRegXyz2, xyz(1, 1)).ad(kGsRegXyz2, xyz(9, 9));
    packet.tag(2, kImage, 0, 0).words(0x1111, 0x2222).words(0x3333, 0x4444);
    parse(packet);
    const std::vector<std::string> whole = backend->names();
    ASSERT_EQ(whole, (std::vector<std::string>{"draw", "writeTransferData"}));

    for (uint32_t cut = 0; cut <= packet.size(); ++cut) {
        backend->forget();
        // State left by the previous cut must not help this one along; the forget after it drops
        // whatever the reset itself recorded.
        gs->resetRegisters();
        backend->forget();
        // A private copy of exactly `cut` bytes, so that a read past it is caught.
        std::vector<uint8_t> bytes(packet.bytes.begin(), packet.bytes.begin() + cut);
        gs->parseGifPacket(bytes.data(), cut);
        const std::vector<std::string> names = backend->names();
        // This must come before std::equal, which would otherwise read past the end of the shorter
        // list.
        ASSERT_LE(names.size(), whole.size()) << "cut " << cut;
        EXPECT_TRUE(std::equal(names.begin(), names.end(), whole.begin())) << "cut " << cut;
        // The sprite needs its second XYZ2 complete, and that word ends at byte 64.
        const bool drew = cut >= 64;
        EXPECT_EQ(backend->primitives.size(), drew ? 1u : 0u) << "cut " << cut;
        // Image data is passed on by the byte, not by whole words: a cut at 97 still delivers 17
        // bytes.
        const uint32_t imageBytes = cut > 80 ? cut - 80 : 0;
        EXPECT_EQ(backend->transferBytes.size(), imageBytes) << "cut " << cut;
    }
}

TEST_F(GifParseTest, TagsRunningPastTheEndStopCleanly) {
    // NLOOP asks for 32767 A+D words; two are present.
    GifPacket packet;
    // The last 8 bytes are half an A+D word and must have no effect.
    packet.tag(0x7FFF, kPacked, 1, kAd).ad(kGsRegFrame1, 5).ad(kGsRegFrame2, 6).word(0x99);
    std::vector<uint8_t> bytes = packet.bytes;
    gs->parseGifPacket(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(gs->contextRegisters(0).fbp, 5u);
    EXPECT_EQ(gs->contextRegisters(1).fbp, 6u);

    // REGLIST of TEX0_1 and TEX0_2 asking for 200 words; three and a half are present.
    GifPacket reglist;
    // Descriptors alternate, so the words go to TEX0_1, TEX0_2 and TEX0_1 again: 0x10 is replaced
    // by 0x30. The four 0xFF bytes added below are half a word and are not written.
    reglist.tag(100, kReglist, 2, 0x76).word(0x10).word(0x20).word(0x30);
    bytes = reglist.bytes;
    bytes.resize(bytes.size() + 4, 0xFF);
    backend->forget();
    gs->parseGifPacket(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(gs->contextRegisters(0).tex0.tbp0, 0x30u);
    EXPECT_EQ(gs->contextRegisters(1).tex0.tbp0, 0x20u);
    // One loadClut for each TEX0 write that took effect.
    EXPECT_EQ(backend->clutLoads.size(), 3u);
}

TEST_F(GifParseTest, NullAndShortPacketsAreIgnored) {
    const uint64_t before = GSFrontEnd::gifTagCount();
    gs->parseGifPacket(nullptr, 64);
    std::vector<uint8_t> shortPacket(15, 0);
    // One byte short of a tag, so there is nothing to count.
    gs->parseGifPacket(shortPacket.data(), 15);
    EXPECT_EQ(GSFrontEnd::gifTagCount(), before);
    EXPECT_TRUE(backend->calls.empty());
}

TEST_F(GifParseTest, NativeSetupPacketGoesToTheRendererInOneTransfer) {
    GifPacket packet;
    // Four transfer registers in one tag, then an IMAGE tag whose data end exactly with the
    // packet: this shape is recognised as a whole, and the unchanged tag count shows that no tag
    // was parsed singly.
    packet.tag(4, kPacked, 1, kAd)
        .ad(kGsRegBitbltbuf, uint64_t(0x1A0) << 32 | uint64_t(4) << 48)
        .ad(kGsRegTrxpos, uint64_t(3) << 32 | uint64_t(5) << 48)
        .ad(kGsRegTrxreg, 4 | uint64_t(2) << 32)
        .ad(kGsRegTrxdir, 0);
    packet.tag(2, kImage, 0, 0).words(1, 2).words(3, 4);
    const uint64_t before = GSFrontEnd::gifTagCount();
    parse(packet);
    EXPECT_EQ(GSFrontEnd::gifTagCount(), before);
    EXPECT_EQ(backend->names(), (std::vector<std::string>{"beginTransfer", "writeTransferData"}));
    ASSERT_EQ(backend->transfers.size(), 1u);
    const GSTransferSetup& setup = backend->transfers[0];
    EXPECT_EQ(setup.dbp, 0x1A0u);
    EXPECT_EQ(setup.dbw, 4);
    EXPECT_EQ(setup.dsax, 3);
    EXPECT_EQ(setup.dsay, 5);
    EXPECT_EQ(setup.rrw, 4);
    EXPECT_EQ(setup.rrh, 2);
    EXPECT_EQ(setup.xdir, 0u);
    EXPECT_EQ(backend->transferBytes.size(), 32u);

    // Sixteen bytes more than the IMAGE tag announces: parsed tag by tag instead.
    backend->forget();
    packet.bytes.resize(packet.bytes.size() + 16, 0);
    parse(packet);
    EXPECT_GT(GSFrontEnd::gifTagCount(), before);
    // The renderer sees the same calls by either route; only the tag count differs.
    EXPECT_EQ(backend->names(), (std::vector<std::string>{"beginTransfer", "writeTransferData"}));
}

TEST_F(GifParseTest, PackedPath2TakesOnlyWholePackedPackets) {
    GifPacket packet;
    packet.tag(1, kPacked, 1, kAd).ad(kGsRegFrame1, 0x12);
    packet.tag(1, kPacked, 1, kAd).ad(kGsRegFrame2, 0x34);
    const uint64_t before = GSFrontEnd::gifTagCount();
    EXPECT_TRUE(gs->parsePackedPath2(packet.data(), packet.size()));
    EXPECT_EQ(gs->contextRegisters(0).fbp, 0x12u);
    EXPECT_EQ(gs->contextRegisters(1).fbp, 0x34u);
    EXPECT_EQ(GSFrontEnd::gifTagCount(), before);

    // Clears the 0x12 of the accepted packet, so that the last check can tell whether a refused
    // one wrote FRAME_1.
    gs->resetRegisters();
    GifPacket withReglist = packet;
    withReglist.tag(1, kReglist, 2, 0x4C4D).word(1).word(2);
    // Cuts the last A+D word in half, while the trailing case adds 8 bytes, too few for another
    // tag.
    std::vector<uint8_t> truncated(packet.bytes.begin(), packet.bytes.end() - 8);
    std::vector<uint8_t> trailing = packet.bytes;
    trailing.resize(trailing.size() + 8, 0);
    EXPECT_FALSE(gs->parsePackedPath2(withReglist.data(), withReglist.size()));
    EXPECT_FALSE(gs->parsePackedPath2(truncated.data(), uint32_t(truncated.size())));
    EXPECT_FALSE(gs->parsePackedPath2(trailing.data(), uint32_t(trailing.size())));
    // All three begin with a valid FRAME_1 write, so a refusal has to be decided before the first
    // register is touched.
    EXPECT_EQ(gs->contextRegisters(0).fbp, 0u);  // nothing took effect
}

}  // namespace
