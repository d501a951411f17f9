#pragma once
// A picture drawn over the window's own one: a BGRA streaming texture of
// any size, made again when the size changes, drawn with no blending into a
// rectangle of the window (the HD replacement films use it).

#include <cstdint>
#include <span>

#include "platform/media_picture.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace media {

class OverlayTexture {
public:
    OverlayTexture() = default;
    ~OverlayTexture();
    OverlayTexture(const OverlayTexture&) = delete;
    OverlayTexture& operator=(const OverlayTexture&) = delete;

    void destroy();
    // Replaces the pixels: height rows of stride bytes (at least width * 4).
    // False when the buffer is too short or no texture can be made.
    bool update(SDL_Renderer* renderer, std::span<const uint8_t> bgra, int width, int height, int stride);
    // Draws the whole texture into the rectangle; nothing before an update.
    void draw(const Rect& target);

private:
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace media
