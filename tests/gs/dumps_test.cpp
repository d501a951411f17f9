/*
 * Checks three text diagnostics of the GS renderer: the primitive dump, the draw-state log and the
 * per-class timing report. The primitive dump is driven through static calls and the VEK_FOTO
 * variable, so its state outlives a test and the fixture has to wind it down. A request only takes
 * effect at the next GSPrimitiveDump::onFrameEnd, and kFrames further frame ends close the file.
 * The log and the timing write to a temporary stream that the tests rewind and read back as text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "renderer/bande.h"
#include "renderer/class_timing.h"
#include "renderer/draw_state_log.h"
#include "gs/front_end.h"
#include "renderer/primitive_dump.h"
#include "tests/gs/front_end_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

using vektest::readFile;

// Counts the lines that begin with the given text. rfind with position 0 can only match at the
// first character, so "P t0 " does not count a line starting "AP t0 ".
size_t countLines(const std::string& text, const std::string& start) {
    size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) count += line.rfind(start, 0) == 0 ? 1 : 0;
    return count;
}

class PrimitiveDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefix = (folder / "dump").string();
        setenv("VEK_FOTO", prefix.c_str(), 1);
    }
    void TearDown() override {
        // Ends a dump that a test left open, for example after a failed ASSERT, so that the next
        // test starts with the dump off.
        for (int i = 0; i < GSPrimitiveDump::kFrames; ++i) GSPrimitiveDump::onFrameEnd();
        unsetenv("VEK_FOTO");
    }

    vektest::TempDir folder;
    std::string prefix;
};

// The request is made, but six frame ends of a front end without the banded renderer leave it
// pending: the message is printed, the dump stays off and the folder stays empty.
TEST_F(PrimitiveDumpTest, RequestWithTheSynchronousRendererOpensNoFile) {
    testing::internal::CaptureStdout();
    GSBande::requestFrameDump();
    GSFrontEnd gs(std::make_unique<RecordingBackend>());
    for (int i = 0; i < 6; ++i) gs.onFrameEnd();  // only the banded renderer's frame end serves it
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[vek] F3: saving the drawing of the next 4 frames\n");
    EXPECT_FALSE(GSPrimitiveDump::isOn());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    // Left pending, the request would open a file at the next test's first frame end. Serving it
    // here opens the dump inside this test's folder, and the frame ends in TearDown close it.
    testing::internal::CaptureStdout();
    GSPrimitiveDump::onFrameEnd();  // the pending request, served now
    testing::internal::GetCapturedStdout();
}

TEST_F(PrimitiveDumpTest, FourFramesOfLinesEachEndedByAVLine) {
    testing::internal::CaptureStdout();
    GSPrimitiveDump::request();
    GSPrimitiveDump::onFrameEnd();
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(GSPrimitiveDump::isOn()) << printed;
    // The printed message is the source of the full file name: it runs from the prefix to the end
    // of the line, and the newline is cut off where the file is read.
    const std::string name = printed.substr(printed.find(prefix));
    EXPECT_NE(printed.find("[vek] F3: every primitive of the next 4 frames goes in " + prefix + "_gs"), std::string::npos);

    // The front end writes an 'A' line for a primitive completed by XYZ3.
    auto owned = std::make_unique<RecordingBackend>();
    RecordingBackend* backend = owned.get();
    GSFrontEnd gs(std::move(owned));
    // PRIM 6 is a sprite, which needs two vertices. XYZ2 gives the first and XYZ3 completes it
    // without drawing, so the backend receives nothing and the dump gets an "AP t6" line.
    gs.writeRegisterLocked(kGsRegPrim, 6);
    gs.writeRegisterLocked(kGsRegXyz2, xyz(1, 2, 3));
    gs.writeRegisterLocked(kGsRegXyz3, xyz(4, 5, 6));
    EXPECT_TRUE(backend->primitives.empty());
    GSPrimitive drawn;
    drawn.vertexCount = 1;
    GSPrimitiveDump::writeLinePlain(drawn);

    // Each of these frame ends adds one V line, and the last one closes the file, so it is
    // complete before it is read.
    for (int frame = 0; frame < GSPrimitiveDump::kFrames; ++frame) GSPrimitiveDump::onFrameEnd();
    EXPECT_FALSE(GSPrimitiveDump::isOn());
    const std::string dump = readFile(name.substr(0, name.find('\n')));
    EXPECT_EQ(countLines(dump, "V"), 4u) << dump;
    EXPECT_EQ(countLines(dump, "AP t6 "), 1u) << dump;
    EXPECT_EQ(countLines(dump, "P t0 "), 1u) << dump;
    EXPECT_NE(dump.find(" | 1.00 2.00 3 0 0 1 0 0 128 128 128 128 | 4.00 5.00 6 0 0 1 0 0 128 128 128 128\n"),
              std::string::npos)
        << dump;
}

// The folder "missing" is never created, so the open fails. The request must then report the
// failure and leave the dump off.
TEST_F(PrimitiveDumpTest, UnwritableFileIsReported) {
    setenv("VEK_FOTO", (folder / "missing" / "dump").c_str(), 1);
    testing::internal::CaptureStdout();
    GSPrimitiveDump::request();
    GSPrimitiveDump::onFrameEnd();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("[vek] F3: could not write "), std::string::npos) << printed;
    EXPECT_FALSE(GSPrimitiveDump::isOn());
}

// Pins the whole line, including the number bases: fbp, tbp, alpha and texa print in hexadecimal,
// while fbw, the scissor and the texture size print in decimal. With no vertices, no " | " group
// follows the state.
TEST(PrimitiveDumpLine, NamesEveryStateField) {
    GSPrimitive p;
    p.prim.type = 4;
    p.prim.tme = 1;
    p.context.fbp = 0x1A;
    p.context.fbw = 10;
    p.context.tex0.tbp0 = 0x2000;
    p.context.alpha = 0x8000000064ull;
    p.context.scax1 = 639;
    // The offset is fixed point with four fraction bits: 0x8000 is 32768, and 32768 / 16 prints as
    // 2048.
    p.context.ofx = 0x8000;
    p.textureWidth = 256;
    p.textureHeight = 128;
    p.texa.ta1 = 0x80;
    p.fogR = 0xAB;
    p.vertexCount = 0;
    EXPECT_EQ(GSPrimitiveDump::formatLine(p),
              "P t4 tme=1 abe=0 fst=0 iip=0 fge=0 fbp=1a fbw=10 fpsm=0 msk=0 zbp=0 zm=0 test=0 tbp=2000 tbw=0 tpsm=0 "
              "tw=256 th=128 tfx=0 tcc=0 alpha=8000000064 clamp=0 sc=0,639,0,0 of=2048,0 texa=0,0,80 fba=0 pabe=0 "
              "dthe=0 colclamp=0 tex1=0 fog=ab0000\n");
}

class DrawStateLogTest : public ::testing::Test {
protected:
    // The log's target is vsync 3, so a test must call onVsync three times before a draw is
    // logged.
    DrawStateLogTest() : out(std::tmpfile()), log(3, out) {}
    ~DrawStateLogTest() override { std::fclose(out); }

    std::string printed() {
        // A stream that was just written must be flushed or repositioned before it is read.
        std::fflush(out);
        std::rewind(out);
        std::string text;
        char buffer[512];
        while (std::fgets(buffer, sizeof(buffer), out) != nullptr) text += buffer;
        return text;
    }
    static GSPrimitive sprite(float x0, float x1) {
        GSPrimitive p;
        p.prim.type = 6;
        p.vertexCount = 2;
        p.vertices[0].x = x0;
        p.vertices[1].x = x1;
        return p;
    }

    // Must stay declared before log: members are initialised in declaration order, and log
    // receives this stream in its constructor.
    std::FILE* out;
    GSDrawStateLog log;
};

TEST_F(DrawStateLogTest, LogsTheFrameAfterTheTargetVsyncOnce) {
    log.onVsync();
    log.onVsync();
    log.logDrawState(sprite(0, 1), 'B');  // before the target: not logged
    log.onVsync();
    EXPECT_TRUE(log.isOn());
    log.logDrawState(sprite(0, 10), 'B');
    // Same state and same letter as the draw before, so both join one run with n=2. Its box is the
    // union of the two: x from 0 to 10 and from 5 to 20 gives 0 to 20.
    log.logDrawState(sprite(5, 20), 'B');
    log.onVsync();
    // Later vsyncs must not start a second log, hence the single INIZIO and FINE below.
    for (int i = 0; i < 5; ++i) log.onVsync();
    const std::string text = printed();
    EXPECT_EQ(countLines(text, "[gsd] INIZIO vb=3"), 1u) << text;
    EXPECT_EQ(countLines(text, "[gsd] FINE"), 1u) << text;
    EXPECT_EQ(countLines(text, "[gsd] t6 "), 1u) << text;
    EXPECT_NE(text.find(" n=2 via=B xy=0,0-20,0 uv=0.0,0.0-0.0,0.0\n"), std::string::npos) << text;
    EXPECT_LT(text.find("n=2"), text.find("[gsd] FINE"));
}

// All three draws have the same state, yet each prints as its own run of one: the CLUT load
// separates the first two, and the change from B to S separates the last.
TEST_F(DrawStateLogTest, AClutLoadSplitsARunAndALetterStartsANewOne) {
    for (int i = 0; i < 3; ++i) log.onVsync();
    log.logDrawState(sprite(0, 1), 'B');
    log.logClut(0x3000, 1);
    log.logDrawState(sprite(0, 1), 'B');
    log.logDrawState(sprite(0, 1), 'S');
    log.onVsync();
    const std::string text = printed();
    EXPECT_EQ(countLines(text, "[gsd] t6 "), 3u) << text;
    EXPECT_EQ(countLines(text, "[gsd] -- clut 3000 1"), 1u) << text;
    EXPECT_NE(text.find("n=1 via=S"), std::string::npos) << text;
    EXPECT_EQ(text.find("n=2"), std::string::npos) << text;
}

}  // namespace

namespace {

TEST(ClassTiming, KeyPacksTheClassFields) {
    GSPrimitive p;
    p.prim.type = 5;
    p.prim.tme = 1;
    p.linearFilter = 1;
    p.context.test = uint64_t(2) << 17;  // ZTST 2
    p.context.tex0.psm = 0x13;
    p.context.framePsm = 0x02;
    p.context.zmsk = 1;
    // The type starts at bit 0, ZTST at bit 7, the texture format at bit 9 and the frame format at
    // bit 15. The fields here add up to 0x21276D.
    EXPECT_EQ(GSClassTiming::classKey(p, true),
              5u | (1u << 3) | (1u << 5) | (1u << 6) | (2u << 7) | (0x13u << 9) | (0x02u << 15) | (1u << 21));
    // One band is bucket 0, three are bucket 1, four are bucket 2, fifteen are bucket 3 and
    // sixteen are bucket 4. Zero has bucket 5 to itself.
    EXPECT_EQ((std::vector<uint32_t>{GSClassTiming::bucketOf(0), GSClassTiming::bucketOf(1), GSClassTiming::bucketOf(3),
                                     GSClassTiming::bucketOf(4), GSClassTiming::bucketOf(15), GSClassTiming::bucketOf(16)}),
              (std::vector<uint32_t>{5, 0, 1, 2, 3, 4}));
}

TEST(ClassTiming, ReportsEvery256thVsyncCostliestFirstAndStartsAgain) {
    std::FILE* out = std::tmpfile();
    GSClassTiming timing(out);
    // The workers' figures are merged by class before sorting. Alone, 3 million cycles would rank
    // below the triangles' 4 million; together the sprites have 6 of 10 million, so 60%, and
    // 6,000,000 cycles over 2000 pixels gives 3000 per pixel.
    timing.addCall(0, 0x6, 1000, 3'000'000);  // sprites
    timing.addCall(3, 0x6, 1000, 3'000'000);  // the same class on another worker
    timing.addCall(1, 0x3, 4000, 4'000'000);  // triangles
    timing.addSegment(1, 512, 256, 256);
    timing.addSegment(20, 0, 0, 0);
    for (int i = 0; i < 255; ++i) timing.onVsyncCommand();
    std::fflush(out);
    EXPECT_EQ(std::ftell(out), 0L);  // nothing before the 256th
    timing.onVsyncCommand();
    for (int i = 0; i < 256; ++i) timing.onVsyncCommand();  // an empty period

    std::rewind(out);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), out) != nullptr) text += buffer;
    std::fclose(out);
    // Searching from offset 10 skips the header at the start and finds that of the second report,
    // which splits the text in two.
    const std::string first = text.substr(0, text.find("[cla] totale", 10));
    EXPECT_EQ(first.rfind("[cla] totale Gcicli 0.01 pixel(M) 0.0 (per 256 vblank)\n", 0), 0u) << text;
    EXPECT_LT(first.find("60.0% t6 "), first.find("40.0% t3 ")) << text;
    EXPECT_NE(first.find("prim(k)=0 pix(M)=0.00 cicli/pix=3000\n"), std::string::npos) << text;
    EXPECT_NE(first.find("[seg] bande 1: segmenti/vb 0.0 ms/vb 0.00 prim/vb 1 chiusura ms/vb 0.00\n"), std::string::npos)
        << text;
    EXPECT_NE(first.find("[seg] bande 16+: segmenti/vb 0.0 "), std::string::npos) << text;
    const std::string second = text.substr(first.size());
    EXPECT_EQ(second.rfind("[cla] totale Gcicli 0.00 pixel(M) 0.0", 0), 0u) << text;
    // The second period had no calls, so a class line here would mean that the counters were not
    // reset after the first report.
    EXPECT_EQ(second.find("% t"), std::string::npos) << text;
}

}  // namespace
