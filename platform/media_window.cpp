/*
 * Runs an SDL window through its life: open() starts SDL and makes the window, beginFrame() and
 * endFrame() bracket each frame's drawing, and close() undoes it all. The renderer is made at once
 * for a shown window and otherwise by the first beginFrame() that finds the window visible. The
 * flag drawing_ ties a frame together: the drawing calls do nothing unless beginFrame() set it. A
 * picture given before there is a renderer waits in keptPicture_ until startRenderer() uploads it.
 */
#include "platform/media_window.h"

#include <SDL.h>
#include <stb_image.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/media_png.h"
#include "platform/media_sdl.h"

namespace media {

Window::Window() = default;

Window::~Window() { close(); }

// Closing first makes a second open() start from fresh state. Each failure after SDL has started
// also goes through close(), which copes with a half-opened window.
bool Window::open(const WindowOptions& options) {
    close();
    std::string error;
    if (!detail::startSdl(SDL_INIT_VIDEO, error)) {
        lastError_ = "the window system did not start: " + error;
        return false;
    }
    // Recorded at once, so that close() balances this start however far the opening gets.
    videoStarted_ = true;
    // Without controller support the run goes on with keyboard and mouse.
    gamepadsStarted_ = detail::startSdl(SDL_INIT_GAMECONTROLLER, error);

    Uint32 flags = 0;
    if (options.hidden) flags |= SDL_WINDOW_HIDDEN;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                               options.height, flags);
    if (window_ == nullptr) {
        // The message is built before close(), whose SDL calls could replace SDL's error text;
        // close() itself leaves lastError_ alone.
        lastError_ = std::string("the window could not be created: ") + SDL_GetError();
        close();
        return false;
    }
    if (!options.hidden && !startRenderer()) {
        close();
        return false;
    }
    pacer_ = std::make_unique<FramePacer>(options.clock != nullptr ? *options.clock : platform::realHostClock(),
                                          targetFps_);
    if (gamepadsStarted_) gamepad_.openFirstAvailable();
    // Sets the starting value; from here on the enter and leave events keep it current.
    input_.setCursorOnWindow(SDL_GetMouseFocus() == window_);
    lastError_.clear();
    return true;
}

// The order matters: textures go before the renderer that owns them, the renderer before its
// window, and the gamepad before its SDL subsystem stops. The target frame rate, the panel hooks
// and lastError_ outlive the close, so the next open() finds the first two still set.
void Window::close() {
    if (window_ != nullptr) releasePointer();
    gamepad_.close();
    picture_.destroy();
    overlay_.destroy();
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    renderer_ = nullptr;
    window_ = nullptr;
    if (gamepadsStarted_) detail::stopSdl(SDL_INIT_GAMECONTROLLER);
    if (videoStarted_) detail::stopSdl(SDL_INIT_VIDEO);
    gamepadsStarted_ = videoStarted_ = false;
    pacer_.reset();
    input_ = Input{};
    fullscreen_ = false;
    closeRequested_ = false;
    rendererFailed_ = false;
    drawing_ = false;
    presentCount_ = 0;
    keptPicture_.clear();
    keptPicture_.shrink_to_fit();
}

bool Window::startRenderer() {
    // One failure is final until close() clears the flag; otherwise drawsThisFrame() would try to
    // make a renderer again on every frame.
    if (rendererFailed_) return false;
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) {
        lastError_ = std::string("the window has no renderer: ") + SDL_GetError();
        rendererFailed_ = true;
        return false;
    }
    std::string error;
    if (!picture_.create(renderer_, error)) {
        lastError_ = "the picture texture could not be created: " + error;
        // A renderer without its picture texture is not kept: updatePicture() takes a non-null
        // renderer_ to mean that the texture exists.
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        rendererFailed_ = true;
        return false;
    }
    if (!keptPicture_.empty()) {
        picture_.update(keptPicture_);
        // clear() alone would keep the buffer's capacity, so the shrink asks for the memory back;
        // the picture now lives in the texture.
        keptPicture_.clear();
        keptPicture_.shrink_to_fit();
    }
    return true;
}

bool Window::drawsThisFrame() {
    if (window_ == nullptr || !isVisible()) return false;
    return renderer_ != nullptr || startRenderer();
}

void Window::setTitle(const std::string& title) {
    if (window_ != nullptr) SDL_SetWindowTitle(window_, title.c_str());
}

void Window::setSize(int width, int height) {
    if (window_ != nullptr) SDL_SetWindowSize(window_, width, height);
}

Size Window::drawableSize() const {
    Size size;
    if (renderer_ != nullptr) {
        SDL_GetRendererOutputSize(renderer_, &size.width, &size.height);
    } else if (window_ != nullptr) {
        SDL_GetWindowSizeInPixels(window_, &size.width, &size.height);
    }
    return size;
}

bool Window::setIconFromPng(const std::filesystem::path& path) {
    if (window_ == nullptr) return false;
    int width = 0;
    int height = 0;
    int channels = 0;
    // The 4 asks for RGBA whatever channels the file has, which the surface's row length of width
    // * 4 relies on. The surface borrows these pixels without copying them, so they are freed only
    // after it.
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (pixels == nullptr) return false;
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon != nullptr) {
        SDL_SetWindowIcon(window_, icon);
        SDL_FreeSurface(icon);
    }
    stbi_image_free(pixels);
    return icon != nullptr;
}

void Window::toggleBorderlessFullscreen() {
    if (window_ == nullptr) return;
    const bool on = !fullscreen_;
    // fullscreen_ changes only when SDL agrees, so after a refused switch the next toggle tries
    // the same direction again.
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) fullscreen_ = on;
    SDL_ShowWindow(window_);
}

bool Window::isVisible() const {
    return window_ != nullptr && (SDL_GetWindowFlags(window_) & SDL_WINDOW_HIDDEN) == 0;
}

bool Window::isFocused() const {
    return window_ != nullptr && (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool Window::isMinimized() const {
    return window_ != nullptr && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
}

bool Window::capturePointer() { return window_ != nullptr && SDL_SetRelativeMouseMode(SDL_TRUE) == 0; }

// Relative mouse mode is one setting for all of SDL, not one per window.
void Window::releasePointer() { SDL_SetRelativeMouseMode(SDL_FALSE); }

bool Window::isPointerCaptured() const { return window_ != nullptr && SDL_GetRelativeMouseMode() == SDL_TRUE; }

void Window::setTargetFps(int fps) {
    targetFps_ = fps;
    if (pacer_) pacer_->setTargetFps(fps);
}

void Window::beginFrame() {
    // Decided once per frame and held until endFrame(). A window shown halfway through a frame
    // therefore starts drawing with the next one.
    drawing_ = drawsThisFrame();
    if (!drawing_) return;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
}

void Window::endFrame() {
    if (window_ == nullptr) return;
    if (drawing_) {
        // The hook draws last, over picture and overlay, and before the present, after which the
        // back buffer's content can no longer be relied on.
        if (drawHook_) drawHook_();
        SDL_RenderPresent(renderer_);
        ++presentCount_;
        drawing_ = false;
    }
    // Waiting comes before reading the events, so the next frame gets input that arrived during
    // the wait. Both steps run for a hidden window too; pacer_ exists whenever open() has
    // succeeded.
    pacer_->frameDone();
    pollEvents();
}

bool Window::updatePicture(std::span<const uint8_t> rgba) {
    if (renderer_ != nullptr) return picture_.update(rgba);
    // A short buffer is refused, leaving an earlier kept picture as it was; bytes past
    // kPictureBytes are cut off.
    if (window_ == nullptr || rgba.size() < kPictureBytes) return false;
    keptPicture_.assign(rgba.begin(), rgba.begin() + std::ptrdiff_t(kPictureBytes));
    return true;
}

void Window::drawPicture(int sourceWidth, int sourceHeight, const Rect& target) {
    if (drawing_) picture_.draw(sourceWidth, sourceHeight, target);
}

void Window::drawOverlay(std::span<const uint8_t> bgra, int width, int height, int stride, bool changed,
                         const Rect& target) {
    // Unlike updatePicture(), this keeps nothing for later: changed pixels handed over while
    // nothing draws are not uploaded.
    if (!drawing_) return;
    // With changed false the texture of the last upload is drawn again. close() destroys that
    // texture, so the first overlay after a new open() has to come with changed set.
    if (changed && !overlay_.update(renderer_, bgra, width, height, stride)) return;
    overlay_.draw(target);
}

bool Window::saveScreenshotPng(const std::filesystem::path& path) {
    if (!drawing_) {
        lastError_ = "the window draws nothing while it is hidden";
        return false;
    }
    const Size size = drawableSize();
    if (size.width <= 0 || size.height <= 0) return false;
    const int rowBytes = size.width * 4;
    // Widened before multiplying, so that the product is not computed in int. A 1280 x 720 frame
    // has rows of 5120 bytes and 3686400 bytes in all.
    std::vector<uint8_t> pixels(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(size.height));
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, pixels.data(), rowBytes) != 0) {
        lastError_ = std::string("the frame could not be read: ") + SDL_GetError();
        return false;
    }
    // Alpha is every fourth byte, at 3, 7, 11 and so on. Whatever the render target held there
    // would otherwise show as transparency in the PNG.
    for (std::size_t alpha = 3; alpha < pixels.size(); alpha += 4) pixels[alpha] = 255;
    return writePngRgba(path, pixels.data(), size.width, size.height, rowBytes);
}

void Window::setPanelHooks(EventHook onEvent, DrawHook drawOverPicture) {
    eventHook_ = std::move(onEvent);
    drawHook_ = std::move(drawOverPicture);
}

}  // namespace media
