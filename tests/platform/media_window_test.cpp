/*
 * Runs a game window through whole frames and checks what it shows, saves, waits for and passes
 * on. A frame goes from beginFrame() through drawPicture() and an optional screenshot to
 * endFrame(), and events queued before it can be read from input() once it is done. The simulated
 * clock turns pacing into a sum that can be compared exactly. Pixels are checked by decoding the
 * saved screenshot, which needs a shown window, as a hidden one has no renderer.
 */
#include "platform/media_window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <vector>

#include "platform/host_clock.h"
#include "platform/media_png.h"
#include "platform/media_published_input.h"
#include "tests/platform/png_check.h"
#include "tests/support/temp_dir.h"

namespace {

// A hidden window on the dummy video driver, paced by a simulated clock.
class MediaWindowTest : public ::testing::Test {
protected:
    // A fatal failure inside open() only leaves open() itself; this wrapper makes the caller stop
    // too.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open(true)); }

    // SetUp() has already opened the window hidden, so a test that calls this again with false
    // reopens the same object, this time shown.
    void open(bool hidden) {
        media::WindowOptions options;
        options.title = "Kestrava";
        options.clock = &clock;
        options.hidden = hidden;
        ASSERT_TRUE(window.open(options)) << window.lastError();
    }

    // Puts the event in SDL's queue, where it stays until the window reads it during a frame.
    void pushKey(SDL_Scancode scancode, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.scancode = scancode;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    // The window holds a pointer to the clock, so the clock is declared first and thus destroyed
    // last.
    platform::ManualHostClock clock;
    media::Window window;
    vektest::TempDir dir;
};

TEST_F(MediaWindowTest, OpensHiddenAndTheToggleShowsIt) {
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.drawableSize().width, 640);
    EXPECT_EQ(window.drawableSize().height, 448);
    EXPECT_NE(window.sdlWindow(), nullptr);
    EXPECT_EQ(window.sdlRenderer(), nullptr);  // none until the window is shown

    window.toggleBorderlessFullscreen();
    EXPECT_TRUE(window.isVisible());
}

// A hidden window draws and presents nothing, keeps the picture it is given,
// and shows that picture in its first frame once it is shown.
TEST_F(MediaWindowTest, HiddenWindowPresentsNothingUntilShown) {
    std::vector<uint8_t> picture(media::kPictureBytes);
    for (std::size_t i = 0; i < picture.size(); i += 4) {
        picture[i] = 10;
        picture[i + 1] = 220;
        picture[i + 2] = 30;
        picture[i + 3] = 255;
    }
    // One byte short of a full picture is refused.
    EXPECT_FALSE(window.updatePicture(std::span(picture).first(media::kPictureBytes - 1)));
    ASSERT_TRUE(window.updatePicture(picture));
    for (int frame = 0; frame < 3; ++frame) {
        window.beginFrame();
        window.drawPicture(640, 448, media::Rect{0, 0, 640, 448});
        EXPECT_FALSE(window.saveScreenshotPng(dir / "hidden.png"));
        window.endFrame();
    }
    EXPECT_EQ(window.presentCount(), 0u);
    EXPECT_EQ(window.sdlRenderer(), nullptr);
    // Drawing takes no simulated time, so each of the three frames sleeps a whole period at the
    // default target: 49,999,998 ns in total.
    EXPECT_EQ(clock.totalSleptNanoseconds(), 3 * 16'666'666);  // still paced

    window.toggleBorderlessFullscreen();
    window.beginFrame();
    window.drawPicture(640, 448, media::Rect{0, 0, 640, 448});
    const auto path = dir / "shown.png";
    // The shot is taken after drawing and before endFrame(), as a back buffer's content cannot be
    // relied on once it has been presented.
    ASSERT_TRUE(window.saveScreenshotPng(path)) << window.lastError();
    window.endFrame();
    EXPECT_EQ(window.presentCount(), 1u);
    EXPECT_NE(window.sdlRenderer(), nullptr);

    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    // These colours were handed over while no renderer existed, so the window must have kept the
    // picture and uploaded it later.
    EXPECT_EQ(pixels[0], 10);
    EXPECT_EQ(pixels[1], 220);
    EXPECT_EQ(pixels[2], 30);
    stbi_image_free(pixels);
}

TEST_F(MediaWindowTest, PictureIsDrawnOpaqueIntoItsRectangleAndShot) {
    ASSERT_NO_FATAL_FAILURE(open(false));
    // Alpha 77 must not let the black clear colour through.
    std::vector<uint8_t> picture(media::kPictureBytes);
    for (std::size_t i = 0; i < picture.size(); i += 4) {
        picture[i] = 200;
        picture[i + 1] = 30;
        picture[i + 2] = 40;
        picture[i + 3] = 77;
    }
    EXPECT_FALSE(window.updatePicture(std::span(picture).first(media::kPictureBytes - 1)));
    ASSERT_TRUE(window.updatePicture(picture));

    window.beginFrame();
    window.drawPicture(640, 448, media::Rect{100, 50, 320, 224});
    const auto path = dir / "shot_01.png";
    ASSERT_TRUE(window.saveScreenshotPng(path)) << window.lastError();
    window.endFrame();

    const vektest::PngFacts facts = vektest::readPngFacts(path);
    EXPECT_TRUE(facts.signatureOk);
    EXPECT_TRUE(facts.headerChunkFirst);
    EXPECT_EQ(facts.width, 640u);
    EXPECT_EQ(facts.height, 448u);

    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    const auto pixel = [&](int x, int y) { return pixels + (y * width + x) * 4; };
    // The rectangle covers x 100 to 419 and y 50 to 273, so (200, 150) lies inside, while (50, 20)
    // and (500, 300) fall outside. Blending with alpha 77 over black would have turned the red of
    // 200 into about 60.
    EXPECT_EQ(pixel(200, 150)[0], 200);  // inside the rectangle
    EXPECT_EQ(pixel(200, 150)[1], 30);
    EXPECT_EQ(pixel(200, 150)[2], 40);
    EXPECT_EQ(pixel(200, 150)[3], 255);
    EXPECT_EQ(pixel(50, 20)[0], 0);  // outside: the black bars
    EXPECT_EQ(pixel(500, 300)[0], 0);
    EXPECT_EQ(pixel(50, 20)[3], 255);
    stbi_image_free(pixels);
}

TEST_F(MediaWindowTest, EventsOfAFrameReachInputPanelAndOtherThreads) {
    ASSERT_NO_FATAL_FAILURE(open(false));  // the panel draws over shown frames only
    int panelEvents = 0;
    int panelDraws = 0;
    // The first hook is given the window's SDL events, the second is called once per shown frame
    // to draw over it.
    window.setPanelHooks(
        [&](const SDL_Event& event) {
            if (event.type == SDL_KEYDOWN) ++panelEvents;
        },
        [&] { ++panelDraws; });

    pushKey(SDL_SCANCODE_F11, true);
    window.beginFrame();
    window.endFrame();
    EXPECT_TRUE(window.input().wasKeyPressed(media::key::F11));
    EXPECT_TRUE(window.input().isKeyDown(media::key::F11));
    // The same frame also publishes its input to the shared board, which other threads read.
    EXPECT_TRUE(media::publishedInput().latest().isKeyDown(media::key::F11));
    EXPECT_EQ(panelEvents, 1);
    EXPECT_EQ(panelDraws, 1);
    EXPECT_FALSE(window.closeRequested());

    pushKey(SDL_SCANCODE_ESCAPE, true);  // Esc never closes the window
    window.beginFrame();
    window.endFrame();
    // F11 was never released, but its press belonged to the frame before.
    EXPECT_FALSE(window.input().wasKeyPressed(media::key::F11));
    EXPECT_TRUE(window.input().wasKeyPressed(media::key::Escape));
    EXPECT_FALSE(window.closeRequested());

    window.clearPanelHooks();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    window.beginFrame();
    window.endFrame();
    EXPECT_TRUE(window.closeRequested());
    // Still one draw for each of the first two frames: the third ran after the hooks were cleared.
    EXPECT_EQ(panelDraws, 2);
}

TEST_F(MediaWindowTest, FramesArePacedToTheTarget) {
    window.setTargetFps(60);
    window.beginFrame();
    window.endFrame();
    window.beginFrame();
    window.endFrame();
    // Nothing else moves the clock, so both frames wait their full period.
    EXPECT_EQ(clock.totalSleptNanoseconds(), 2 * 16'666'666);
}

TEST_F(MediaWindowTest, IconComesFromAPngFile) {
    // 16 x 16 pixels of four bytes each, written with the project's own PNG writer so the test
    // needs no image file beside it.
    const std::vector<uint8_t> icon(16 * 16 * 4, 0x80);
    const auto path = dir / "Kestrava.png";
    ASSERT_TRUE(media::writePngRgba(path, icon.data(), 16, 16));
    EXPECT_TRUE(window.setIconFromPng(path));
    EXPECT_FALSE(window.setIconFromPng(dir / "missing.png"));
}

}  // namespace
