#pragma once
// The game window and its frame loop, on the window library. Main thread
// only: the thread that opens the window owns it and its events.
//
// One frame:  beginFrame();  drawPicture(...);  [own drawing];  endFrame();
// endFrame() lets the panel draw, shows the frame, waits for the frame-rate
// target, then reads the events of the next frame into input(), and publishes
// the input snapshot for other threads (media::publishedInput()).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/host_clock.h"
#include "platform/media_frame_pacer.h"
#include "platform/media_gamepad.h"
#include "platform/media_input.h"
#include "platform/media_overlay.h"
#include "platform/media_picture.h"

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;

namespace media {

struct WindowOptions {
    std::string title;
    int width = 640;
    int height = 448;
    bool hidden = true;  // hidden unless asked; the full-screen toggle shows it
    bool resizable = true;
    // The clock of the frame pacing; null for the real one.
    platform::HostClock* clock = nullptr;
};

struct Size {
    int width = 0;
    int height = 0;
};

class Window {
public:
    // The engine panel's two hooks: every window event before the window
    // reads it, and its drawing over the picture, just before the frame shows.
    using EventHook = std::function<void(const SDL_Event& event)>;
    using DrawHook = std::function<void()>;

    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window. A shown window gets its renderer (accelerated where
    // possible, else in software) and the picture texture at once; a hidden
    // one gets them when it is first shown, so that a window which is never
    // shown loads no graphics driver. False with lastError() on failure.
    bool open(const WindowOptions& options);
    void close();
    bool isOpen() const { return window_ != nullptr; }
    const std::string& lastError() const { return lastError_; }

    // --- the window ---------------------------------------------------------
    void setTitle(const std::string& title);
    void setSize(int width, int height);
    // Pixels that a frame covers (the rectangle drawing is done in).
    Size drawableSize() const;
    // The window's icon from a PNG file. False when the file cannot be read.
    bool setIconFromPng(const std::filesystem::path& path);
    // Between borderless full screen on its display and its earlier size;
    // both directions show a hidden window.
    void toggleBorderlessFullscreen();
    bool isBorderlessFullscreen() const { return fullscreen_; }
    bool isVisible() const;
    bool isFocused() const;
    bool isMinimized() const;
    // Set once the close button or the system asked the window to close. The
    // Esc key never does.
    bool closeRequested() const { return closeRequested_; }

    // --- pointer ------------------------------------------------------------
    // Hides the pointer and holds it in the window; the mouse movement is then
    // raw motion. False when the system refused.
    bool capturePointer();
    void releasePointer();
    bool isPointerCaptured() const;

    // --- frames -------------------------------------------------------------
    void setTargetFps(int fps);
    // Starts a frame cleared to opaque black. A hidden window draws nothing
    // and presents nothing; its frames are still paced and read the events.
    void beginFrame();
    void endFrame();
    // Frames shown on the screen since the window opened.
    uint64_t presentCount() const { return presentCount_; }

    // --- the picture --------------------------------------------------------
    // See PictureTexture: a 640 x 512 RGBA buffer, and its top-left part
    // drawn into a rectangle of the window (the caller computes the letterbox).
    // Before the window is first shown the picture is kept until there is a
    // texture for it.
    bool updatePicture(std::span<const uint8_t> rgba);
    void drawPicture(int sourceWidth, int sourceHeight, const Rect& target);
    // Draws a BGRA picture (height rows of stride bytes) over what is drawn
    // so far, into the rectangle; the pixels are uploaded only when changed.
    void drawOverlay(std::span<const uint8_t> bgra, int width, int height, int stride, bool changed,
                     const Rect& target);
    // Writes what has been drawn in the current frame so far as a PNG, opaque.
    // Call it before endFrame(). False when nothing could be read or written.
    bool saveScreenshotPng(const std::filesystem::path& path);

    // --- input --------------------------------------------------------------
    // The input of the frame that the last endFrame() read (main thread).
    const InputSnapshot& input() const { return input_.snapshot(); }

    // --- engine panel -------------------------------------------------------
    // Empty hooks are cleared.
    void setPanelHooks(EventHook onEvent, DrawHook drawOverPicture);
    void clearPanelHooks() { setPanelHooks(nullptr, nullptr); }
    // For the panel's renderer back end; the renderer is null while closed
    // and until the window is first shown.
    SDL_Window* sdlWindow() const { return window_; }
    SDL_Renderer* sdlRenderer() const { return renderer_; }

private:
    void pollEvents();
    void handleEvent(const SDL_Event& event);
    // The renderer and the picture texture, made on the first shown frame.
    bool startRenderer();
    // Whether this frame draws: the window is open, shown and has a renderer.
    bool drawsThisFrame();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    bool videoStarted_ = false;
    bool gamepadsStarted_ = false;
    bool fullscreen_ = false;
    bool closeRequested_ = false;
    bool rendererFailed_ = false;  // no renderer could be made: the window draws nothing
    bool drawing_ = false;         // the current frame draws (set by beginFrame)
    uint64_t presentCount_ = 0;
    std::string lastError_;
    PictureTexture picture_;
    OverlayTexture overlay_;
    std::vector<uint8_t> keptPicture_;  // the picture given before there was a texture
    std::unique_ptr<FramePacer> pacer_;
    int targetFps_ = kDefaultTargetFps;
    Input input_;
    Gamepad gamepad_;
    EventHook eventHook_;
    DrawHook drawHook_;
};

}  // namespace media
