// The engine panel on a real window under a virtual X display: with
// VEK_DEBUG_PANEL=1, F12 sent to the window (xdotool) opens the panel over
// the demo's picture, a screenshot of the display shows its title bar, and F12
// again closes it. Skipped where Xvfb, xdotool or ffmpeg is missing.

#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>

#include "tests/app/vek_probe.h"
#include "tests/support/text_files.h"

namespace {

// The F12 presses under the display; every wait is bounded (30 s) and waits
// for a condition. The screen is grabbed by ffmpeg; the panel counts as shown
// while a grab holds a run of its title bar colour.
const char* const kFunctions = R"sh(grab() { ffmpeg -nostdin -loglevel error -y -f x11grab -video_size 1280x720 -i "$DISPLAY" -frames:v 1 "$@"; }
panel_shown() { grab -f rawvideo -pix_fmt rgb24 - | LC_ALL=C grep -qaP '(\x29\x4a\x7a){8}'; }
panel_gone() { ! panel_shown; }
)sh";
const char* const kSteps = R"sh(wait_until grep -q "Starting execution" vek-out.txt
wait_until sh -c 'xdotool search --name "^Kestrava$" > window.txt 2> /dev/null'
window=$(head -n 1 window.txt)
grab closed-before.png
xdotool key --window "$window" F12
wait_until grep -q "engine panel opened" vek-out.txt
wait_until panel_shown
grab open.png
xdotool key --window "$window" F12
wait_until grep -q "engine panel closed" vek-out.txt
wait_until panel_gone
grab closed-after.png
)sh";

// Pixels of the focused ImGui title bar colour (the dark style's 0.16, 0.29, 0.48).
std::size_t titleBarPixels(const std::filesystem::path& shot) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(shot.c_str(), &width, &height, &channels, 3);
    if (pixels == nullptr) return 0;
    std::size_t count = 0;
    for (int i = 0; i < width * height; ++i) {
        const stbi_uc* p = pixels + std::size_t(i) * 3;
        if (p[0] == 41 && p[1] == 74 && p[2] == 122) ++count;
    }
    stbi_image_free(pixels);
    return count;
}

TEST(EnginePanelUnderX, F12OpensThePanelOverThePictureAndClosesIt) {
#if defined(__SANITIZE_THREAD__)
    // The shown window loads Mesa's GL driver, whose unloading at the
    // program's exit ThreadSanitizer treats as fatal.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    for (const char* program : {"Xvfb", "xdotool", "ffmpeg"}) {
        if (!vektest::programOnPath(program)) GTEST_SKIP() << program << " is not installed";
    }
    vektest::TempDir dir;
    vektest::VekProbe run;
    run.display = true;
    run.functions = kFunctions;
    run.steps = kSteps;
    run.timeoutSeconds = 180;
    run.environment["VEK_FINESTRA"] = "1";
    run.environment["VEK_DEBUG_PANEL"] = "1";
    vektest::runVekProbe(dir, run);

    const std::string out = vektest::readFile(dir / "vek-out.txt");
    const std::size_t on = out.find("[vek] engine panel: on (F12 opens and closes it)\n");
    const std::size_t opened = out.find("[vek] engine panel opened\n");
    const std::size_t closed = out.find("[vek] engine panel closed\n");
    ASSERT_NE(on, std::string::npos) << out;
    ASSERT_NE(opened, std::string::npos) << out << vektest::readFile(dir / "vek-err.txt");
    ASSERT_NE(closed, std::string::npos) << out;
    EXPECT_LT(on, opened);
    EXPECT_LT(opened, closed);
    EXPECT_EQ(titleBarPixels(dir / "closed-before.png"), 0u);
    EXPECT_GT(titleBarPixels(dir / "open.png"), 500u);
    EXPECT_EQ(titleBarPixels(dir / "closed-after.png"), 0u);
}

}  // namespace
