#include "gs/host_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/media_png.h"
#include "platform/media_window.h"
#include "tests/platform/child_test_under_x.h"
#include "tests/support/temp_dir.h"

namespace {

class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        media::WindowOptions options;
        options.title = "host window test";
        ASSERT_TRUE(window.open(options)) << window.lastError();
    }
    void TearDown() override {
        HostWindow::attachGameWindow(nullptr);
        HostWindow::setEnginePanelOpen(false);
    }

    media::Window window;
};

TEST_F(HostWindowTest, FocusBackFindsThePictureDrawnByTheProcessor) {
    testing::internal::CaptureStdout();
    HostWindow::onFocusBack();  // no game window yet: nothing
    HostWindow::attachGameWindow(&window);
    HostWindow::onFocusBack();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[vek] focus back: picture drawn by the processor, nothing to restore\n");
}

TEST_F(HostWindowTest, MissingChildWindowIsSearchedOnEverySixtiethFrameAndNotWhileThePanelIsOpen) {
    HostWindow::attachGameWindow(&window);
    const uint32_t before = HostWindow::childSearchCount();
    for (int frame = 0; frame < 121; ++frame) HostWindow::onRestoreFromMinimize();
    EXPECT_EQ(HostWindow::childSearchCount() - before, 3u);

    HostWindow::setEnginePanelOpen(true);
    for (int frame = 0; frame < 200; ++frame) HostWindow::onRestoreFromMinimize();
    EXPECT_EQ(HostWindow::childSearchCount() - before, 3u);
}

TEST_F(HostWindowTest, LauncherIconComesFromAPngAndAMissingOneChangesNothing) {
    vektest::TempDir folder;
    std::vector<uint8_t> pixels(16 * 16 * 4, 0xC0);
    ASSERT_TRUE(media::writePngRgba(folder / "Kestrava.png", pixels.data(), 16, 16));
    EXPECT_TRUE(HostWindow::loadLauncherIconsFrom(&window, folder / "Kestrava.png"));
    EXPECT_FALSE(HostWindow::loadLauncherIconsFrom(&window, folder / "missing.png"));
    EXPECT_FALSE(HostWindow::loadLauncherIconsFrom(nullptr, folder / "Kestrava.png"));
    HostWindow::toggleBorderlessFullscreen(nullptr);  // nothing for a null handle
}

// Runs under a display of its own (see the next test): listed only there.
VEK_CHILD_TEST_UNDER_X(HostWindowUnderX, FullScreenTwiceRestoresSizeAndFlags) {
    media::WindowOptions options;
    options.title = "host window full screen";
    options.hidden = false;
    media::Window window;
    ASSERT_TRUE(window.open(options)) << window.lastError();
    SDL_Window* sdl = window.sdlWindow();
    // Waits (at most 5 s) until the window reports the asked-for state.
    const auto settleUntil = [sdl](auto done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            SDL_PumpEvents();
            SDL_Delay(10);
        }
    };
    const auto sizeIs = [sdl](int w, int h) {
        int currentWidth = 0, currentHeight = 0;
        SDL_GetWindowSize(sdl, &currentWidth, &currentHeight);
        return currentWidth == w && currentHeight == h;
    };
    settleUntil([&] { return sizeIs(640, 448); });
    int width = 0, height = 0;
    SDL_GetWindowSize(sdl, &width, &height);
    const uint32_t flagMask = SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
    const uint32_t flags = SDL_GetWindowFlags(sdl) & flagMask;

    HostWindow::toggleBorderlessFullscreen(&window);
    settleUntil([&] { return sizeIs(1280, 720); });
    EXPECT_TRUE(window.isBorderlessFullscreen());
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP));

    HostWindow::toggleBorderlessFullscreen(&window);
    settleUntil([&] { return sizeIs(width, height); });
    EXPECT_FALSE(window.isBorderlessFullscreen());
    int afterWidth = 0, afterHeight = 0;
    SDL_GetWindowSize(sdl, &afterWidth, &afterHeight);
    EXPECT_EQ(afterWidth, width);
    EXPECT_EQ(afterHeight, height);
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & flagMask, flags);
}

// Starts Xvfb with a display number of its own and runs the test above in a
// child copy of this program on it, with SDL's software renderer. Skipped
// where Xvfb is missing.
TEST(HostWindowUnderX, ToggleRoundTripOnAVirtualDisplay) {
#if defined(__SANITIZE_THREAD__)
    // The X11 video driver loads Mesa's GL driver, whose unloading at the
    // child's exit ThreadSanitizer treats as fatal; the test has one thread.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
#if defined(__SANITIZE_THREAD__)
    // The child's window unloads Mesa's software GL driver at its end, which
    // ThreadSanitizer refuses for a library its suppressions name.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    vektest::runChildTestUnderX("HostWindowUnderX.FullScreenTwiceRestoresSizeAndFlags", "SDL_RENDER_DRIVER=software");
}

}  // namespace
