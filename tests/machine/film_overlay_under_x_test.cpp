// An HD replacement film over the game's picture in a real window: the
// player thread decodes an H.264 file made by ffmpeg, publishes its frames,
// and the window loop's overlay draws them over the picture in the film's
// box; a screenshot of the window shows the film there and the game's
// picture around it. Runs in a child copy of this program under Xvfb.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "machine/run_loop_film_overlay.h"
#include "movies/hd_film.h"
#include "movies/hd_film_player.h"
#include "platform/host_clock.h"
#include "platform/media_window.h"
#include "tests/platform/child_test_under_x.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

#include <stb_image.h>

namespace {

// The pixel at (x, y) of an RGBA PNG.
struct Rgb {
    int r, g, b;
};
Rgb pixelOf(const std::vector<uint8_t>& rgba, int width, int x, int y) {
    const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
}

// Runs only in the child of the next test, under its display.
VEK_CHILD_TEST_UNDER_X(FilmOverlayUnderX, TheFilmIsDrawnOverThePictureInItsBox) {
    vektest::TempDir dir;
    const std::string film = (dir / "movie-1.mp4").string();
    const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=0x2040C0:size=640x360:rate=30 "
                             "-t 2 -c:v libx264 -pix_fmt yuv420p '" + film + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);

    media::WindowOptions options;
    options.title = "film overlay";
    options.hidden = false;
    media::Window window;
    ASSERT_TRUE(window.open(options)) << window.lastError();
    // The game's picture: red.
    std::vector<uint8_t> picture(media::kPictureBytes, 0);
    for (size_t i = 0; i < picture.size(); i += 4) {
        picture[i] = 0xE0;
        picture[i + 3] = 0xFF;
    }
    ASSERT_TRUE(window.updatePicture(picture));

    auto session = std::make_shared<HdFilm::Session>();
    session->name = "movie-1";
    session->path = film;
    auto nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    session->lastPictureTime.store(nowMs());
    FilmOverlay overlay;
    window.beginFrame();
    overlay.drawOver(window);  // the game window's state, before the player asks for it
    window.endFrame();
    std::thread player([session] { HdFilm::playerThread(session); });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    HdFilm::Picture frame;
    HdFilm::Placement where;
    uint64_t sequence = 0;
    bool shown = false;
    int picture_ = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // The game's film goes on at 30 pictures a second.
        session->gameTime.store(int64_t(picture_++) * 3000);
        session->lastPictureTime.store(nowMs());
        session->wake.signal();
        window.beginFrame();
        const media::Size size = window.drawableSize();
        window.drawPicture(640, 448, media::Rect{0, 0, float(size.width), float(size.height)});
        overlay.drawOver(window);
        if (HdFilm::overlayFrame(frame, where, sequence)) {
            shown = true;
            ASSERT_TRUE(window.saveScreenshotPng(dir / "shot.png")) << window.lastError();
            window.endFrame();
            break;
        }
        window.endFrame();
    }
    session->stop.store(true);
    session->wake.signal();
    player.join();
    ASSERT_TRUE(shown) << "no film frame was published in time";

    int width = 0, height = 0, channels = 0;
    const std::string png = vektest::readFile(dir / "shot.png");
    uint8_t* pixels = stbi_load_from_memory(reinterpret_cast<const uint8_t*>(png.data()), int(png.size()), &width,
                                            &height, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    std::vector<uint8_t> rgba(pixels, pixels + size_t(width) * height * 4);
    stbi_image_free(pixels);
    // 640 x 448 with a 16:9 film: the box is 597 x 336 at (21, 56).
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 448);
    EXPECT_EQ(where, (HdFilm::Placement{21, 56, 597, 336}));
    const Rgb inside = pixelOf(rgba, width, 320, 224);
    EXPECT_NEAR(inside.r, 0x20, 8);
    EXPECT_NEAR(inside.g, 0x40, 8);
    EXPECT_NEAR(inside.b, 0xC0, 8);
    const Rgb above = pixelOf(rgba, width, 320, 20);
    EXPECT_EQ(above.r, 0xE0);
    EXPECT_EQ(above.b, 0);
}

TEST(FilmOverlayUnderX, OnAVirtualDisplay) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "not under ThreadSanitizer: the shown window loads Mesa's GL driver";
#endif
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    if (std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") != 0)
        GTEST_SKIP() << "ffmpeg with libx264 is not installed";
    vektest::runChildTestUnderX("FilmOverlayUnderX.TheFilmIsDrawnOverThePictureInItsBox", "SDL_RENDER_DRIVER=software");
}

}  // namespace
