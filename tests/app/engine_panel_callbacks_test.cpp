// The engine panel's callbacks on a hidden window of the dummy video driver:
// F12 pressed in two successive frames opens and then closes the panel, each
// change printed and told to the window; nothing happens before the attach
// callback, and the detach callback stops the drawing layer.

#include "app/engine_panel_callbacks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "gs/host_window.h"
#include "panel/engine_panel.h"
#include "platform/host_clock.h"
#include "platform/media_window.h"

namespace {

class EnginePanelCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        media::WindowOptions options;
        options.title = "Kestrava";
        options.clock = &clock;
        ASSERT_TRUE(window.open(options)) << window.lastError();
        state.open = false;
        state.window = &window;
    }
    void TearDown() override {
        EnginePanel::onDetach(nullptr, &state);
        HostWindow::setEnginePanelOpen(false);
    }

    // One window frame with the frame callback, F12 pressed before it when asked.
    std::string frame(bool pressF12) {
        if (pressF12) {
            for (uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
                SDL_Event event{};
                event.type = type;
                event.key.keysym.scancode = SDL_SCANCODE_F12;
                EXPECT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
            }
            window.beginFrame();
            window.endFrame();  // reads the press and the release
        }
        testing::internal::CaptureStdout();
        window.beginFrame();
        EnginePanel::onFrame(nullptr, &state);
        window.endFrame();
        return testing::internal::GetCapturedStdout();
    }

    platform::ManualHostClock clock;
    media::Window window;
    EnginePanelState state;
};

TEST_F(EnginePanelCallbacks, F12InTwoSuccessiveFramesOpensThenClosesThePanel) {
    EXPECT_EQ(frame(true), "");  // before the attach callback F12 does nothing
    EXPECT_FALSE(state.open);

    EnginePanel::onAttach(nullptr, &state);
    ASSERT_TRUE(state.imguiStarted);
    EXPECT_EQ(frame(true), "[vek] engine panel opened\n");
    EXPECT_TRUE(state.open);
    EXPECT_TRUE(HostWindow::isEnginePanelOpen());
    EXPECT_EQ(frame(false), "");  // no change, no line
    EXPECT_EQ(frame(true), "[vek] engine panel closed\n");
    EXPECT_FALSE(state.open);
    EXPECT_FALSE(HostWindow::isEnginePanelOpen());

    EnginePanel::onDetach(nullptr, &state);
    EXPECT_FALSE(state.imguiStarted);
}

}  // namespace
