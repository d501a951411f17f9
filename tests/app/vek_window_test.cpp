// The real window under a virtual X display (Xvfb): its title, size and
// visibility as the X server sees them (xwininfo), and the screenshots that
// VEK_FOTO writes. Skipped where Xvfb or xwininfo is missing.

#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/app/vek_probe.h"
#include "tests/app/demo_shots.h"
#include "tests/support/text_files.h"

namespace {

// Under the display: waits until vek runs, saves what xwininfo says of the
// window named Kestrava (until that report holds WAIT_WINDOW, when set: a
// window manager may apply the size a moment after the window appears), then
// waits for the line WAIT_FOR (when set), or for WAIT_DRAWN screenshots after
// the endless demo's drawing began (when set). The waits are bounded (30 s
// each) and independent of how fast this build runs.
const std::string kFunctions = std::string(vektest::kDrawnShotsFunction) +
    R"sh(window_found() { xwininfo -name Kestrava > window.txt 2>&1 && { [ -z "$WAIT_WINDOW" ] || grep -q "$WAIT_WINDOW" window.txt; }; }
)sh";
const char* const kSteps = R"sh(wait_until grep -q "Starting execution" vek-out.txt
wait_until window_found
[ -n "$WAIT_FOR" ] && wait_until grep -q "$WAIT_FOR" vek-out.txt
[ -n "$WAIT_DRAWN" ] && wait_until drawn_shots "$WAIT_DRAWN"
)sh";

struct WindowRun {
    std::string window;  // xwininfo's report
    std::string vekOut;
    std::string vekErr;
};

using vektest::readFile;

class RealWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vektest::programOnPath("Xvfb") || !vektest::programOnPath("xwininfo")) {
            GTEST_SKIP() << "Xvfb or xwininfo is not installed";
        }
    }

    WindowRun run(const std::map<std::string, std::string>& switches) {
        vektest::VekProbe probe;
        probe.display = true;
        probe.screen = "1920x1080x24";
        probe.functions = kFunctions;
        probe.steps = kSteps;
        probe.environment = switches;
        vektest::runVekProbe(dir, probe);
        WindowRun window;
        window.window = readFile(dir / "window.txt");
        window.vekOut = readFile(dir / "vek-out.txt");
        window.vekErr = readFile(dir / "vek-err.txt");
        return window;
    }

    vektest::TempDir dir;
};

// The endless demo draws a double-buffered 640 x 448 picture (its display's
// DW of 639 is 640 columns): mostly the clear colour, with the
// yellow 64 x 64 square and the other primitives over it. The second shot
// after the drawing began is looked at: the demo opens with a film, and on a
// loaded machine the first shot may come before the first frame.
TEST_F(RealWindow, OpensAt640By448TitledKestravaAndShootsTheDemoPicture) {
    const WindowRun window =
        run({{"VEK_FINESTRA", "1"}, {"VEK_FOTO", (dir / "shot").string()}, {"VEK_FOTO_OGNI", "1"},
             {"WAIT_DRAWN", "2"}});
    EXPECT_NE(window.window.find("\"Kestrava\""), std::string::npos) << window.window;
    EXPECT_NE(window.window.find("Width: 640\n"), std::string::npos) << window.window;
    EXPECT_NE(window.window.find("Height: 448\n"), std::string::npos) << window.window;
    EXPECT_NE(window.window.find("Map State: IsViewable"), std::string::npos) << window.window;

    const std::vector<std::string> shots = vektest::shotsAfterDrawing(window.vekOut);
    ASSERT_GE(shots.size(), 2u) << window.vekOut;
    // The last: an earlier one may have been taken before the first drawn
    // frame was shown, and reported after the drawing's first line.
    const std::filesystem::path shot = shots.back();
    EXPECT_NE(window.vekOut.find("[vek] foto " + shot.string() + " 640x448 fbp=0x"), std::string::npos)
        << window.vekOut;
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(shot.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr) << shot << window.vekErr;
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 448);
    size_t clear = 0, yellow = 0;
    for (int i = 0; i < width * height; ++i) {
        const stbi_uc* p = pixels + size_t(i) * 4;
        if (p[0] == 0x10 && p[1] == 0x20 && p[2] == 0x40) ++clear;
        if (p[0] == 0xF0 && p[1] == 0xE0 && p[2] == 0x00) ++yellow;
    }
    stbi_image_free(pixels);
    EXPECT_GT(clear, size_t(width) * height / 2);
    EXPECT_GE(yellow, 64u * 64u);  // the square, and texels of the same colour
}

TEST_F(RealWindow, StaysHiddenUnlessTheSwitchIsExactlyOne) {
    for (const char* value : {"11", "1 ", "0"}) {
        const WindowRun window = run({{"VEK_FINESTRA", value}, {"VEK_FULLSCREEN", "1"}});
        SCOPED_TRACE(std::string("VEK_FINESTRA=\"") + value + "\"");
        EXPECT_NE(window.window.find("Map State: IsUnMapped"), std::string::npos) << window.window;
    }
}

TEST_F(RealWindow, WidescreenWidensTheWindow) {
    const std::pair<const char*, const char*> cases[] = {
        {"1", "796"}, {"2", "1061"}, {"3", "1592"}, {"0", "640"}, {"4", "640"}};
    for (const auto& [value, width] : cases) {
        const WindowRun window = run({{"VEK_FINESTRA", "1"},
                                      {"VEK_WIDESCREEN", value},
                                      {"WAIT_WINDOW", std::string("Width: ") + width + "$"}});
        SCOPED_TRACE(std::string("VEK_WIDESCREEN=") + value);
        EXPECT_NE(window.window.find(std::string("Width: ") + width + "\n"), std::string::npos) << window.window;
        EXPECT_NE(window.window.find("Height: 448\n"), std::string::npos) << window.window;
    }
}

}  // namespace
