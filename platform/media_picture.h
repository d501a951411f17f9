#pragma once
// The picture of the window: one 640 x 512 RGBA streaming texture, updated
// from a buffer and drawn scaled into a rectangle.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

struct SDL_Renderer;
struct SDL_Texture;

namespace media {

inline constexpr int kPictureWidth = 640;
inline constexpr int kPictureHeight = 512;
inline constexpr std::size_t kPictureRowBytes = kPictureWidth * 4;
inline constexpr std::size_t kPictureBytes = kPictureRowBytes * kPictureHeight;

// A rectangle of the window, in pixels.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

class PictureTexture {
public:
    PictureTexture() = default;
    ~PictureTexture();
    PictureTexture(const PictureTexture&) = delete;
    PictureTexture& operator=(const PictureTexture&) = delete;

    // Made transparent black. False with the library's message in error.
    bool create(SDL_Renderer* renderer, std::string& error);
    void destroy();

    // Replaces the whole picture: kPictureHeight rows of kPictureRowBytes.
    // False when the buffer is shorter than kPictureBytes or there is no texture.
    bool update(std::span<const uint8_t> rgba);

    // Draws the top-left sourceWidth x sourceHeight pixels of the picture,
    // as they are (no blending), into the rectangle. Nothing for an empty source.
    void draw(int sourceWidth, int sourceHeight, const Rect& target);

private:
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
};

}  // namespace media
