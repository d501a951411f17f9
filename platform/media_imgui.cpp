#include "platform/media_imgui.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include "platform/media_window.h"

namespace media {

bool ImGuiLayer::start(Window& window) {
    if (window_ != nullptr) return true;
    if (!window.isOpen()) return false;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // nothing written beside the program
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForSDLRenderer(window.sdlWindow());
    window_ = &window;
    window.setPanelHooks([](const SDL_Event& event) { ImGui_ImplSDL2_ProcessEvent(&event); },
                         [this] { drawOverPicture(); });
    return true;
}

void ImGuiLayer::stop() {
    if (window_ == nullptr) return;
    window_->clearPanelHooks();
    if (rendererStarted_) ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    window_ = nullptr;
    rendererStarted_ = false;
    framePending_ = false;
}

bool ImGuiLayer::beginFrame() {
    if (window_ == nullptr) return false;
    if (!rendererStarted_) {
        SDL_Renderer* renderer = window_->sdlRenderer();
        if (renderer == nullptr) return false;
        rendererStarted_ = ImGui_ImplSDLRenderer_Init(renderer);
        if (!rendererStarted_) return false;
    }
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    usePointerOverWindow();
    ImGui::NewFrame();
    return true;
}

void ImGuiLayer::usePointerOverWindow() {
    // The back end prefers SDL's global pointer position, which on X11 is
    // refreshed only by raw input events, and not every X server sends those
    // (a pointer moved by synthetic input is seen only at the next click).
    // While no button is held the pointer over the window is the window's
    // own position, which every motion event updates.
    SDL_Window* sdl = window_->sdlWindow();
    if (SDL_GetMouseFocus() != sdl || ImGui::IsAnyMouseDown()) return;
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    ImGui::GetIO().MousePos = ImVec2(float(x), float(y));
}

void ImGuiLayer::endFrame() {
    ImGui::Render();
    framePending_ = true;
}

void ImGuiLayer::drawOverPicture() {
    if (!framePending_) return;
    framePending_ = false;
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace media
