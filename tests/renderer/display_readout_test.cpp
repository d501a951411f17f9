#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "renderer/cpu_backend.h"
#include "renderer/display_readout.h"

// The fast read-out and merge against the per-pixel reference, byte for byte.

namespace {

constexpr uint32_t kDisplayFormats[] = {kPSMCT32, kPSMCT24, kPSMCT16, kPSMCT16S};

// Every pair of colour bytes under every blend factor, fixed and from
// circuit 1's alpha: 65,536 pixels a row, red and green each walk all
// (circuit 1, below) pairs, blue and the alpha below carry other values.
TEST(GSDisplayReadoutTest, BlendRowEqualsTheReferenceForEveryByteAndFactor) {
    constexpr uint32_t kWidth = 65536;
    std::vector<uint8_t> circuit1(kWidth * 4), below(kWidth * 4);
    for (uint32_t i = 0; i < kWidth; ++i) {
        circuit1[i * 4 + 0] = uint8_t(i);
        circuit1[i * 4 + 1] = uint8_t(i >> 8);
        circuit1[i * 4 + 2] = uint8_t(i * 7);
        below[i * 4 + 0] = uint8_t(i >> 8);
        below[i * 4 + 1] = uint8_t(i);
        below[i * 4 + 2] = uint8_t(i * 13 + 5);
        below[i * 4 + 3] = uint8_t(i * 3);
    }
    for (uint32_t factor = 0; factor < 256; ++factor)
        for (const bool fixedAlpha : {true, false}) {
            for (uint32_t i = 0; i < kWidth; ++i) circuit1[i * 4 + 3] = uint8_t(factor);
            std::vector<uint8_t> fast = below, reference = below;
            GSDisplayReadout::blendRow(fast.data(), circuit1.data(), kWidth, fixedAlpha, factor);
            GSDisplayReadout::blendRowReference(reference.data(), circuit1.data(), kWidth, fixedAlpha, factor);
            ASSERT_TRUE(fast == reference) << "factor " << factor << " fixed " << fixedAlpha;
        }
}

// Widths that end inside a group of four pixels write those pixels and none
// past them.
TEST(GSDisplayReadoutTest, BlendRowStopsAtItsWidth) {
    std::mt19937 random(7);
    for (uint32_t width = 0; width <= 9; ++width) {
        std::vector<uint8_t> circuit1(64), below(64);
        for (auto& b : circuit1) b = uint8_t(random());
        for (auto& b : below) b = uint8_t(random());
        std::vector<uint8_t> fast = below, reference = below;
        GSDisplayReadout::blendRow(fast.data(), circuit1.data(), width, false, 0);
        GSDisplayReadout::blendRowReference(reference.data(), circuit1.data(), width, false, 0);
        EXPECT_TRUE(fast == reference) << width;
        EXPECT_TRUE(std::equal(fast.begin() + width * 4, fast.end(), below.begin() + width * 4)) << width;
    }
}

// Reads of every display format from random origins, widths and bases
// (including frames that run past the end of VRAM and wrap) equal the
// per-pixel reads; a format the display cannot show writes nothing.
TEST(GSDisplayReadoutTest, ReadRowsEqualsTheReferenceForEveryFormat) {
    buildSwizzleTables();
    std::mt19937 random(38);
    std::vector<uint8_t> vram(kGSVramBytes);
    for (auto& b : vram) b = uint8_t(random());
    constexpr size_t kBytes = size_t(GSDisplayImage::kStrideBytes) * 64;
    for (int round = 0; round < 400; ++round) {
        const uint32_t psm = kDisplayFormats[round % 4];
        const uint32_t fbp = round % 5 == 0 ? 500 + random() % 12 : random() % 512;
        const uint32_t fbw = random() % 64, dbx = random() % 2048, dby = random() % 2048;
        const uint32_t width = 1 + random() % 640, height = 1 + random() % 64;
        const bool keepAlpha = random() & 1;
        std::vector<uint8_t> fast(kBytes, 0xEE), reference(kBytes, 0xEE);
        ASSERT_TRUE(GSDisplayReadout::readRows(vram.data(), fbp, fbw, psm, dbx, dby, width, height, keepAlpha,
                                               fast.data()));
        ASSERT_TRUE(GSDisplayReadout::readRowsReference(vram.data(), fbp, fbw, psm, dbx, dby, width, height,
                                                        keepAlpha, reference.data()));
        ASSERT_TRUE(fast == reference) << "psm " << psm << " fbp " << fbp << " fbw " << fbw << " at " << dbx << ","
                                       << dby << " " << width << " x " << height << " alpha " << keepAlpha;
    }
    std::vector<uint8_t> untouched(kBytes, 0xEE), pixels = untouched;
    for (const uint32_t psm : {uint32_t(kPSMT8), uint32_t(kPSMT4), uint32_t(kPSMZ32), uint32_t(kPSMZ16), 3u, 31u}) {
        EXPECT_FALSE(GSDisplayReadout::readRows(vram.data(), 0, 10, psm, 0, 0, 640, 64, true, pixels.data())) << psm;
        EXPECT_TRUE(pixels == untouched) << psm;
    }
}

uint64_t bitsAt(std::mt19937& random, uint32_t first, uint32_t count) {
    return (uint64_t(random()) & ((uint64_t(1) << count) - 1)) << first;
}

// A random display set-up: one or two circuits of any display format, base,
// width, origin, size and magnification, every PMODE field (EN1/EN2, MMOD,
// AMOD, SLBG, ALP), interlace/field/bob, the background and the drawing
// frames the black-picture fallback reads; now and then circuit 2 is
// circuit 1.
GSDisplaySnapshot randomSnapshot(std::mt19937& random) {
    const auto circuit = [&](uint64_t& dispfb, uint64_t& display) {
        const uint32_t psm = kDisplayFormats[random() % 4];
        uint32_t fbp = uint32_t(random() % 512);
        if (random() % 4 == 0) fbp = 0;  // a black frame (mostly): the fallback
        if (random() % 6 == 0) fbp = 480 + random() % 32;  // past the end of VRAM
        const uint32_t dbx = random() % 4 == 0 ? uint32_t(random() % 2048) : 0;
        const uint32_t dby = random() % 4 == 0 ? uint32_t(random() % 2048) : 0;
        dispfb = fbp | bitsAt(random, 9, 6) | uint64_t(psm) << 15 | uint64_t(dbx) << 32 | uint64_t(dby) << 43;
        // DX, DY, MAGH, MAGV at random; DW and DH from the whole range, the
        // common 640-wide set-up, or a small picture.
        uint32_t dw = uint32_t(random() % 4096), dh = uint32_t(random() % 2048);
        if (random() % 3 == 0) dw = 2559;
        if (random() % 3 == 0) dh = 447;
        if (random() % 4 == 0) dw = 64 + random() % 600, dh = 63 + random() % 60;
        display = bitsAt(random, 0, 12) | bitsAt(random, 12, 11) | bitsAt(random, 23, 4) | bitsAt(random, 27, 2) |
                  uint64_t(dw) << 32 | uint64_t(dh) << 44;
        if (random() % 8 == 0) display = bitsAt(random, 23, 4);  // no size: on by MAGH alone
    };
    GSDisplaySnapshot s;
    circuit(s.dispfb1, s.display1);
    circuit(s.dispfb2, s.display2);
    if (random() % 4 == 0) {
        // Both circuits on one frame, as a game sets them up.
        if (random() % 2)  // a size smaller than the whole picture
            s.display1 = uint64_t(64 + random() % 560) << 32 | uint64_t(63 + random() % 400) << 44;
        s.dispfb2 = s.dispfb1;
        s.display2 = s.display1;
        // Or the same frame from another origin, at another size, width or
        // format.
        const uint64_t by = 1 + random() % 8;
        switch (random() % 8) {
            case 0: s.dispfb2 ^= by << 32; break;   // DBX
            case 1: s.dispfb2 ^= by << 43; break;   // DBY
            case 2: s.display2 ^= by << 32; break;  // DW
            case 3: s.display2 ^= by << 44; break;  // DH
            case 4: s.dispfb2 ^= by << 9; break;    // FBW
            case 5:                                 // PSM
                s.dispfb2 = (s.dispfb2 & ~(uint64_t(31) << 15)) | uint64_t(kDisplayFormats[random() % 4]) << 15;
                break;
            default: break;
        }
    }
    s.pmode = bitsAt(random, 0, 16);
    if (random() % 2) s.pmode |= 3;  // two circuits more often than not
    s.smode2 = random() % 4;
    s.vsyncCount = random();
    s.bgcolor = random();
    for (GSDisplayFrame* frame : {&s.frame1, &s.frame2}) {
        const uint32_t pick = random() % 4;
        frame->fbp = pick == 0 ? 0 : pick == 1 ? 0x100 : uint32_t(random() % 512);
        frame->fbw = uint32_t(random() % 64);
        frame->psm = uint8_t(random() % 5 == 0 ? kPSMT8 : kDisplayFormats[random() % 4]);
    }
    return s;
}

// Circuit 2 on circuit 1's frame, as games set it up, and circuit 2 differing
// from it in one field at a time: the fast merge reads circuit 2 once only
// when it is circuit 1, under SLBG 0 and 1.
TEST(GSDisplayReadoutTest, MergeOfACircuitOverItselfOrAVariantEqualsTheReference) {
    unsetenv("VEK_FOTO_FBP");
    std::mt19937 random(2);
    std::vector<uint8_t> vram(kGSVramBytes);
    for (auto& b : vram) b = uint8_t(random());
    auto backend = std::make_unique<GSCpuBackend>();
    backend->attachVram(vram.data(), kGSVramBytes);
    const uint64_t dispfb = 0x40 | uint64_t(6) << 9 | uint64_t(kPSMCT32) << 15 | uint64_t(5) << 32 | uint64_t(3) << 43;
    const uint64_t display = uint64_t(300) << 32 | uint64_t(200) << 44;
    struct Case {
        const char* name;
        uint64_t dispfb2, display2;
    };
    const Case cases[] = {
        {"the same circuit", dispfb, display},
        {"FBP", dispfb ^ 0x10, display},
        {"FBW", dispfb ^ uint64_t(1) << 9, display},
        {"PSM", dispfb | uint64_t(kPSMCT16) << 15, display},
        {"DBX", dispfb ^ uint64_t(2) << 32, display},
        {"DBY", dispfb ^ uint64_t(2) << 43, display},
        {"DW", dispfb, display + (uint64_t(100) << 32)},
        {"DH", dispfb, display + (uint64_t(100) << 44)},
    };
    GSDisplayImage kept;
    for (const Case& c : cases)
        for (const uint64_t slbg : {uint64_t(0), uint64_t(1) << 7}) {
            GSDisplaySnapshot s;
            s.pmode = 3 | slbg | uint64_t(0x40) << 8;
            s.dispfb1 = dispfb;
            s.display1 = display;
            s.dispfb2 = c.dispfb2;
            s.display2 = c.display2;
            s.bgcolor = 0x123456;
            GSDisplayImage reference;
            GSCpuBackend::mergeCircuitsReference(*backend, s, reference);
            GSCpuBackend::mergeCircuits(*backend, s, kept);
            ASSERT_FALSE(reference.pixels.empty()) << c.name;
            EXPECT_TRUE(kept.pixels == reference.pixels) << c.name << ", SLBG " << (slbg != 0);
            EXPECT_EQ(kept.width, reference.width) << c.name;
            EXPECT_EQ(kept.height, reference.height) << c.name;
        }
}

// The whole PCRTC step, fast against reference, over random set-ups on VRAM
// that is random but for black frames at page 0 and page 0x100 (so the
// fallback finds colour or black). Each fast capture goes into the image of
// the capture before, as the front end makes them.
TEST(GSDisplayReadoutTest, MergeEqualsTheReferenceOverRandomDisplaySetups) {
    unsetenv("VEK_FOTO_FBP");
    std::mt19937 random(0x5EED);
    std::vector<uint8_t> vram(kGSVramBytes);
    for (auto& b : vram) b = uint8_t(random());
    std::memset(vram.data(), 0, 0xA0 * kGSPageBytes);
    std::memset(vram.data() + 0x100 * kGSPageBytes, 0, 0xA0 * kGSPageBytes);
    auto backend = std::make_unique<GSCpuBackend>();
    backend->attachVram(vram.data(), kGSVramBytes);
    GSDisplayImage kept;
    int merged = 0, fellBack = 0;
    for (int round = 0; round < 300; ++round) {
        const GSDisplaySnapshot s = randomSnapshot(random);
        GSDisplayImage reference;
        GSCpuBackend::mergeCircuitsReference(*backend, s, reference);
        GSCpuBackend::mergeCircuits(*backend, s, kept);
        const std::string label = "round " + std::to_string(round);
        ASSERT_TRUE(kept.pixels == reference.pixels) << label;
        ASSERT_EQ(kept.width, reference.width) << label;
        ASSERT_EQ(kept.height, reference.height) << label;
        ASSERT_EQ(kept.displayFbp, reference.displayFbp) << label;
        ASSERT_EQ(kept.shownFbp, reference.shownFbp) << label;
        ASSERT_EQ(kept.flag, reference.flag) << label;
        merged += (s.pmode & 3) == 3 && !reference.pixels.empty();
        fellBack += reference.shownFbp != reference.displayFbp;
    }
    // The set-ups reach the paths they are there for.
    EXPECT_GT(merged, 50);
    EXPECT_GT(fellBack, 5);
}

}  // namespace
