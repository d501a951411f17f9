/*
 * Checks the picture that captureDisplay builds from display register values and video memory.
 * Small packers build the registers, the fixture owns the memory and a backend attached to it, and
 * a test fills a snapshot, captures it and compares pixels, sizes and frame bases. The backend
 * sees later writes to the attached buffer without another call, so painting has to come before
 * the capture that should show it. An environment variable can redirect the capture, so the
 * fixture clears it around each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "renderer/cpu_backend.h"

namespace {

// The fields are FBP from bit 0, FBW from bit 9, PSM from bit 15, DBX from bit 32 and DBY from bit
// 43. Nothing is masked, so a value too wide for its field spills into the next: an fbp of 0x200
// would set the lowest FBW bit.
uint64_t dispfb(uint32_t fbp, uint32_t fbw, uint32_t psm, uint32_t dbx = 0, uint32_t dby = 0) {
    return uint64_t(fbp) | uint64_t(fbw) << 9 | uint64_t(psm) << 15 | uint64_t(dbx) << 32 | uint64_t(dby) << 43;
}
// DW and DH go in as the register holds them, one less than the size: display(639, 447) describes
// 640 x 448. The fields not set here stay 0.
uint64_t display(uint32_t dw, uint32_t dh, uint32_t magh = 0) {
    return uint64_t(magh) << 23 | uint64_t(dw) << 32 | uint64_t(dh) << 44;
}
// Bit 6, AMOD, is left at 0. ALP starts at bit 8 and counts as the blend factor only when mmod is
// set; otherwise circuit 1's own alpha supplies it.
uint64_t pmode(bool en1, bool en2, bool mmod, bool slbg, uint32_t alp) {
    return uint64_t(en1) | uint64_t(en2) << 1 | uint64_t(mmod) << 5 | uint64_t(slbg) << 7 | uint64_t(alp) << 8;
}

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// Rows lie a fixed kStrideBytes apart however narrow the picture is, so image.width must not be
// used to step between them. There is no bounds check: an empty image must not be passed.
Rgba pixelAt(const GSDisplayImage& image, uint32_t x, uint32_t y) {
    const uint8_t* p = image.pixels.data() + size_t(y) * GSDisplayImage::kStrideBytes + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

class GSDisplayCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A value inherited from the shell would move circuit 1 to another page and break the
        // expected pixels.
        unsetenv("VEK_FOTO_FBP");
        backend->attachVram(vram.data(), static_cast<uint32_t>(vram.size()));
    }
    void TearDown() override { unsetenv("VEK_FOTO_FBP"); }

    // A CT32 frame at page fbp, FBW 10, every pixel the same colour.
    void paint(uint32_t fbp, uint32_t colour, uint32_t width = 640, uint32_t height = 448) {
        // writeCT32 takes its base in blocks, 32 to a page, hence fbp * 32. A 640 x 448 frame
        // covers 10 x 14 pages of 64 x 32 pixels, so painting at 0x40 ends before page 0xCC and
        // leaves a frame at 0x100 alone.
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) GSPixelAccess::writeCT32(vram.data(), fbp * 32, 10, x, y, colour);
    }

    // A capture into a new image.
    GSDisplayImage capture(const GSDisplaySnapshot& snapshot) {
        GSDisplayImage image;
        backend->captureDisplay(snapshot, image);
        return image;
    }

    // The backend is given a raw pointer into this buffer. Members are destroyed in reverse order,
    // so declaring vram first keeps it alive until the backend is gone; resizing it would need a
    // new attachVram.
    std::vector<uint8_t> vram = std::vector<uint8_t>(kGSVramBytes, 0);
    std::unique_ptr<GSCpuBackend> backend = std::make_unique<GSCpuBackend>();
};

TEST_F(GSDisplayCaptureTest, CircuitsOffGiveNoPicture) {
    GSDisplaySnapshot snapshot;
    snapshot.dispfb1 = dispfb(0, 10, kPSMCT32);
    snapshot.display1 = display(2559, 447);
    EXPECT_TRUE(capture(snapshot).pixels.empty());  // PMODE 0
    // The reset drops the usable DISPFB1 and DISPLAY1 set above, so the next capture has the
    // enable bit and nothing else.
    snapshot = GSDisplaySnapshot{};
    snapshot.pmode = pmode(true, false, false, false, 0);
    EXPECT_TRUE(capture(snapshot).pixels.empty());  // EN1 but nothing set up
    snapshot.pmode = pmode(false, true, false, false, 0);
    EXPECT_TRUE(capture(snapshot).pixels.empty());  // EN2 without a circuit
    snapshot.pmode = pmode(true, false, false, false, 0);
    snapshot.dispfb1 = dispfb(0, 10, kPSMT8);
    EXPECT_TRUE(capture(snapshot).pixels.empty());  // a format the display cannot read
    backend->attachVram(nullptr, 0);
    snapshot.dispfb1 = dispfb(0, 10, kPSMCT32);
    EXPECT_TRUE(capture(snapshot).pixels.empty());
}

// DW and DH hold the size less one, both sides at least 64 pixels; a DW of
// 640 or more is a magnified display, shown 640 wide.
TEST_F(GSDisplayCaptureTest, PictureSizeFollowsTheDisplaySize) {
    // Painted 512 rows deep, as tall as the largest picture in the table.
    paint(0, 0x00FFFFFF, 640, 512);
    struct Case {
        uint32_t dw, dh, magh, width, height;
    };
    // The smallest size kept is 64, so 63 passes and 62 does not. One short side replaces both:
    // 300 x 62 gives 640 x 448, not 301 x 448. A height above 512 is cut to 512, and MAGH does not
    // alter the result.
    const Case cases[] = {{639, 447, 0, 640, 448}, {2559, 447, 3, 640, 448}, {1279, 447, 1, 640, 448},
                          {300, 200, 0, 301, 201}, {63, 63, 0, 64, 64},      {50, 300, 0, 640, 448},
                          {62, 300, 0, 640, 448},  {300, 62, 0, 640, 448},   {639, 600, 0, 640, 512},
                          {640, 100, 0, 640, 101}};
    for (const Case& c : cases) {
        GSDisplaySnapshot snapshot;
        snapshot.pmode = pmode(true, false, false, false, 0);
        snapshot.dispfb1 = dispfb(0, 10, kPSMCT32);
        snapshot.display1 = display(c.dw, c.dh, c.magh);
        const GSDisplayImage image = capture(snapshot);
        EXPECT_EQ(image.width, c.width) << c.dw << "x" << c.dh;
        EXPECT_EQ(image.height, c.height) << c.dw << "x" << c.dh;
        // The buffer has the full 640 x 512 size whatever the picture measures.
        EXPECT_EQ(image.pixels.size(), size_t(640) * 512 * 4);
    }
}

// The display every game sets up (DW 639, DH 447) shows the frame's last
// column and row, alone and merged over circuit 2.
TEST_F(GSDisplayCaptureTest, AFullDisplayShowsItsRightmostColumn) {
    paint(0, 0x00101010);
    for (uint32_t y = 0; y < 448; ++y) GSPixelAccess::writeCT32(vram.data(), 0, 10, 639, y, 0x00C08040);
    GSDisplaySnapshot snapshot;
    snapshot.dispfb1 = dispfb(0, 10, kPSMCT32);
    snapshot.display1 = display(639, 447);
    snapshot.dispfb2 = snapshot.dispfb1;
    snapshot.display2 = snapshot.display1;
    // Circuit 2 shows the same frame and ALP 255 takes circuit 1 in full, so the merge must give
    // the same pixels as circuit 1 alone.
    for (const bool both : {false, true}) {
        snapshot.pmode = pmode(true, both, true, false, 255);
        const GSDisplayImage image = capture(snapshot);
        ASSERT_EQ(image.width, 640u) << both;
        EXPECT_EQ(pixelAt(image, 639, 0), (Rgba{0x40, 0x80, 0xC0, 255})) << both;
        EXPECT_EQ(pixelAt(image, 639, 447), (Rgba{0x40, 0x80, 0xC0, 255})) << both;
        EXPECT_EQ(pixelAt(image, 638, 447), (Rgba{0x10, 0x10, 0x10, 255})) << both;
    }
}

TEST_F(GSDisplayCaptureTest, OneCircuitReadsItsFormatWithOpaqueAlpha) {
    GSDisplaySnapshot snapshot;
    snapshot.pmode = pmode(true, false, false, false, 0);
    snapshot.display1 = display(2559, 447);
    // CT32 from an origin inside the frame.
    GSPixelAccess::writeCT32(vram.data(), 5 * 32, 4, 17, 9, 0x10203040);
    // The origin is subtracted from frame positions: the pixel written at (17, 9) appears at (17 -
    // 7, 9 - 3) = (10, 6). Its stored alpha 0x10 is replaced by 255.
    snapshot.dispfb1 = dispfb(5, 4, kPSMCT32, 7, 3);
    GSDisplayImage image = capture(snapshot);
    EXPECT_EQ(pixelAt(image, 10, 6), (Rgba{0x40, 0x30, 0x20, 255}));
    EXPECT_EQ(image.displayFbp, 5u);
    EXPECT_EQ(image.shownFbp, 5u);
    // CT16: five bits widen with their top bits repeated.
    GSPixelAccess::writeCT16(vram.data(), 5 * 32, 4, 0, 0, 0x7FFF);
    // Red 1 widens to 1 << 3 | 1 >> 2 = 8, green 16 to 128 | 4 = 132 and blue 31 to 248 | 7 = 255.
    GSPixelAccess::writeCT16(vram.data(), 5 * 32, 4, 1, 0, 0x8000 | 1 | (16 << 5) | (31 << 10));
    snapshot.dispfb1 = dispfb(5, 4, kPSMCT16);
    image = capture(snapshot);
    EXPECT_EQ(pixelAt(image, 0, 0), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(image, 1, 0), (Rgba{8, 132, 255, 255}));
}

// The blend is below + factor x (circuit 1 - below) / 255. The factor is ALP with MMOD 1, or twice
// circuit 1's alpha capped at 255 with MMOD 0; what lies below is the background with SLBG 1 and
// circuit 2 with SLBG 0.
TEST_F(GSDisplayCaptureTest, TwoCircuitsMergeOverTheBackground) {
    // Circuit 1 at page 0x40 (colour 10/20/30, alpha per case), circuit 2 at 0x100.
    GSDisplaySnapshot snapshot;
    snapshot.dispfb1 = dispfb(0x40, 10, kPSMCT32);
    snapshot.display1 = display(2559, 447);
    snapshot.dispfb2 = dispfb(0x100, 10, kPSMCT32);
    snapshot.display2 = display(2559, 447);
    snapshot.bgcolor = 200 | 100 << 8 | 0 << 16;
    paint(0x100, 0x00604020);
    struct Case {
        bool mmod, slbg;
        uint32_t alp, alpha1;
        Rgba expected;
    };
    // The first case works out to 105, 60, 15: red is 200 - 24320 / 255 = 200 - 95, where rounding
    // down would give 104. In the last, alpha 0x20 becomes factor 64, and red is 32 - 1408 / 255 =
    // 32 - 5 = 27; the whole pixel is 27, 53, 80.
    const Case cases[] = {
        // SLBG 1, ALP 0x80: background + 128 x (circuit 1 - background) / 255, truncated toward zero.
        {true, true, 0x80, 0, {200 + 128 * (10 - 200) / 255, 100 + 128 * (20 - 100) / 255, 128 * 30 / 255, 255}},
        {false, true, 0, 0x80, {10, 20, 30, 255}},      // alpha 0x80 or more blends fully
        {false, false, 0, 0x00, {0x20, 0x40, 0x60, 255}},  // circuit 2 shows through alpha 0
        {false, false, 0, 0x20, {0x20 + 64 * (10 - 0x20) / 255, 0x40 + 64 * (20 - 0x40) / 255, 0x60 + 64 * (30 - 0x60) / 255, 255}},
    };
    for (const Case& c : cases) {
        // Repainted for each case because the alpha under test is stored in the pixels themselves.
        paint(0x40, c.alpha1 << 24 | 30 << 16 | 20 << 8 | 10);
        snapshot.pmode = pmode(true, true, c.mmod, c.slbg, c.alp);
        const GSDisplayImage image = capture(snapshot);
        ASSERT_EQ(image.width, 640u);
        EXPECT_EQ(pixelAt(image, 100, 100), c.expected) << "mmod " << c.mmod << " slbg " << c.slbg;
        EXPECT_EQ(image.displayFbp, 0x40u);
    }
    // A CT16 circuit 1 keeps its alpha bit for the merge: 0x8000 is black at 0x80.
    GSPixelAccess::writeCT16(vram.data(), 0x40 * 32, 10, 0, 0, 0x8000);
    // Full red with its alpha bit clear gets factor 0, so circuit 2's colour must appear and none
    // of the red.
    GSPixelAccess::writeCT16(vram.data(), 0x40 * 32, 10, 1, 0, 0x001F);
    snapshot.dispfb1 = dispfb(0x40, 10, kPSMCT16);
    snapshot.pmode = pmode(true, true, false, false, 0);
    const GSDisplayImage image = capture(snapshot);
    EXPECT_EQ(pixelAt(image, 0, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(image, 1, 0), (Rgba{0x20, 0x40, 0x60, 255}));
}

// Each frame row y holds the value y + 1, so the red byte of an output pixel tells which row it
// came from. Only the first four columns are painted, which is enough for reads at x = 0.
TEST_F(GSDisplayCaptureTest, InterlaceBobsOrDoublesTheField) {
    for (uint32_t y = 0; y < 448; ++y)
        for (uint32_t x = 0; x < 4; ++x) GSPixelAccess::writeCT32(vram.data(), 0x20 * 32, 10, x, y, y + 1);
    GSDisplaySnapshot snapshot;
    snapshot.dispfb1 = dispfb(0x20, 10, kPSMCT32);
    snapshot.display1 = display(2559, 447);
    snapshot.dispfb2 = dispfb(0x20, 10, kPSMCT32);
    snapshot.display2 = display(2559, 447);

    // Field mode with one circuit: 224 rows read, each shown twice.
    snapshot.pmode = pmode(true, false, false, false, 0);
    // Output row y shows frame row y / 2: rows 446 and 447 both come from row 223, whose value is
    // 224. The picture keeps its height of 448.
    snapshot.smode2 = 3;
    GSDisplayImage image = capture(snapshot);
    EXPECT_EQ(image.height, 448u);
    EXPECT_EQ(pixelAt(image, 0, 0).r, 1);
    EXPECT_EQ(pixelAt(image, 0, 1).r, 1);
    EXPECT_EQ(pixelAt(image, 0, 2).r, 2);
    EXPECT_EQ(pixelAt(image, 0, 447).r, 224);
    EXPECT_EQ(pixelAt(image, 0, 446).r, 224);

    // Frame mode with two circuits bobs on the vsync parity.
    snapshot.pmode = pmode(true, true, true, false, 0xFF);
    snapshot.smode2 = 1;
    // Each output pair shows one frame row, the even one at vsync 0 and the odd one at vsync 1.
    // Rows 446 and 447 thus show row 446 (447, red byte 191) or row 447 (448, red byte 192).
    for (const uint64_t vsync : {uint64_t(0), uint64_t(1)}) {
        snapshot.vsyncCount = vsync;
        image = capture(snapshot);
        EXPECT_EQ(pixelAt(image, 0, 0).r, uint8_t(1 + vsync));
        EXPECT_EQ(pixelAt(image, 0, 1).r, uint8_t(1 + vsync));
        EXPECT_EQ(pixelAt(image, 0, 446).r, uint8_t(447 + vsync));  // row values wrap at 256
        EXPECT_EQ(pixelAt(image, 0, 447).r, uint8_t(447 + vsync));
    }
}

// The fallback looks for colour in the snapshot's drawing frames. It changes shownFbp and the
// pixels, while displayFbp keeps reporting the page the circuit asked for.
TEST_F(GSDisplayCaptureTest, BlackFrameAtPageZeroFallsBackToADrawingFrame) {
    GSDisplaySnapshot snapshot;
    snapshot.pmode = pmode(true, false, false, false, 0);
    snapshot.dispfb1 = dispfb(0, 10, kPSMCT32);
    snapshot.display1 = display(2559, 447);
    snapshot.frame1 = {0, 10, kPSMCT32, 0};    // the circuit's own frame: skipped
    snapshot.frame2 = {0x100, 10, kPSMCT32, 0};
    // One coloured pixel in an otherwise black frame is enough for that frame to be chosen.
    GSPixelAccess::writeCT32(vram.data(), 0x100 * 32, 10, 3, 3, 0x00000080);
    GSDisplayImage image = capture(snapshot);
    EXPECT_EQ(pixelAt(image, 3, 3), (Rgba{0x80, 0, 0, 255}));
    EXPECT_EQ(image.displayFbp, 0u);
    EXPECT_EQ(image.shownFbp, 0x100u);
    // With no colour anywhere the black picture stays.
    GSPixelAccess::writeCT32(vram.data(), 0x100 * 32, 10, 3, 3, 0xFF000000);
    image = capture(snapshot);
    EXPECT_EQ(image.shownFbp, 0u);
    EXPECT_EQ(pixelAt(image, 3, 3), (Rgba{0, 0, 0, 255}));
}

TEST_F(GSDisplayCaptureTest, FrameBaseSwitchRedirectsCircuitOne) {
    paint(0x1A0, 0x00112233, 8, 8);
    GSDisplaySnapshot snapshot;
    snapshot.pmode = pmode(true, false, false, false, 0);
    snapshot.dispfb1 = dispfb(0x10, 10, kPSMCT32);
    snapshot.display1 = display(2559, 447);
    // The value is read as hexadecimal and replaces the FBP of DISPFB1. It is set after SetUp,
    // which would clear it, and TearDown removes it even if an expectation fails.
    setenv("VEK_FOTO_FBP", "1a0", 1);
    const GSDisplayImage image = capture(snapshot);
    EXPECT_EQ(image.displayFbp, 0x1A0u);
    EXPECT_EQ(pixelAt(image, 2, 2), (Rgba{0x33, 0x22, 0x11, 255}));
}

// The first image is checked only after the frame has been repainted and captured again, so it
// would turn green if it still depended on VRAM.
TEST_F(GSDisplayCaptureTest, CaptureReadsAPrivateCopyOfVram) {
    paint(0, 0x000000FF, 4, 4);
    GSDisplaySnapshot snapshot;
    snapshot.pmode = pmode(true, false, false, false, 0);
    snapshot.dispfb1 = dispfb(0, 10, kPSMCT32);
    snapshot.display1 = display(2559, 447);
    const GSDisplayImage first = capture(snapshot);
    paint(0, 0x0000FF00, 4, 4);
    const GSDisplayImage second = capture(snapshot);
    EXPECT_EQ(pixelAt(first, 0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(second, 0, 0), (Rgba{0, 255, 0, 255}));
}

// A capture into the image of an earlier one draws over its buffer: every
// byte equals a capture into a new image, and none outside the picture keeps
// an earlier picture's. VRAM is non-zero everywhere but in a black frame at
// page 0, so any stale byte shows.
TEST_F(GSDisplayCaptureTest, ACaptureIntoAnEarlierImageHoldsOnlyItsOwnPicture) {
    std::memset(vram.data(), 0xA5, vram.size());
    paint(0, 0xFF000000);
    // Each set-up names page 0x100 as drawing frame 2, so the black frame at page 0 has a coloured
    // frame to fall back to.
    const auto one = [](uint32_t fbp, uint32_t psm, uint32_t dw, uint32_t dh, uint32_t dby = 0) {
        GSDisplaySnapshot s;
        s.pmode = pmode(true, false, false, false, 0);
        s.dispfb1 = dispfb(fbp, 10, psm, 0, dby);
        s.display1 = display(dw, dh);
        s.frame2 = {0x100, 10, kPSMCT32, 0};
        return s;
    };
    // The circuits differ in shape: circuit 1 is the wider at 640 x 201, circuit 2 the taller at
    // 401 x 301. Neither covers the other.
    GSDisplaySnapshot merged = one(0x100, kPSMCT32, 1199, 200);
    merged.pmode = pmode(true, true, false, false, 0x40);
    merged.dispfb2 = dispfb(0x180, 10, kPSMCT32);
    merged.display2 = display(400, 300);
    merged.smode2 = 1;  // bob
    GSDisplaySnapshot doubled = one(0x100, kPSMCT32, 2559, 447);
    doubled.smode2 = 3;
    struct Case {
        const char* name;
        GSDisplaySnapshot snapshot;
    };
    // The order matters: the loop below picks its earlier pictures by index, 0 for a plain one, 3
    // for the fallback and 6 for the merge. The case past the end starts at page 0x1F0, 16 pages
    // before the end, and needs 10 pages for every 32 rows.
    const Case cases[] = {
        {"640 x 448", one(0x100, kPSMCT32, 2559, 447)},
        {"300 x 201", one(0x100, kPSMCT32, 300, 200)},
        {"CT16 300 x 201", one(0x100, kPSMCT16, 300, 200)},
        {"black at page 0, fallback", one(0, kPSMCT32, 2559, 447)},
        {"black at page 0, fallback, 300 x 201", one(0, kPSMCT32, 300, 200)},
        {"field doubled", doubled},
        {"two circuits, bob", merged},
        {"past the end of VRAM", one(0x1F0, kPSMCT32, 2559, 511, 300)},
        {"unreadable format", one(0x100, kPSMT8, 2559, 447)},
    };
    constexpr size_t kStride = GSDisplayImage::kStrideBytes;
    for (const Case& after : cases) {
        const GSDisplayImage expected = capture(after.snapshot);
        for (const Case* before : {&cases[0], &cases[3], &cases[6]}) {
            GSDisplayImage image;
            backend->captureDisplay(before->snapshot, image);
            ASSERT_FALSE(image.pixels.empty()) << before->name;
            backend->captureDisplay(after.snapshot, image);
            const std::string label = std::string(after.name) + " after " + before->name;
            EXPECT_TRUE(image.pixels == expected.pixels) << label;
            EXPECT_EQ(image.width, expected.width) << label;
            EXPECT_EQ(image.height, expected.height) << label;
            EXPECT_EQ(image.shownFbp, expected.shownFbp) << label;
            size_t staleBytes = 0;
            // A byte is outside the picture if its row is at or below the height or its column is
            // beyond width x 4. With DW 300 the picture is 301 wide, so bytes from 1204 to the end
            // of each row must be 0. An empty result leaves the count at 0.
            for (size_t i = 0; i < image.pixels.size(); ++i)
                if (i / kStride >= image.height || i % kStride >= image.width * 4) staleBytes += image.pixels[i] != 0;
            EXPECT_EQ(staleBytes, 0u) << label;
        }
    }
}

}  // namespace
