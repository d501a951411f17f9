// Dear ImGui on the game window: no frame while the window has no renderer,
// the window's events reach ImGui, and the finished frame is drawn over the
// picture by the window's own renderer before the frame shows.

#include "platform/media_imgui.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

#include "platform/host_clock.h"
#include "platform/media_window.h"
#include "tests/support/temp_dir.h"

namespace {

class MediaImGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        media::WindowOptions options;
        options.title = "Kestrava";
        options.clock = &clock;
        ASSERT_TRUE(window.open(options)) << window.lastError();
    }

    platform::ManualHostClock clock;
    media::Window window;
    media::ImGuiLayer layer;
};

TEST_F(MediaImGuiTest, NoFrameUntilTheWindowHasARendererThenItDrawsOverThePicture) {
    ASSERT_TRUE(layer.start(window));
    EXPECT_TRUE(layer.isStarted());
    EXPECT_FALSE(layer.beginFrame());  // hidden and never shown: no renderer yet

    window.toggleBorderlessFullscreen();
    window.setSize(640, 448);
    window.beginFrame();  // the first shown frame makes the renderer
    window.endFrame();
    ASSERT_NE(window.sdlRenderer(), nullptr);

    vektest::TempDir dir;
    std::vector<uint8_t> black(media::kPictureBytes, 0);
    for (std::size_t alpha = 3; alpha < black.size(); alpha += 4) black[alpha] = 255;
    ASSERT_TRUE(window.updatePicture(black));
    window.beginFrame();
    window.drawPicture(640, 448, media::Rect{0, 0, 640, 448});
    ASSERT_TRUE(layer.beginFrame());
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(200, 100));
    ImGui::Begin("Runtime Debugger");
    ImGui::TextUnformatted("over the picture");
    ImGui::End();
    layer.endFrame();
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
    window.endFrame();  // the window's draw hook renders it before presenting
    EXPECT_GE(window.presentCount(), 2u);

    layer.stop();
    EXPECT_FALSE(layer.isStarted());
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    window.beginFrame();
    window.endFrame();  // no hook left behind
}

TEST_F(MediaImGuiTest, WindowEventsReachImGui) {
    ASSERT_TRUE(layer.start(window));
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = 3;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    window.beginFrame();
    window.endFrame();  // reads the events of the next frame
    EXPECT_GT(ImGui::GetIO().MouseWheel, 0.0f);  // the back end counts one step per event
}

TEST_F(MediaImGuiTest, StartNeedsAnOpenWindowAndStopsOnce) {
    media::Window closed;
    media::ImGuiLayer other;
    EXPECT_FALSE(other.start(closed));
    EXPECT_FALSE(other.isStarted());
    ASSERT_TRUE(layer.start(window));
    EXPECT_TRUE(layer.start(window));  // a second start does nothing
    layer.stop();
    layer.stop();
}

}  // namespace
