#pragma once
// The free camera (VEK_FREECAM=1): F8 detaches the camera from the game, which
// holds still with its pad held neutral, while the keyboard, the mouse and the
// first gamepad fly it; digits jump to camera points of a text file, Ctrl +
// digits store the camera there; F8 again gives the game its camera back
// exactly as it was.

#include <array>
#include <cstddef>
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
// The most a points file may hold: nine points, their comments and a good
// deal of other lines fit many times over.
inline constexpr std::size_t kMaxPointsFileBytes = 1 << 20;
// The lines of the points file, read as a regular file of at most
// kMaxPointsFileBytes (a FIFO or a device is never waited on); false when it
// could not be read. `refusal`, when given, is then empty for a file that is
// not there, else says why a file that is there was not read.
bool loadPoints(const std::filesystem::path& file, std::vector<std::string>& lines, std::string* refusal = nullptr);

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
