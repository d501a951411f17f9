/*
 * Holds the window's picture in one texture of constant size: create() makes and blanks it,
 * update() uploads a full buffer, and draw() stretches its top-left part over a rectangle. Without
 * a texture, update() fails and draw() does nothing.
 */
#include "platform/media_picture.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

namespace media {

PictureTexture::~PictureTexture() { destroy(); }

bool PictureTexture::create(SDL_Renderer* renderer, std::string& error) {
    destroy();
    texture_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, kPictureWidth,
                                 kPictureHeight);
    if (texture_ == nullptr) {
        error = SDL_GetError();
        return false;
    }
    renderer_ = renderer;
    // The picture is the whole frame: its alpha must not let the black behind
    // it show through.
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    // Nearest sampling keeps pixel edges hard when the picture is scaled.
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    // A new streaming texture has undefined contents, so it is filled before anything can draw it.
    const std::vector<uint8_t> transparentBlack(kPictureBytes, 0);
    update(transparentBlack);
    return true;
}

void PictureTexture::destroy() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    renderer_ = nullptr;
}

bool PictureTexture::update(std::span<const uint8_t> rgba) {
    // A full picture is 640 * 4 * 512 = 1310720 bytes; a longer buffer is accepted and its tail
    // ignored.
    if (texture_ == nullptr || rgba.size() < kPictureBytes) return false;
    return SDL_UpdateTexture(texture_, nullptr, rgba.data(), static_cast<int>(kPictureRowBytes)) == 0;
}

void PictureTexture::draw(int sourceWidth, int sourceHeight, const Rect& target) {
    if (texture_ == nullptr) return;
    // Asking for 800 x 600 draws 640 x 512, still stretched over the whole target.
    sourceWidth = std::min(sourceWidth, kPictureWidth);
    sourceHeight = std::min(sourceHeight, kPictureHeight);
    if (sourceWidth <= 0 || sourceHeight <= 0) return;
    const SDL_Rect source{0, 0, sourceWidth, sourceHeight};
    const SDL_FRect destination{target.x, target.y, target.width, target.height};
    SDL_RenderCopyF(renderer_, texture_, &source, &destination);
}

}  // namespace media
