#pragma once
// Dear ImGui on the game window: its SDL platform back end fed with the
// window's events and its SDL_Renderer back end on the window's own renderer,
// so that the picture and the panel share one renderer. Main thread only.
//
// One frame:  if (layer.beginFrame()) { ImGui calls; layer.endFrame(); }
// The window draws the finished frame over the picture in its endFrame().

namespace media {

class Window;

class ImGuiLayer {
public:
    ImGuiLayer() = default;
    ~ImGuiLayer() { stop(); }
    ImGuiLayer(const ImGuiLayer&) = delete;
    ImGuiLayer& operator=(const ImGuiLayer&) = delete;

    // Makes the ImGui context with the dark style on an open window and
    // installs the window's panel hooks. False when the window is not open.
    bool start(Window& window);
    // Removes the hooks and both back ends and destroys the context.
    void stop();
    bool isStarted() const { return window_ != nullptr; }

    // Begins an ImGui frame. False, with no frame begun, while the window has
    // no renderer yet (a hidden window that was never shown).
    bool beginFrame();
    // Ends the frame begun by beginFrame(); the window draws it.
    void endFrame();

private:
    void drawOverPicture();
    void usePointerOverWindow();

    Window* window_ = nullptr;
    bool rendererStarted_ = false;
    bool framePending_ = false;  // a finished frame waits for the window's draw hook
};

}  // namespace media
