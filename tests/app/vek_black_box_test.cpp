// The black box in the real program: the endless demo in a real window on a
// virtual X display, F9 pressed through xdotool, leaves one "key" save whose
// contact sheet shows the demo's picture. Skipped where Xvfb or xdotool is
// missing.

#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>

#include "tests/app/demo_shots.h"
#include "tests/app/vek_probe.h"
#include "tests/support/text_files.h"

namespace {

namespace fs = std::filesystem;

// Waits for a second of the drawing after the opening film (three
// screenshots half a second apart after the drawing's first line) and for
// the window, then holds F9 down in it until the save's note is printed: a
// fixed-length press would be lost by a vek stalled for its length, which
// reads the key's going down and coming up in one frame.
const char* const kSteps = R"sh(wait_until drawn_shots 3
wait_until sh -c 'xdotool search --name Kestrava > window-id.txt 2>/dev/null'
window=$(head -n 1 window-id.txt)
timeout 5 xdotool windowfocus --sync "$window"
xdotool keydown --window "$window" F9
wait_until grep -q "blackbox\] key:" vek-out.txt
xdotool keyup --window "$window" F9
)sh";

TEST(VekBlackBox, F9InTheDemoLeavesOneSaveShowingItsPicture) {
    if (!vektest::programOnPath("Xvfb") || !vektest::programOnPath("xdotool")) {
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    }
    vektest::TempDir dir;
    vektest::VekProbe run;
    run.display = true;
    run.functions = vektest::kDrawnShotsFunction;
    run.steps = kSteps;
    run.environment["VEK_FINESTRA"] = "1";
    run.environment["VEK_FOTO"] = (dir / "shot").string();
    run.environment["VEK_FOTO_OGNI"] = "0.5";
    run.environment["VEK_MUTO"] = "1";
    run.environment["VEK_BLACKBOX"] = "1";
    run.environment["VEK_BLACKBOX_FOLDER"] = "saves";
    vektest::runVekProbe(dir, run);
    const std::string out = vektest::readFile(dir / "vek-out.txt");
    vektest::positionOf(out, "[blackbox] on: 200 images in RAM (47 MB), 25 per second, saves in saves/; sentinel ");

    std::vector<fs::path> saves;
    for (const auto& entry : fs::directory_iterator(dir / "saves")) saves.push_back(entry.path());
    ASSERT_EQ(saves.size(), 1u) << out;
    EXPECT_TRUE(saves[0].filename().string().ends_with("_key"));
    fs::path sheet;
    for (const auto& entry : fs::directory_iterator(saves[0])) {
        if (entry.path().extension() == ".jpg") sheet = entry.path();
    }
    ASSERT_FALSE(sheet.empty());
    int width = 0, height = 0, channels = 0;
    uint8_t* pixels = stbi_load(sheet.string().c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 1564);
    // A tile of the sheet shows the demo's drawing (the sheet begins with
    // the opening film's pictures): mostly its dark blue background, with
    // the triangle's strong colours. Tiles are 312 x 234 with a line between.
    bool drawingSeen = false;
    for (int tile = 0; tile < 25 && !drawingSeen; ++tile) {
        const int left = (tile % 5) * 313;
        const int top = (tile / 5) * 235;
        if (top + 216 > height) break;
        int background = 0;
        int strong = 0;
        for (int y = top + 20; y < top + 216; ++y) {
            for (int x = left; x < left + 312; ++x) {
                const uint8_t* p = pixels + (size_t(y) * width + x) * 3;
                background += p[0] < 50 && p[1] < 70 && p[2] > p[0] + 20;
                strong += std::max({p[0], p[1], p[2]}) > 180 && std::min({p[0], p[1], p[2]}) < 80;
            }
        }
        drawingSeen = background > 196 * 312 / 2 && strong > 500;
    }
    EXPECT_TRUE(drawingSeen) << sheet;
    stbi_image_free(pixels);
    vektest::positionOf(vektest::readFile(saves[0] / "info.txt"), "reason: key\n");
}

}  // namespace
