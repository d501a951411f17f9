#pragma once
// The free camera (VEK_FREECAM=1): F8 detaches the camera from the game, which
// holds still with its pad held neutral, while the keyboard, the mouse and the
// first gamepad fly it; digits jump to camera points of a text file, Ctrl +
// digits store the camera there; F8 again gives the game its camera back
// exactly as it was.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/guest_function.h"

namespace FreeCamera {

// Blanks, tabs, CR and LF trimmed at both ends.
std::string trimWhitespace(std::string_view text);
// The key (lower case) of a "key = value" line; empty for a blank line, a
// comment (';' or '#') or a line without '='. value, when given, gets the value.
std::string parseIniLine(std::string_view line, std::string* value = nullptr);
// The lines of the points file; false when it could not be opened.
bool loadPoints(const std::filesystem::path& file, std::vector<std::string>& lines);

// One camera point as its value holds it.
struct CameraPoint {
    float position[3] = {0, 0, 0};
    bool hasDirection = false;
    float direction[3] = {0, 0, 0};
    std::optional<uint32_t> area;
};
// None for fewer than three numbers or a number that is not finite.
std::optional<CameraPoint> parsePoint(std::string_view value);
// "x,y,z,dx,dy,dz,area" as a stored point writes it.
std::string formatPoint(const float position[3], const float direction[3], uint32_t area);

void setup(PS2Runtime* runtime);
void onFrame(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void cameraMoveOverride(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void viewOverride(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void enter(uint8_t* rdram);

// What tests look at.
bool isActive();
std::array<float, 3> position();
std::array<float, 3> viewDirection();
void resetForTest();

}  // namespace FreeCamera
