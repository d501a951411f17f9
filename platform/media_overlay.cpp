/*
 * Keeps one streaming texture that update() makes or remakes on demand and draw() copies to the
 * renderer it was made with. The renderer is only borrowed, and has to outlive the texture.
 */
#include "platform/media_overlay.h"

#include <SDL.h>

namespace media {

OverlayTexture::~OverlayTexture() { destroy(); }

void OverlayTexture::destroy() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    renderer_ = nullptr;
    width_ = height_ = 0;
}

bool OverlayTexture::update(SDL_Renderer* renderer, std::span<const uint8_t> bgra, int width, int height,
                            int stride) {
    if (renderer == nullptr || width <= 0 || height <= 0 || stride < width * 4) return false;
    // The last row needs no padding: 100 x 10 pixels at stride 512 take 9 * 512 + 400 = 5008
    // bytes, not 5120.
    if (bgra.size() < static_cast<std::size_t>(stride) * static_cast<std::size_t>(height - 1) +
                          static_cast<std::size_t>(width) * 4) {
        return false;
    }
    // A texture works only with the renderer that created it, so a new renderer forces a new
    // texture even at the same size.
    if (texture_ == nullptr || renderer != renderer_ || width != width_ || height != height_) {
        destroy();
        texture_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_BGRA32, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (texture_ == nullptr) return false;
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
        renderer_ = renderer;
        width_ = width;
        height_ = height;
    }
    return SDL_UpdateTexture(texture_, nullptr, bgra.data(), stride) == 0;
}

void OverlayTexture::draw(const Rect& target) {
    if (texture_ == nullptr) return;
    const SDL_FRect destination{target.x, target.y, target.width, target.height};
    SDL_RenderCopyF(renderer_, texture_, nullptr, &destination);
}

}  // namespace media
