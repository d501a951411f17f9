// VEK_WIDESCREEN widens the game window to 796, 1061 or 1592 pixels, still
// 448 high, as the X server itself reports it (xwininfo).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/host_window_state.h"
#include "runtime/ps2_runtime.h"
#include "tests/platform/child_test_under_x.h"

namespace {

// "WIDTHxHEIGHT" of the window titled Kestrava as xwininfo reports it; "x" when absent.
std::string xwininfoSize() {
    std::FILE* pipe = popen("xwininfo -name Kestrava 2>/dev/null", "r");
    if (!pipe) return "x";
    std::string width, height;
    char line[256];
    while (std::fgets(line, sizeof(line), pipe)) {
        const std::string text(line);
        const auto value = [&] { return std::to_string(std::atoi(text.c_str() + text.find(':') + 1)); };
        if (text.find("  Width:") == 0) width = value();
        if (text.find("  Height:") == 0) height = value();
    }
    pclose(pipe);
    return width + "x" + height;
}

// Runs only in the child of the next test, under its display.
VEK_CHILD_TEST_UNDER_X(WidescreenWindowUnderX, TheServerShowsTheWidenedWindow) {
    const char* expected = std::getenv("VEK_TEST_WINDOW_SIZE");
    ASSERT_NE(expected, nullptr);
    hostWindowState().hidden = false;
    PS2Runtime runtime;
    ASSERT_TRUE(runtime.initialize("Kestrava"));
    std::string size;
    for (int i = 0; i < 500 && size != expected; ++i) {  // at most about 5 s for the server to follow
        hostWindowState().window.beginFrame();
        hostWindowState().window.endFrame();
        size = xwininfoSize();
        if (size != expected) std::system("sleep 0.01");
    }
    EXPECT_EQ(size, expected);
}

TEST(WidescreenWindowUnderX, EachModeWidensTheWindow) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "not under ThreadSanitizer (Mesa's driver unloads at the child's exit)";
#endif
    if (std::system("command -v Xvfb > /dev/null 2>&1 && command -v xwininfo > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "Xvfb or xwininfo is not installed";
    }
    const struct {
        const char* mode;
        const char* size;
    } rows[] = {{"1", "796x448"}, {"2", "1061x448"}, {"3", "1592x448"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        vektest::runChildTestUnderX("WidescreenWindowUnderX.TheServerShowsTheWidenedWindow",
                                    std::string("SDL_RENDER_DRIVER=software VEK_MUTO=1 VEK_WIDESCREEN=") + row.mode +
                                        " VEK_TEST_WINDOW_SIZE=" + row.size);
    }
}

}  // namespace
