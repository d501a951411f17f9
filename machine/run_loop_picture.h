#pragma once
// The window loop's picture handling: the picture from GSFrontEnd goes into
// a 640 x 512 staging buffer that the window's texture is updated from, and
// is drawn into the largest centred 4:3 rectangle of the window.

#include <cstdint>
#include <vector>

#include "platform/media_picture.h"

// The largest 4:3 rectangle that fits a window of width x height, centred:
// height min(width * 3 / 4, height), width that height * 4 / 3.
media::Rect letterboxRect(int windowWidth, int windowHeight);

// Zeroes staging (640 x 512 RGBA) and copies rows 0 .. min(height, 512) - 1
// of the packed width x height picture into it, min(width, 640) pixels each.
// The copy stops at the first row for which either buffer is too short.
void copyPictureToStaging(const std::vector<uint8_t>& picture, uint32_t width, uint32_t height,
                          std::vector<uint8_t>& staging);

// Fills rgba with width x height pixels of opaque magenta: what the window
// shows when GSFrontEnd has no picture.
void fillMagenta(std::vector<uint8_t>& rgba, uint32_t width, uint32_t height);
