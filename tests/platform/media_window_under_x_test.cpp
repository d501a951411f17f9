// The window on a real (virtual) X display with the default renderer: while
// hidden it loads no OpenGL library, draws and presents nothing; shown, it
// presents. Runs in a child copy of this program under an Xvfb of its own.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host_clock.h"
#include "platform/media_window.h"
#include "tests/platform/child_test_under_x.h"
#include "tests/support/temp_dir.h"

namespace {

// Whether a graphics driver library (OpenGL, EGL, Mesa's DRI drivers) is
// mapped into this process.
bool graphicsDriverLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        for (const char* name : {"libGL", "libEGL", "_dri.so", "libgallium"}) {
            if (line.find(name) != std::string::npos) return true;
        }
    }
    return false;
}

// Runs under the display of the next test: listed only there.
VEK_CHILD_TEST_UNDER_X(MediaWindowUnderX, HiddenLoadsNoGraphicsDriverAndPresentsNothing) {
    platform::ManualHostClock clock;
    media::WindowOptions options;
    options.title = "hidden window";
    options.clock = &clock;
    media::Window window;
    ASSERT_TRUE(window.open(options)) << window.lastError();
    std::vector<uint8_t> picture(media::kPictureBytes, 0x80);
    ASSERT_TRUE(window.updatePicture(picture));
    for (int frame = 0; frame < 10; ++frame) {
        window.beginFrame();
        window.drawPicture(640, 448, media::Rect{0, 0, 640, 448});
        window.endFrame();
    }
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.presentCount(), 0u);
    EXPECT_EQ(window.sdlRenderer(), nullptr);
    EXPECT_FALSE(graphicsDriverLoaded());

    window.toggleBorderlessFullscreen();
    window.beginFrame();
    window.drawPicture(640, 448, media::Rect{0, 0, 640, 448});
    window.endFrame();
    EXPECT_EQ(window.presentCount(), 1u) << window.lastError();
}

TEST(MediaWindowUnderX, HiddenWindowOnAVirtualDisplay) {
#if defined(__SANITIZE_THREAD__)
    // Shown, the window loads Mesa's GL driver, whose unloading at the
    // child's exit ThreadSanitizer treats as fatal.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    vektest::runChildTestUnderX("MediaWindowUnderX.HiddenLoadsNoGraphicsDriverAndPresentsNothing");
}

}  // namespace
