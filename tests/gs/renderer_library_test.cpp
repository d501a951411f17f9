/*
 * Checks how the hardware renderer is chosen, when a picture is shown wide, and how the bridge to
 * libvek-gs.so loads, opens, feeds and closes that library. The choice and the widescreen decision
 * are tested as plain functions and counters. The bridge runs against a fake library that records
 * the calls it gets, and the tests read that record by finding the copy already in memory.
 * Environment switches and small files in a temporary folder steer the bridge, so they have to be
 * in place before load() or ensureOpen().
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gs/renderer_choice.h"
#include "gs/renderer_library.h"
#include "gs/widescreen_decision.h"
#include "gs/vekgs_entries.h"
#include "runtime/guest_memory.h"
#include "tests/support/temp_dir.h"

namespace {

// The first number is the upscale and the second the renderer. A missing or too small upscale
// refuses the whole switch, while a missing or unknown renderer falls back to 1: "gpu 2 7" gives
// upscale 2 with renderer 1.
TEST(RendererChoice, GraphicsSwitchTable) {
    struct Case {
        const char* text;
        bool gpu;
        float upscale;
        int renderer;
    };
    for (const Case& c : {Case{"gpu 2", true, 2.0f, 1}, Case{"gpu 2 7", true, 2.0f, 1}, Case{"gpu 1.5 4", true, 1.5f, 4},
                          Case{"gpu 0.5 2", false, 0, 0}, Case{"gpu", false, 0, 0}, Case{"cpu 2", false, 0, 0},
                          Case{"", false, 0, 0}}) {
        const std::optional<GSRendererChoice> choice = rendererChoiceFromSwitch(c.text);
        ASSERT_EQ(choice.has_value(), c.gpu) << c.text;
        // A refused text has no fields to compare, and reading them through an empty optional
        // would be undefined.
        if (!choice) continue;
        EXPECT_EQ(choice->upscale, c.upscale) << c.text;
        EXPECT_EQ(choice->renderer, c.renderer) << c.text;
        EXPECT_TRUE(choice->pictureShown) << c.text;
    }
}

// The file holds upscale, renderer and whether the picture is shown, and just its first line
// counts here.
TEST(RendererChoice, GpuFileAndLauncherLines) {
    std::istringstream file("1.5 3 0\nignored");
    GSRendererChoice choice = rendererChoiceFromFile(file);
    EXPECT_EQ(choice.upscale, 1.5f);
    EXPECT_EQ(choice.renderer, 3);
    EXPECT_FALSE(choice.pictureShown);

    // Unlike the switch, the file's renderer number is taken as it is: 9 stays 9, where the switch
    // turns 7 into 1.
    std::istringstream unchecked("2 9 1");
    choice = rendererChoiceFromFile(unchecked);
    EXPECT_EQ(choice.renderer, 9);
    EXPECT_TRUE(choice.pictureShown);

    // Numbers missing from the file keep their defaults, here renderer 1.
    std::istringstream partial("3");
    choice = rendererChoiceFromFile(partial);
    EXPECT_EQ(choice.upscale, 3.0f);
    EXPECT_EQ(choice.renderer, 1);

    // The last reshade line wins, whichever value came before it. Other lines are passed over.
    std::istringstream launcher("[x]\nreshade=1\nother=1\nreshade=0\n");
    EXPECT_FALSE(injectorWantedByLauncher(launcher));
    std::istringstream launcherOn("reshade=0\nreshade=1");
    EXPECT_TRUE(injectorWantedByLauncher(launcherOn));
    std::istringstream none("nothing here");
    EXPECT_FALSE(injectorWantedByLauncher(none));
}

TEST(WidescreenDecision, WithoutAutoModeOnlyAFilmPictureHoldsFourThree) {
    GSWidescreenDecision decision;
    GSSceneCounters counters;
    EXPECT_EQ(decision.onFrameEnd(0, counters, false, false), 0);  // widescreen off
    EXPECT_EQ(decision.onFrameEnd(1, counters, true, false), 1);
    // The counters are running totals. This one is raised once and then left at 1, so the hold has
    // to be timed from the frame where the count changed, not from its being above zero.
    counters.filmPictures = 1;
    std::vector<int> results;
    for (uint64_t frame = 10; frame <= 25; ++frame) results.push_back(decision.onFrameEnd(frame, counters, true, false));
    // The picture at frame 10 holds 4:3 there and for the next 14 frames.
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

// Frames 100 to 107 each add a 3D scene, and the eighth in a row is the first to give 1.
TEST(WidescreenDecision, AutoModeNeedsEightThreeDFramesAndNoRecentFourThreeScene) {
    GSWidescreenDecision decision;
    GSSceneCounters counters;
    std::vector<int> results;
    for (uint64_t frame = 100; frame < 108; ++frame) {
        ++counters.scenes3d;
        results.push_back(decision.onFrameEnd(frame, counters, true, true));
    }
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(decision.gameCount(), 8u);

    // A 4:3 scene breaks the streak and holds 4:3 for 15 frames.
    ++counters.scenes43;
    EXPECT_EQ(decision.onFrameEnd(108, counters, true, true), 0);
    results.clear();
    for (uint64_t frame = 109; frame < 124; ++frame) {
        ++counters.scenes3d;
        results.push_back(decision.onFrameEnd(frame, counters, true, true));
    }
    // Two conditions have to be met here. The streak is back at eight by frame 116, but the 4:3
    // scene of frame 108 holds until 15 frames have passed, so frame 123 is the first wide one.
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));

    // Other scenes 15 frames after the last 3D scene reset the streak.
    for (uint64_t frame = 124; frame < 140; ++frame) {
        ++counters.otherScenes;
        decision.onFrameEnd(frame, counters, true, true);
    }
    // One new 3D scene starts the streak at one. The 4:3 scene is long past by frame 140, so a 0
    // here can come from the reset streak alone.
    ++counters.scenes3d;
    EXPECT_EQ(decision.onFrameEnd(140, counters, true, true), 0);
}

// The fake library, copied into a folder of the test's own, so that every
// test loads a fresh instance of it.
class RendererLibraryTest : public ::testing::Test {
protected:
    // The switches are cleared before a test so that the caller's environment cannot steer it, and
    // again afterwards because setenv lasts for the whole process and would reach the next test.
    void SetUp() override {
        for (const char* name : {"VEK_GRAPHICS", "VEK_GPU", "VEK_GPU_CPU_DRAW", "VEK_RESHADE"}) unsetenv(name);
    }
    void TearDown() override {
        for (const char* name : {"VEK_GRAPHICS", "VEK_GPU", "VEK_GPU_CPU_DRAW", "VEK_RESHADE"}) unsetenv(name);
    }

    // The variant is a subfolder of the built fakes: "complete" has the entries the bridge needs,
    // "partial" lacks one. Call it before the bridge loads, since the bridge looks for the library
    // in this folder.
    std::filesystem::path install(const char* variant) {
        const std::filesystem::path source = std::filesystem::path(VEK_FAKE_GS_DIR) / variant / "libvek-gs.so";
        const std::filesystem::path target = folder.path() / "libvek-gs.so";
        std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
        return target;
    }
    // The temporary stream closes at the end of the statement, so the line is on disk before a
    // library object reads it.
    void writeGpuFile(const std::string& line) { std::ofstream(folder.path() / "gpu") << line << "\n"; }

    // The calls the loaded copy recorded.
    std::vector<std::string> calls() {
        // RTLD_NOLOAD yields a handle just when the copy is already in memory, so looking at the
        // record can never load the library itself. An empty result therefore means either not
        // loaded or loaded and not called.
        void* handle = dlopen((folder.path() / "libvek-gs.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) return {};
        const auto count = reinterpret_cast<uint32_t (*)()>(dlsym(handle, "vekgs_test_call_count"));
        const auto call = reinterpret_cast<const char* (*)(uint32_t)>(dlsym(handle, "vekgs_test_call"));
        std::vector<std::string> result;
        for (uint32_t i = 0; i < count(); ++i) result.push_back(call(i));
        // Gives back the reference taken above. The texts were copied into strings first, so the
        // result does not depend on the library staying loaded.
        dlclose(handle);
        return result;
    }
    // Finds one of the fake's functions in the loaded copy. The bridge must have loaded it
    // already, as the handle is used without a check.
    template <typename Function>
    Function testEntry(const char* name) {
        void* handle = dlopen((folder.path() / "libvek-gs.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        Function function = reinterpret_cast<Function>(dlsym(handle, name));
        dlclose(handle);  // the library stays loaded by the bridge
        return function;
    }
    // Copies the last packet the fake received as 64-bit words. A 16-byte quadword takes two of
    // them, low half first, so word 2n starts quadword n.
    std::vector<uint64_t> lastGifWords() {
        uint32_t bytes = 0;
        const uint8_t* data = testEntry<const uint8_t* (*)(uint32_t*)>("vekgs_test_last_gif")(&bytes);
        std::vector<uint64_t> words(bytes / 8);
        std::memcpy(words.data(), data, words.size() * 8);
        return words;
    }
    // Reads eight bytes at a byte offset into the register block the library exposes, which is
    // where the bridge puts its display registers.
    uint64_t libraryRegister(uint32_t offset) {
        uint64_t value = 0;
        std::memcpy(&value, static_cast<uint8_t*>(testEntry<VekgsRegs>("vekgs_regs")()) + offset, 8);
        return value;
    }

    vektest::TempDir folder;
    // The tests pass its address to setGameWindow as a non-null window.
    int window = 0;
};

TEST_F(RendererLibraryTest, NothingIsLoadedWithoutAChoice) {
    install("complete");
    GSRendererLibrary library(folder.path());
    EXPECT_FALSE(library.load());
    EXPECT_FALSE(library.ensureOpen());
    EXPECT_TRUE(calls().empty());  // never opened

    // A switch that is present but refused is reported with its text, whereas no switch at all
    // leaves the choice to the files.
    setenv("VEK_GRAPHICS", "gpu 0.5 2", 1);
    GSRendererLibrary refused(folder.path());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(refused.load());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[gpu] graphics: the processor (VEK_GRAPHICS=gpu 0.5 2)\n");
}

// The injector asked for without the hardware renderer is still reported as
// not available; without the ask the software renderer's start says nothing.
TEST_F(RendererLibraryTest, ReshadeAloneIsReportedAsNotAvailable) {
    // Builds a new library object for each setting, so that no answer from an earlier load is
    // carried over.
    const auto printedByLoad = [&] {
        GSRendererLibrary library(folder.path());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(library.load());
        return testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(printedByLoad(), "");
    setenv("VEK_RESHADE", "1", 1);
    EXPECT_EQ(printedByLoad(), "[vek] reshade: on in the launcher, but not available on this platform\n");
    setenv("VEK_RESHADE", "0", 1);
    std::ofstream(folder.path() / "launcher.ini") << "reshade=1\n";
    EXPECT_EQ(printedByLoad(), "");  // the switch wins over the launcher
    unsetenv("VEK_RESHADE");
    EXPECT_EQ(printedByLoad(), "[vek] reshade: on in the launcher, but not available on this platform\n");
}

// One missing entry refuses the whole library, and the printed line names it. Later calls on the
// object must then do nothing.
TEST_F(RendererLibraryTest, LibraryWithoutARequiredEntryIsRefusedWithItsLine) {
    install("partial");
    setenv("VEK_GPU", "1", 1);
    GSRendererLibrary library(folder.path());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(library.load());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("[gpu] libvek-gs.so has no vekgs_vsync: not used\n"), std::string::npos) << printed;
    EXPECT_FALSE(library.ensureOpen());
    library.sendRegisterWrite(0x4C, 1);
    EXPECT_TRUE(calls().empty());
}

TEST_F(RendererLibraryTest, GpuFileWithoutPictureOpensWithoutParentAndMirrorsEverything) {
    install("complete");
    writeGpuFile("1.5 3 0");
    GSRendererLibrary library(folder.path());
    testing::internal::CaptureStderr();
    // ensureOpen() is called without load() and does the loading itself. The file's last number,
    // 0, means the picture is not shown, so there is no window to wait for and the library opens
    // with parent=0.
    ASSERT_TRUE(library.ensureOpen());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("[gpu] libvek-gs.so loaded, upscale 1.5 renderer 3\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("[vek] reshade: off\n"), std::string::npos) << printed;
    EXPECT_FALSE(library.usesGpuPicture());  // the processor's picture stays shown

    library.sendRegisterWrite(0x4C, 0x1234);
    // One register write becomes a packet of two quadwords: a tag with one loop, the end bit
    // 0x8000 and one register descriptor, 0xE for address and data, then the value followed by its
    // register number.
    EXPECT_EQ(lastGifWords(), (std::vector<uint64_t>{1 | 0x8000 | (uint64_t(1) << 60), 0xE, 0x1234, 0x4C}));

    const uint8_t image[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    library.sendImageTransfer(0xB0, 0xB1, 0xB2, 0xB3, image, sizeof(image));
    const std::vector<uint64_t> words = lastGifWords();
    // The 20 image bytes are padded to 32. That makes 1 + 4 + 1 + 2 = 8 quadwords, or 16 words,
    // which the fake records as "gif 8".
    ASSERT_EQ(words.size(), 16u);  // A+D tag, four pairs, IMAGE tag, two padded quadwords
    EXPECT_EQ(words[0], 4 | 0x8000 | (uint64_t(1) << 60));
    EXPECT_EQ((std::vector<uint64_t>(words.begin() + 2, words.begin() + 10)),
              (std::vector<uint64_t>{0xB0, 0x50, 0xB1, 0x51, 0xB2, 0x52, 0xB3, 0x53}));
    // The second tag announces two quadwords in IMAGE format, 2 at bit 58. It is word 10, so the
    // image itself starts at word 12.
    EXPECT_EQ(words[10], 2 | 0x8000 | (uint64_t(2) << 58));
    // Word 14 holds image bytes 17 to 24. Four exist, 0x11 to 0x14, lowest first, and the other
    // four are padding.
    EXPECT_EQ(words[14], 0x0000000014131211ull);  // the last image bytes, then zeros
    EXPECT_EQ(words[15], 0u);

    const uint8_t packet[32] = {};
    library.sendGifPacket(packet, 32);
    // A packet has to hold at least one 16-byte quadword, so 15 bytes leave no entry in the record
    // below.
    library.sendGifPacket(packet, 15);  // too short: not mirrored
    EXPECT_EQ(calls(), (std::vector<std::string>{"open parent=0 upscale=1.50 renderer=3", "gif 2", "gif 8", "gif 2"}));
}

TEST_F(RendererLibraryTest, ShownPictureWaitsForTheWindowAndStopsTheProcessorsDrawing) {
    install("complete");
    setenv("VEK_GRAPHICS", "gpu 2", 1);
    GSRendererLibrary library(folder.path());
    testing::internal::CaptureStderr();
    // A shown picture needs a window to be drawn in. This refusal is temporary, unlike a failed
    // open: the same call succeeds once the window is set.
    EXPECT_FALSE(library.ensureOpen());  // no game window yet
    library.sendRegisterWrite(0x4C, 1);
    library.setGameWindow(&window);
    EXPECT_TRUE(library.ensureOpen());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("[gpu] hardware GS open (2 packets before the window)\n"), std::string::npos) << printed;
    EXPECT_TRUE(library.usesGpuPicture());
    // The register write sent before the window existed is not repeated after opening, so the
    // record holds the open alone.
    EXPECT_EQ(calls(), (std::vector<std::string>{"open parent=1 upscale=2.00 renderer=1"}));

    uint64_t shown = 0;
    EXPECT_TRUE(library.framesShown(shown));
    EXPECT_EQ(shown, 42u);
    EXPECT_EQ(library.pace(16667), 16667001);

    // A grab with the id of the previous one brings nothing new.
    std::vector<uint8_t> buffer;
    int32_t width = 0, height = 0;
    testEntry<void (*)(uint64_t, int32_t, int32_t)>("vekgs_test_set_grab")(7, 320, 224);
    EXPECT_TRUE(library.grabFrame(buffer, width, height));
    // The buffer takes the fixed size kGrabBytes whatever the picture measures. Width and height
    // tell how large the grabbed picture is.
    EXPECT_EQ(buffer.size(), size_t(GSRendererLibrary::kGrabBytes));
    EXPECT_EQ((std::vector<int32_t>{width, height}), (std::vector<int32_t>{320, 224}));
    EXPECT_FALSE(library.grabFrame(buffer, width, height));

    library.close();
    EXPECT_FALSE(library.usesGpuPicture());
    // Closing is final for this object, even though the window and the switch are still there.
    EXPECT_FALSE(library.ensureOpen());  // never again
    library.close();
    // The record can still be read, so close() leaves the library in memory. The second close()
    // must not reach it, hence a single entry.
    const std::vector<std::string> after = calls();
    EXPECT_EQ(std::count(after.begin(), after.end(), "close 1"), 1);
}

// The hardware renderer opens as usual, but with this switch usesGpuPicture() stays false, so the
// processor goes on drawing as well.
TEST_F(RendererLibraryTest, BothRenderersDrawWithCpuDrawSwitch) {
    install("complete");
    setenv("VEK_GRAPHICS", "gpu 1", 1);
    setenv("VEK_GPU_CPU_DRAW", "", 1);
    GSRendererLibrary library(folder.path());
    library.setGameWindow(&window);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(library.ensureOpen());
    // Ends the capture begun above and drops its text, as the printed lines are not checked here.
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(library.usesGpuPicture());
}

TEST_F(RendererLibraryTest, FrameEndCopiesTheDisplayRegistersWithTheirFixUps) {
    install("complete");
    writeGpuFile("1 1 0");
    GSRendererLibrary library(folder.path());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(library.ensureOpen());
    GsPrivilegedRegisters privileged;
    privileged.store(kGsPmode, 0x0001);
    privileged.store(kGsDispfb1, 0xABC);
    privileged.store(kGsBgcolor, 0x112233);
    privileged.store(kGsCsr, 0x8);
    privileged.store(kGsImr, 0x7F00);
    library.onVsync(&privileged);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("[gpu] display: pmode 1 "), std::string::npos) << printed;
    // PMODE 1 is passed on with bits added: 0x0001 | 0x0020 | 0xFF00 = 0xFF21. The value 3 used
    // further down goes through unchanged.
    EXPECT_EQ(libraryRegister(0x000), 0xFF21u);
    EXPECT_EQ(libraryRegister(0x010), 0x740834504ull);  // SMODE1 default for 16,667 us
    // The test stores nothing for this register, so the library receives a default in place of
    // zero.
    EXPECT_EQ(libraryRegister(0x060), 0xC7800601A01801ull);
    EXPECT_EQ(libraryRegister(0x070), 0xABCu);
    EXPECT_EQ(libraryRegister(0x0E0), 0x112233u);
    EXPECT_EQ(libraryRegister(0x1000), 0x8u);
    EXPECT_EQ(libraryRegister(0x1010), 0x7F00u);

    privileged.store(kGsPmode, 0x0003);
    privileged.store(kGsSmode1, 0x55);
    library.onVsync(&privileged);
    EXPECT_EQ(libraryRegister(0x000), 0x3u);
    // A value set by the game replaces the default seen on the frame before, so defaults fill in
    // for registers still at zero.
    EXPECT_EQ(libraryRegister(0x010), 0x55u);
    library.onVsync(nullptr);  // nothing without a block
    // Three calls give two vsync entries, since the one without a block stops before the library.
    EXPECT_EQ(calls(), (std::vector<std::string>{"open parent=0 upscale=1.00 renderer=1", "vsync 1", "vsync 0"}));
}

TEST_F(RendererLibraryTest, SnapshotsFollowThePendingCount) {
    install("complete");
    writeGpuFile("1 1 0");
    GSRendererLibrary library(folder.path());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(library.ensureOpen());
    testing::internal::GetCapturedStderr();
    GsPrivilegedRegisters privileged;
    // Two snapshots are asked for and three frames follow. Each of the first two frames uses up
    // one request and writes a numbered file, gpu-1.png then gpu-2.png, and the third writes none.
    library.requestSnapshots(2);
    for (int i = 0; i < 3; ++i) library.onVsync(&privileged);
    const std::vector<std::string> recorded = calls();
    const std::string prefix = "snapshot " + (folder.path() / "gpu-").string();
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), prefix + "1.png"), 1);
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), prefix + "2.png"), 1);
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), prefix + "3.png"), 0);
}

// load() is called apart from ensureOpen() so that the fake is in memory, and can be told to fail,
// before the bridge tries to open it.
TEST_F(RendererLibraryTest, FailedOpenFallsBackForGood) {
    install("complete");
    writeGpuFile("1 1 0");
    GSRendererLibrary library(folder.path());
    ASSERT_TRUE(library.load());
    testEntry<void (*)(int)>("vekgs_test_reset")(0);  // the next open fails
    testing::internal::CaptureStderr();
    EXPECT_FALSE(library.ensureOpen());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[gpu] vekgs_open failed, back to the CPU drawing\n");
    EXPECT_FALSE(library.ensureOpen());
    // The failed open is itself recorded, so a size of 1 shows that the second ensureOpen()
    // answered from remembered state without calling the library.
    EXPECT_EQ(calls().size(), 1u);  // one open, never tried again
}

}  // namespace
