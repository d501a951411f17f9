// The endless demo reads pad 0 every frame and moves its sprite with the
// d-pad: a scripted right press, and under a virtual X display a real key
// sent to the window, each move the sprite right between two screenshots.

#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <regex>
#include <string>

#include "demo/demo_pad_layout.h"
#include "tests/app/demo_shots.h"
#include "tests/app/vek_probe.h"
#include "tests/support/text_files.h"

namespace {

using vektest::readFile;

// The sprite's left edge in a screenshot: the first pixel of its texture
// (red 0xF0 over the blue clear colour) in a row that crosses only the
// sprite and the flat square, left of the square; -1 when it is not there.
int spriteLeftEdge(const std::filesystem::path& shot) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(shot.c_str(), &width, &height, &channels, 4);
    if (pixels == nullptr) return -1;
    const int row = int(demo::kSpriteHomeY + demo::kSpriteSide / 2);
    int edge = -1;
    for (int x = 0; x < std::min(width, 550) && row < height; ++x) {
        const stbi_uc* p = pixels + (size_t(row) * width + x) * 4;
        if (p[0] == 0xF0 && p[1] >= 0xE0) {
            edge = x;
            break;
        }
    }
    stbi_image_free(pixels);
    return edge;
}

// Of the shots, the last that shows the sprite: screenshots are written by
// their own thread, so a shot reported after the drawing's first line may
// have been taken before the first drawn frame was shown. The last shot
// when none shows it (a test failure names it).
std::string lastShotWithTheSprite(const std::vector<std::string>& shots) {
    for (auto it = shots.rbegin(); it != shots.rend(); ++it) {
        if (spriteLeftEdge(*it) >= 0) return *it;
    }
    return shots.empty() ? std::string() : shots.back();
}

// The screenshots that vek reported saved, in order.
std::vector<std::string> savedShots(const std::string& out, size_t before = std::string::npos) {
    std::vector<std::string> shots;
    const std::regex saved("\\[vek\\] foto (\\S+) \\d+x\\d+ fbp=0x[0-9a-f]+: salvata");
    const std::string part = out.substr(0, before);
    for (auto it = std::sregex_iterator(part.begin(), part.end(), saved); it != std::sregex_iterator(); ++it) {
        shots.push_back((*it)[1]);
    }
    return shots;
}

// Headless, with screenshots every 0.5 s and the scripted presses: waits
// (bounded, 60 s each) for the last press line and three screenshots after
// it (the press ends half a second after that line).
const char* const kScriptedSteps = R"sh(wait_until grep -q "$LAST_PRESS" vek-out.txt
wait_until shots_at_least $(($(shots) + 3))
)sh";

TEST(VekPadDemo, AScriptedRightPressMovesTheSpriteRight) {
    const vektest::TempDir dir;
    vektest::VekProbe run;
    run.vekSeconds = 120;
    run.waitSteps = 1200;
    run.functions = vektest::kShotsAtLeast;
    run.steps = kScriptedSteps;
    run.environment["VEK_FOTO"] = (dir / "shot").string();
    run.environment["VEK_FOTO_OGNI"] = "0.5";
    // Right held from 2.0 s to 2.5 s after the first pad read.
    run.environment["VEK_TASTI"] = "2:dx,2.1:dx";
    run.environment["LAST_PRESS"] = "tasto di prova a 2.1 s";
    vektest::runVekProbe(dir, run);
    const std::string out = readFile(dir / "vek-out.txt");

    const size_t pressAt = out.find("[vek] tasto di prova a 2.0 s: 0x0020\n");
    ASSERT_NE(pressAt, std::string::npos) << out << readFile(dir / "vek-err.txt");
    EXPECT_NE(out.find("[vek] tasto di prova a 2.1 s: 0x0020\n"), std::string::npos) << out;
    const std::vector<std::string> before = savedShots(out, pressAt);
    const std::vector<std::string> all = savedShots(out);
    ASSERT_FALSE(before.empty()) << out;
    ASSERT_GT(all.size(), before.size() + 2) << out;
    // The last shot of the drawing before the press shows the sprite at
    // home, the last of all (taken at least 0.5 s after the press ended)
    // further right.
    const std::string home = lastShotWithTheSprite(before);
    EXPECT_EQ(spriteLeftEdge(home), int(demo::kSpriteHomeX)) << home;
    const int after = spriteLeftEdge(all.back());
    EXPECT_GE(after, int(demo::kSpriteHomeX + demo::kSpriteStep)) << all.back();
    EXPECT_LE(after, int(demo::kSpriteMaxX)) << all.back();
}

// Under Xvfb with a shown window: waits for two screenshots of the drawing,
// finds the window and gives it the keyboard (each bounded and checked:
// without a window manager the focus is set, and read back, by xdotool),
// holds Right down until three more screenshots are saved, so that whole
// screenshot periods of frames read the key held however late the events
// reach vek, lets it go and waits for two more screenshots. BEFORE and
// AFTER name the count of saved shots when the key went down and when it
// came up. A fixed-length press would not do: a vek stalled for the length
// of the press reads the key's going down and coming up in one frame.
const char* const kKeyFunctions = R"sh(find_window() { win=$(xdotool search --onlyvisible --name Kestrava 2>> xdotool.txt | head -n 1); [ -n "$win" ]; }
focus_window() {
    timeout 5 xdotool windowfocus --sync "$win" >> xdotool.txt 2>&1
    [ "$(xdotool getwindowfocus 2>> xdotool.txt)" = "$win" ]
}
)sh";

const char* const kKeySteps = R"sh(# The demo reads its pad once the opening film has ended and the drawing runs.
wait_until drawn_shots 2
wait_until find_window
wait_until focus_window
echo "window $win, focus on $(xdotool getwindowfocus 2>&1)" >> xdotool.txt
echo "BEFORE $(shots)" > keys.txt
xdotool keydown Right
wait_until shots_at_least $(($(shots) + 3))
xdotool keyup Right
up=$(shots)
echo "AFTER $up" >> keys.txt
wait_until shots_at_least $((up + 2))
)sh";

TEST(VekPadDemo, ARightKeySentToTheWindowMovesTheSpriteRight) {
    if (!vektest::programOnPath("Xvfb") || !vektest::programOnPath("xdotool")) {
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    }
    const vektest::TempDir dir;
    vektest::VekProbe run;
    run.display = true;
    run.vekSeconds = 120;
    run.waitSteps = 1200;
    run.functions = std::string(vektest::kShotsAtLeast) + vektest::kDrawnShotsFunction + kKeyFunctions;
    run.steps = kKeySteps;
    run.timeoutSeconds = 150;
    run.environment["VEK_FINESTRA"] = "1";
    run.environment["VEK_FOTO"] = (dir / "shot").string();
    run.environment["VEK_FOTO_OGNI"] = "0.5";
    run.environment["VEK_TASTI"] = vektest::kUnset;
    vektest::runVekProbe(dir, run);
    const std::string out = readFile(dir / "vek-out.txt");
    const std::string keys = readFile(dir / "keys.txt");

    std::smatch counts;
    ASSERT_TRUE(std::regex_search(keys, counts, std::regex("BEFORE (\\d+)\nAFTER (\\d+)")))
        << keys << readFile(dir / "xdotool.txt") << out;
    const size_t before = std::stoul(counts[1]);
    const std::vector<std::string> shots = savedShots(out);
    const std::string trail = keys + readFile(dir / "xdotool.txt") + out;
    ASSERT_GE(before, 1u) << trail;
    ASSERT_GT(shots.size(), std::stoul(counts[2]) + 1) << trail;
    const std::string home =
        lastShotWithTheSprite(std::vector<std::string>(shots.begin(), shots.begin() + ptrdiff_t(before)));
    EXPECT_EQ(spriteLeftEdge(home), int(demo::kSpriteHomeX)) << home << "\n" << trail;
    EXPECT_GE(spriteLeftEdge(shots.back()), int(demo::kSpriteHomeX + demo::kSpriteStep))
        << shots.back() << "\n" << trail;
}

}  // namespace
