// sceeFontGenerateString and the two PrintfAt routines: the text's GS packet.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/stubs/efont_fixture.h"

namespace {

using ps2_stubs::efont::StateWord;
using vektest::EFontTest;
using vektest::Qword;
using vektest::toQwords;

constexpr uint32_t kPacket = 0x300000;
constexpr uint32_t kText = 0x310000;
// The guest stack pointer. Arguments beyond the eight register ones are placed upwards from here,
// and the print routines build their own frame below it.
constexpr uint32_t kSp = 0x1F0000;
constexpr uint32_t kReturn = 0x123458;
constexpr uint32_t kColour = 0x80402010;
constexpr size_t kFilledBytes = 512;

// Header of the text "ABC" at (100, 50) clipped to 100 x 40 pixels.
const std::vector<Qword> kHeader = {
    {0x1000000000000005, 0xE},  {0x005A003200C80064, 0x40}, {0x20000, 0x47},
    {0x44, 0x42},               {0x160, 0x14},              {0x156, 0x00},
    {0x1000000000000001, 0xE},  {0x2006000511401000, 0x06}, {0x1000000000000001, 0xE},
    {kColour, 0x01},
};
// REGLIST format with four registers per glyph, read from the low digit up: UV, XYZ2, UV, XYZ2.
// Two 64-bit registers share a quadword, so three glyphs take six quadwords.
const Qword kThreeGlyphTag = {0x4400000000000003, 0x5353};
// Sets the scissor to 640 x 512 again after the text, under a tag whose end-of-packet bit closes
// the whole packet.
const std::vector<Qword> kTrailer = {{0x1000000000008001, 0xE}, {0x01FF0000027F0000, 0x40}};
// Two doublewords of the buffer's filler. Found right behind the trailer, it proves that the
// routine wrote no further than the length it answered.
const Qword kUntouched = {0xEEEEEEEEEEEEEEEE, 0xEEEEEEEEEEEEEEEE};

// The glyph quadwords of "ABC" by alignment. The UV words' upper halves keep
// the buffer's filler.
const std::vector<Qword> kGlyphsLeft = {
    {0xEEEEEEEE00200010, 0x0000000173A07240}, {0xEEEEEEEE00A00090, 0x00000001744072C0},
    {0xEEEEEEEE00200100, 0x00000001739072E0}, {0xEEEEEEEE00A00180, 0x0000000174307360},
    {0xEEEEEEEE00200200, 0x0000000173A07368}, {0xEEEEEEEE00A00280, 0x00000001744073C8},
};
// The text is 408 units of 1/16 pixel wide and the clip 1600, leaving 1192 spare. Centring moves
// each glyph by half of that: 0x7240 + 596 = 0x7494.
const std::vector<Qword> kGlyphsCentre = {
    {0xEEEEEEEE00200010, 0x0000000173A07494}, {0xEEEEEEEE00A00090, 0x0000000174407514},
    {0xEEEEEEEE00200100, 0x0000000173907534}, {0xEEEEEEEE00A00180, 0x00000001743075B4},
    {0xEEEEEEEE00200200, 0x0000000173A075BC}, {0xEEEEEEEE00A00280, 0x000000017440761C},
};
// Moved by the whole 1192 units: 0x7240 + 0x4A8 = 0x76E8.
const std::vector<Qword> kGlyphsRight = {
    {0xEEEEEEEE00200010, 0x0000000173A076E8}, {0xEEEEEEEE00A00090, 0x0000000174407768},
    {0xEEEEEEEE00200100, 0x0000000173907788}, {0xEEEEEEEE00A00180, 0x0000000174307808},
    {0xEEEEEEEE00200200, 0x0000000173A07810}, {0xEEEEEEEE00A00280, 0x0000000174407870},
};
// The 1192 spare units are shared between the two gaps, 596 each. A stays at its left position, B
// moves by 596 and C by 1192, so B coincides with the centred list and C with the right-aligned
// one.
const std::vector<Qword> kGlyphsJustified = {
    {0xEEEEEEEE00200010, 0x0000000173A07240}, {0xEEEEEEEE00A00090, 0x00000001744072C0},
    {0xEEEEEEEE00200100, 0x0000000173907534}, {0xEEEEEEEE00A00180, 0x00000001743075B4},
    {0xEEEEEEEE00200200, 0x0000000173A07810}, {0xEEEEEEEE00A00280, 0x0000000174407870},
};

// The result is one quadword longer than the packet itself because of the filler at its end, so a
// test must read back one quadword more than v0 reports.
std::vector<Qword> packetOf(const std::vector<Qword>& header, Qword tag, const std::vector<Qword>& glyphs) {
    std::vector<Qword> packet = header;
    packet.push_back(tag);
    packet.insert(packet.end(), glyphs.begin(), glyphs.end());
    packet.insert(packet.end(), kTrailer.begin(), kTrailer.end());
    packet.push_back(kUntouched);
    return packet;
}

class EFontTextTest : public EFontTest {
protected:
    // The base set-up has to come first, as the font is loaded into the guest it prepares. The
    // buffer is filled last so that each test starts with recognisable untouched bytes.
    void SetUp() override {
        EFontTest::SetUp();
        initWithFont();
        ctx().gpr[kRegSp].u64[0] = kSp;
        ctx().gpr[kRegRa].u64[0] = kReturn;
        setScale(1.0f, 1.0f);
        fillPacket(kPacket);
    }

    void fillPacket(uint32_t address) {
        const std::string filler(kFilledBytes, '\xEE');
        put(address, filler.data(), filler.size());
    }

    // The default position and clip are those kHeader was written for. The text pointer and the
    // build flag go on the guest stack at offsets 0 and 24, the other eight arguments in
    // registers. Clearing pc first proves that the routine itself returned to ra.
    void generate(const std::string& text, char alignment, int32_t x = 100, int32_t y = 50, int32_t clipWidth = 100,
                  int32_t clipHeight = 40, uint32_t buildFlag = 1, uint32_t packet = kPacket) {
        putString(kText, text);
        guest.write32(kSp, kText);
        guest.write32(kSp + 24, buildFlag);
        ctx().pc = 0;
        call(ps2_stubs::sceeFontGenerateString, packet, x, y, clipWidth, clipHeight, kColour, alignment, 0);
        EXPECT_EQ(ctx().pc, kReturn);
    }

    std::vector<Qword> packet(size_t qwords, uint32_t address = kPacket) {
        return toQwords(host(address), qwords);
    }
};

TEST_F(EFontTextTest, GoldenPacketOfThreeGlyphsInEachAlignment) {
    const struct {
        char alignment;
        // An unknown alignment letter such as 'X' is laid out like 'L'.
        const std::vector<Qword>& glyphs;
    } cases[] = {{'L', kGlyphsLeft}, {'C', kGlyphsCentre}, {'R', kGlyphsRight}, {'J', kGlyphsJustified},
                 {'X', kGlyphsLeft}};
    for (const auto& c : cases) {
        // Without a refill, bytes of the previous alignment could pass for output of this one.
        fillPacket(kPacket);
        generate("ABC", c.alignment);
        // Ten header quadwords, one tag, six for the glyphs and two for the trailer.
        EXPECT_EQ(v0(), 19) << c.alignment;
        EXPECT_EQ(packet(20), packetOf(kHeader, kThreeGlyphTag, c.glyphs)) << c.alignment;
    }
}

TEST_F(EFontTextTest, TextOfSpacesBuildsAnEmptyGlyphList) {
    generate("   ", 'R');
    // Spaces move the pen but add no glyph, so the tag's count is 0 and the packet is 10 + 1 + 2
    // quadwords. Header and trailer are still written.
    EXPECT_EQ(v0(), 13);
    EXPECT_EQ(packet(14), packetOf(kHeader, {0x4400000000000000, 0x5353}, {}));
}

TEST_F(EFontTextTest, NothingIsBuiltWithoutBufferOrBuildFlag) {
    generate("ABC", 'L', 100, 50, 100, 40, 1, 0);
    EXPECT_EQ(v0(), 0);
    generate("ABC", 'L', 100, 50, 100, 40, 0);
    EXPECT_EQ(v0(), 0);
    EXPECT_EQ(get(kPacket, kFilledBytes), std::string(kFilledBytes, '\xEE'));
}

TEST_F(EFontTextTest, ModeShiftHalvesVerticalOffsetsButNotThePosition) {
    call(ps2_stubs::sceeFontSetMode, 1);
    generate("AB", 'L');
    const std::vector<Qword> glyphs = packet(15);
    // y base 0x7000 + 50 * 16 + (128 >> 1); glyph offsets 0, 160 and -16 halved.
    EXPECT_EQ(glyphs[11].high, 0x0000000173607240u);
    EXPECT_EQ(glyphs[12].high, 0x0000000173B072C0u);
    EXPECT_EQ(glyphs[13].high, 0x00000001735872E0u);
}

TEST_F(EFontTextTest, HighBytesAreGlyphsWithTheirOwnRecordsAndKerning) {
    // The byte 0xE9 has to index the tables as 233. Taken as a signed char it would be -23 and
    // reach in front of them.
    generate("A\xE9", 'L');
    EXPECT_EQ(v0(), 17);
    const std::vector<Qword> glyphs = packet(15);
    // Pen 160 after A, kerning +32.
    EXPECT_EQ(glyphs[13], (Qword{0xEEEEEEEE00400300, 0x0000000173A07300}));
    EXPECT_EQ(glyphs[14], (Qword{0xEEEEEEEE00C00380, 0x0000000173E07340}));
}

TEST_F(EFontTextTest, JustifyingOneCharacterChangesNothing) {
    generate("A", 'L');
    const std::vector<Qword> left = packet(14);
    // One character has no gap to widen, so the spare width must not be divided by the number of
    // gaps, which is zero.
    generate("A", 'J');
    EXPECT_EQ(packet(14), left);
    EXPECT_EQ(left[11], kGlyphsLeft[0]);
}

TEST_F(EFontTextTest, ScaledSizesTruncateTowardZero) {
    setScale(0.7f, 1.0f);
    generate("AB", 'L');
    // Pen trunc(160 * 0.7) = 112, kerning trunc(-16 * 0.7) = -11, offset trunc(16 * 0.7) = 11.
    EXPECT_EQ(packet(15)[13].high, 0x00000001739072B0u);
}

TEST_F(EFontTextTest, ScissorStaysInsideTheScreen) {
    generate("A", 'L', -20, 440, 100, 40);
    const std::vector<Qword> header = packet(12);
    // Left edge -20 becomes 0 and the right edge is -20 + 100 = 80. The bottom, 440 + 40 = 480, is
    // held at 447, the last line of the screen.
    EXPECT_EQ(header[1], (Qword{0x01BF01B800500000, 0x40}));
    // Clamping affects the scissor alone. The glyphs keep their negative position, so the part
    // left of the screen is cut off and not shifted into view.
    EXPECT_EQ(header[11].high & 0xFFFF, 0x6AC0u);  // x origin 0x6C00 - 20 * 16
}

TEST_F(EFontTextTest, PacketWrapsAtTheEndOfRdram) {
    fillPacket(0);
    // The buffer starts 128 bytes before the 32 MB end, so eight quadwords fit and the ninth must
    // go to address 0.
    generate("ABC", 'L', 100, 50, 100, 40, 1, 0x01FFFF80);
    EXPECT_EQ(v0(), 19);
    EXPECT_EQ(packet(8, 0x01FFFF80), std::vector<Qword>(kHeader.begin(), kHeader.begin() + 8));
    EXPECT_EQ(packet(3, 0), (std::vector<Qword>{kHeader[8], kHeader[9], kThreeGlyphTag}));
}

TEST_F(EFontTextTest, PrintfAtFormatsAndBuildsAgainstTheScreen) {
    call(ps2_stubs::sceeFontSetColour, kColour);
    putString(0x320000, "A%cC");
    guest.write32(kSp + 16, 'B');  // the variable arguments start there
    ctx().pc = 0;
    call(ps2_stubs::sceeFontPrintfAt, kPacket, 100, 50, 0x320000);

    EXPECT_EQ(v0(), 19);
    EXPECT_EQ(ctx().pc, kReturn);
    EXPECT_EQ(ctx().u32(kRegSp), kSp);
    // The formatted text lies in the routine's own frame with its terminating zero, 2272 bytes
    // below the caller's stack pointer.
    EXPECT_EQ(get(kSp - 2272, 4), std::string("ABC", 4));
    // The inner frame starts at sp - 2304 and has the layout that generate() sets up by hand: text
    // pointer at offset 0 and build flag at 24. Offsets 8 and 16 hold the addresses of two words
    // higher in the same frame.
    EXPECT_EQ(guest.read32(kSp - 2304), kSp - 2272);
    EXPECT_EQ(guest.read32(kSp - 2296), kSp - 224);
    EXPECT_EQ(guest.read32(kSp - 2288), kSp - 220);
    EXPECT_EQ(guest.read32(kSp - 2280), 1u);
    EXPECT_EQ(ctx().u32(kRegT2), static_cast<uint32_t>('L'));

    // The clip is the whole 640 x 448 screen.
    std::vector<Qword> header = kHeader;
    // The right edge 100 + 640 is held at 639 (0x27F) and the bottom edge 50 + 448 at 447 (0x1BF).
    header[1] = {0x01BF0032027F0064, 0x40};
    EXPECT_EQ(packet(20), packetOf(header, kThreeGlyphTag, kGlyphsLeft));
}

TEST_F(EFontTextTest, PrintfAt2TakesClipAlignmentAndFirstArgumentFromRegisters) {
    call(ps2_stubs::sceeFontSetColour, kColour);
    putString(0x320000, "A%cC");
    call(ps2_stubs::sceeFontPrintfAt2, kPacket, 100, 50, 100, 40, 0x152, 0x320000, 'B');

    EXPECT_EQ(v0(), 19);
    EXPECT_EQ(ctx().pc, kReturn);
    EXPECT_EQ(ctx().u32(kRegSp), kSp);
    // The first variable argument arrives in a register and is spilled just under the caller's
    // stack pointer, so that it adjoins any further arguments on the caller's stack.
    EXPECT_EQ(guest.read32(kSp - 8), static_cast<uint32_t>('B'));
    EXPECT_EQ(packet(20), packetOf(kHeader, kThreeGlyphTag, kGlyphsRight));  // 'R' = low byte of 0x152
}

}  // namespace
