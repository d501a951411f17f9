/*
 * Detaches the view from the game's camera and flies it by keyboard, mouse or gamepad. setup wraps
 * three guest functions: the buffer swap, where onFrame takes input and moves the camera, and the
 * two camera functions, where the free eye and target are written over the main camera block
 * before the game's view function runs. They share one state; enter fills it from the game's block
 * and leave puts the saved block back. Points are kept as lines of a text file. setup has to run
 * first, since the overrides call the entries it saves.
 */
#include "port/free_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "input/input_hooks.h"
#include "input/mouse_look.h"
#include "input/pad_state.h"
#include "platform/env_switch.h"
#include "platform/media_input_codes.h"
#include "port/checked_file.h"
#include "port/game_layout.h"
#include "port/game_memory.h"
#include "port/hotkeys.h"
#include "port/port_clock.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace FreeCamera {
namespace {

using namespace GameLayout;

// Radians, about 84.8 degrees. Short of straight up or down the horizontal part of the view keeps
// some length (cos 1.48 is about 0.09), so the yaw still shows in the direction.
constexpr float kMaxPitch = 1.48f;
constexpr uint64_t kGameCameraRecentFrames = 3;
constexpr int64_t kPrintEveryNs = 2'000'000'000;

const char* const kPointsHeader[] = {
    "; Kestrava free camera points (DEBUG page, FREE CAMERA). In the game: F8 detaches the",
    "; camera, 1-9 jumps to a point, Ctrl+1-9 saves the camera there.",
    "; pointN=x,y,z,dx,dy,dz,area   (dx,dy,dz = where it looks; area in hex, optional)",
};

struct Saved {
    GuestFunction swap = nullptr, move = nullptr, view = nullptr;
};
Saved saved;

struct State {
    bool active = false;
    uint64_t frame = 0;
    // Without this flag the zero in gameCameraFrame would pass for a recent camera during the
    // first frames.
    bool gameCameraRan = false;
    uint64_t gameCameraFrame = 0;
    float x = 0, y = 0, z = 0;
    float yaw = 0, pitch = 0;
    // Both take the eye-to-target distance at entry: one keeps the target that far ahead, the
    // other sets units per second.
    float lookDistance = 1.0f, baseSpeed = 1.0f;
    // Each is +1 or -1. enter measures them on the screen, so that up and right on the controls
    // match the picture whichever way the game's axes run.
    float upSign = -1.0f, rightSign = 1.0f, yawSign = 1.0f;
    uint8_t block[kCameraBlockBytes] = {};
    int64_t lastFlightNs = 0, lastPrintNs = 0;
    hotkeys::KeyEdge f8;
    hotkeys::KeyEdge digits[9];
    std::filesystem::path points = "camera_points.ini";
    bool invertRightY = false;
};
State state;

bool letTheGameRun() {
    static const bool run = platform::envStartsWithOne("VEK_FREECAM_RUN");
    return run;
}
// With this on, a number key may also enter the free camera by itself, without F8 first.
bool remoteJumps() {
    static const bool on = platform::envExists("VEK_TELECOMANDO");
    return on;
}

template <typename T>
T readOr(uint8_t* rdram, uint32_t address) {
    T value{};
    game_memory::read(rdram, address, value);
    return value;
}

std::string placeText(uint8_t* rdram) {
    char text[48];
    std::snprintf(text, sizeof(text), "area %03x scene %u", readOr<uint16_t>(rdram, kAreaHalfword),
                  readOr<uint16_t>(rdram, kSceneHalfword));
    return text;
}

// A unit vector: yaw 0 and pitch 0 look along +Z, and yaw pi/2 along +X. upSign turns positive
// pitch into up on the screen.
void direction(float out[3]) {
    out[0] = std::sin(state.yaw) * std::cos(state.pitch);
    out[1] = std::sin(state.pitch) * state.upSign;
    out[2] = std::cos(state.yaw) * std::cos(state.pitch);
}

void printCamera(uint8_t* rdram, const std::string& what) {
    float d[3];
    direction(d);
    std::printf("[vek] %s %.2f %.2f %.2f looking %.4f %.4f %.4f (%s)\n", what.c_str(), state.x, state.y, state.z, d[0],
                d[1], d[2], placeText(rdram).c_str());
    std::fflush(stdout);
}

// Pitch and yaw that look along (dx, dy, dz).
void lookAlong(float dx, float dy, float dz) {
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(length > 0.000001f)) return;
    // The inverse of direction(): upSign is 1 or -1, so multiplying by it again undoes it. The
    // clamp keeps rounding from pushing asin's argument past 1.
    const float sine = std::clamp(dy / length * state.upSign, -1.0f, 1.0f);
    state.pitch = std::clamp(std::asin(sine), -kMaxPitch, kMaxPitch);
    // Looking straight up or down has no heading, so the yaw is left as it was.
    if (std::fabs(dx / length) > 0.000001f || std::fabs(dz / length) > 0.000001f) {
        state.yaw = std::atan2(dx / length, dz / length);
    }
}

// The eye and target of the free camera into the main camera block.
void writeView(uint8_t* rdram) {
    uint8_t* block = game_memory::range(rdram, kMainCameraBlock, kCameraBlockBytes);
    if (!block) return;
    float d[3];
    direction(d);
    const float eye[3] = {state.x, state.y, state.z};
    for (int i = 0; i < 3; ++i) {
        game_memory::put(block, kCameraEye + 4 * i, eye[i]);
        game_memory::put(block, kCameraTarget + 4 * i, eye[i] + d[i] * state.lookDistance);
    }
    game_memory::put<uint16_t>(block, kCameraHeldZero, 0);
}

// A point through the game's view-projection matrix; false when it does not project usably.
bool project(uint8_t* rdram, const float p[3], float& sx, float& sy) {
    const uint8_t* matrix = game_memory::range(rdram, kViewProjection, 64);
    if (!matrix) return false;
    float m[16];
    std::memcpy(m, matrix, sizeof(m));
    // The point is a row vector with w = 1, so the translation sits in m[12] to m[15]. A w near
    // zero would blow up the divisions below.
    const float w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
    if (!std::isfinite(w) || std::fabs(w) < 0.000001f) return false;
    sx = (p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12]) / w;
    sy = (p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13]) / w;
    return std::isfinite(sx) && std::isfinite(sy);
}

// A game camera last seen at frame 100 still counts at frame 103 and no longer at 104.
bool gameCameraRecent() { return state.gameCameraRan && state.frame - state.gameCameraFrame <= kGameCameraRecentFrames; }

void leave(uint8_t* rdram) {
    if (uint8_t* block = game_memory::range(rdram, kMainCameraBlock, kCameraBlockBytes)) {
        std::memcpy(block, state.block, kCameraBlockBytes);
    }
    ps2_stubs::clearPadOverride();
    MouseLook::setFreeCameraMode(false);
    state.active = false;
    std::printf("[vek] free camera off: the game's camera is back, the game goes on\n");
    std::fflush(stdout);
}

bool ctrlHeld() {
    // Both are looked at, so that each one's press is spent at this frame.
    const bool left = hotkeys::keyHeld(media::key::LeftControl);
    const bool right = hotkeys::keyHeld(media::key::RightControl);
    return left || right;
}

void jumpToPoint(uint8_t* rdram, int n) {
    if (!state.active) {
        if (!remoteJumps()) return;
        if (!gameCameraRecent()) {
            std::printf("[vek] camera point %d: not now (only while playing: not in films, events, menus or loading)\n", n);
            std::fflush(stdout);
            return;
        }
        enter(rdram);
    }
    std::vector<std::string> lines;
    std::string refusal;
    const bool opened = loadPoints(state.points, lines, &refusal);
    // A refusal means the file could not be taken; an absent file has no refusal and falls through
    // to the message that the point is missing.
    if (!refusal.empty()) {
        std::printf("[vek] camera point %d: %s not read (%s)\n", n, state.points.string().c_str(), refusal.c_str());
        std::fflush(stdout);
        return;
    }
    const std::string key = "point" + std::to_string(n);
    std::optional<std::string> found;
    for (const std::string& line : lines) {
        std::string value;
        // No break here: with duplicate lines the last one wins.
        if (parseIniLine(line, &value) == key) found = value;
    }
    if (!found) {
        std::printf("[vek] camera point %d: not in %s%s\n", n, state.points.string().c_str(),
                    opened ? "" : " (the file does not exist yet)");
        std::fflush(stdout);
        return;
    }
    const std::optional<CameraPoint> point = parsePoint(*found);
    if (!point) {
        std::printf("[vek] camera point %d: cannot read \"%s\" (pointN=x,y,z,dx,dy,dz,area)\n", n, found->c_str());
        std::fflush(stdout);
        return;
    }
    state.x = point->position[0];
    state.y = point->position[1];
    state.z = point->position[2];
    if (point->hasDirection) lookAlong(point->direction[0], point->direction[1], point->direction[2]);
    printCamera(rdram, "camera point " + std::to_string(n) + " jumped:");
    const uint16_t area = readOr<uint16_t>(rdram, kAreaHalfword);
    if (point->area && *point->area != area) {
        std::printf("[vek] camera point %d was saved in area %03x, this is area %03x: the place may be empty here\n", n,
                    *point->area, area);
        std::fflush(stdout);
    }
}

// The file's lines when it is one we may rewrite; false (with its line) when it is damaged.
bool readPointsForStore(int n, std::vector<std::string>& lines) {
    std::string refusal;
    if (!loadPoints(state.points, lines, &refusal)) {
        if (refusal.empty()) {
            lines.assign(std::begin(kPointsHeader), std::end(kPointsHeader));
            return true;
        }
        std::printf("[vek] camera point %d NOT saved: %s not read (%s), left as it is\n", n,
                    state.points.string().c_str(), refusal.c_str());
        std::fflush(stdout);
        return false;
    }
    bool damaged = false;
    // A text file of points has no use for NUL bytes; one that holds them is probably something
    // else, and rewriting it would destroy it.
    for (const std::string& line : lines) damaged = damaged || line.find('\0') != std::string::npos;
    if (damaged) {
        std::printf("[vek] camera point %d NOT saved: %s does not look like a points file, left as it is\n", n,
                    state.points.string().c_str());
        std::fflush(stdout);
    }
    return !damaged;
}

void storePoint(uint8_t* rdram, int n) {
    if (!state.active) {
        std::printf("[vek] camera point %d not saved: press F8 first (free camera)\n", n);
        std::fflush(stdout);
        return;
    }
    std::vector<std::string> lines;
    if (!readPointsForStore(n, lines)) return;
    const std::string key = "point" + std::to_string(n);
    float d[3];
    direction(d);
    const float eye[3] = {state.x, state.y, state.z};
    const std::string line = key + "=" + formatPoint(eye, d, readOr<uint16_t>(rdram, kAreaHalfword));
    bool replaced = false;
    // Every line with this key is rewritten, so duplicates end up equal and a later jump reads the
    // new point; the remaining lines are kept as read.
    for (std::string& existing : lines) {
        if (parseIniLine(existing) == key) {
            existing = line;
            replaced = true;
        }
    }
    if (!replaced) lines.push_back(line);
    std::string contents;
    for (const std::string& kept : lines) contents += kept + "\n";
    std::string why;
    if (!checked_file::replace(state.points, contents, &why)) {
        std::printf("[vek] camera point %d NOT saved: cannot write %s (%s)\n", n, state.points.string().c_str(),
                    why.c_str());
    } else {
        std::printf("[vek] camera point %d saved: %.2f %.2f %.2f looking %.4f %.4f %.4f (%s) in %s\n", n, state.x, state.y,
                    state.z, d[0], d[1], d[2], placeText(rdram).c_str(), state.points.string().c_str());
    }
    std::fflush(stdout);
}

float deadZone(float v) {
    if (std::fabs(v) < 0.2f) return 0.0f;
    return v > 0 ? (v - 0.2f) / 0.8f : (v + 0.2f) / 0.8f;
}

float held(int key) { return hotkeys::keyDown(key) ? 1.0f : 0.0f; }

void fly(uint8_t* rdram) {
    using namespace media::key;
    const int64_t now = port_clock::nowNanoseconds();
    // A stall moves the camera by at most a tenth of a second's flight, and a clock that steps
    // back moves it by none.
    const float dt = std::clamp(static_cast<float>((now - state.lastFlightNs) / 1e9), 0.0f, 0.1f);
    state.lastFlightNs = now;
    float forward = held(W) - held(S), right = held(D) - held(A), up = held(E) - held(Q);
    float turn = held(Right) - held(Left), tilt = held(Up) - held(Down);
    bool fast = hotkeys::keyDown(LeftShift) || hotkeys::keyDown(RightShift);
    if (!input_hooks::remoteControlActive()) {
        const media::InputSnapshot host = media::publishedInput().latest();
        if (host.isGamepadAvailable()) {
            right += deadZone(host.gamepadAxis(media::pad::LeftX));
            forward -= deadZone(host.gamepadAxis(media::pad::LeftY));
            turn += deadZone(host.gamepadAxis(media::pad::RightX));
            const float rightY = deadZone(host.gamepadAxis(media::pad::RightY));
            tilt += state.invertRightY ? rightY : -rightY;
            up += (host.isGamepadButtonDown(media::pad::RightTrigger2) ? 1.0f : 0.0f) -
                  (host.isGamepadButtonDown(media::pad::LeftTrigger2) ? 1.0f : 0.0f);
            fast = fast || host.isGamepadButtonDown(media::pad::RightTrigger1);
        }
    }
    const float turnRate = fast ? 3.2f : 1.6f;
    const float moveFactor = fast ? 4.0f : 1.0f;
    // Key and stick are summed, so the clamp keeps both together from turning faster than one at
    // full tilt.
    state.yaw += dt * turnRate * std::clamp(turn, -1.0f, 1.0f) * state.yawSign;
    state.pitch += dt * turnRate * std::clamp(tilt, -1.0f, 1.0f);
    float mouseYaw = 0, mousePitch = 0;
    // Mouse deltas are amounts already turned, so they are not scaled by dt or clamped like the
    // rates above.
    if (MouseLook::takeFreeCameraDeltas(mouseYaw, mousePitch)) {
        state.yaw += state.yawSign * mouseYaw;
        state.pitch -= mousePitch;
    }
    forward = std::clamp(forward, -1.0f, 1.0f);
    right = std::clamp(right, -1.0f, 1.0f);
    up = std::clamp(up, -1.0f, 1.0f);
    state.pitch = std::clamp(state.pitch, -kMaxPitch, kMaxPitch);
    // With a distance of 500 at entry and dt 0.02, a full step is 10 units, or 40 with the fast
    // control.
    const float m = dt * moveFactor * state.baseSpeed;
    float d[3];
    direction(d);
    state.x += d[0] * forward * m;
    state.y += d[1] * forward * m;
    state.z += d[2] * forward * m;
    // (cos yaw, -sin yaw) is the level vector at right angles to the heading (sin yaw, cos yaw),
    // so strafing does not climb, whatever the pitch.
    state.x += std::cos(state.yaw) * state.rightSign * right * m;
    state.z -= std::sin(state.yaw) * state.rightSign * right * m;
    state.y += state.upSign * up * m;
    if (now - state.lastPrintNs >= kPrintEveryNs) {
        state.lastPrintNs = now;
        printCamera(rdram, "camera at");
    }
}

}  // namespace

bool isActive() { return state.active; }
std::array<float, 3> position() { return {state.x, state.y, state.z}; }
std::array<float, 3> viewDirection() {
    float d[3];
    direction(d);
    return {d[0], d[1], d[2]};
}

// The camera block is not restored here, as no guest memory is at hand; the pad and mouse are
// released because their modes live outside state.
void resetForTest() {
    if (state.active) {
        ps2_stubs::clearPadOverride();
        MouseLook::setFreeCameraMode(false);
    }
    state = State{};
    saved = Saved{};
}

void setup(PS2Runtime* runtime) {
    if (!platform::envEquals("VEK_FREECAM", "1")) return;
    // Taken before the replacements below, so that they refer to what was installed until now and
    // not to our own overrides.
    saved.swap = runtime->entryToWrap(kBufferSwap);
    saved.move = runtime->entryToWrap(kCameraMove);
    saved.view = runtime->entryToWrap(kCameraView);
    std::filesystem::path points =
        platform::envIsNonEmpty("VEK_CAMERA_POINTS") ? platform::envValue("VEK_CAMERA_POINTS") : "camera_points.ini";
    std::error_code error;
    // Made absolute now, so a later change of working directory does not move the file; when that
    // fails the path is kept as given.
    const std::filesystem::path absolute = std::filesystem::absolute(points, error);
    state.points = error ? points : absolute;
    state.invertRightY = platform::envEquals("VEK_PAD_INVERT_Y", "1");
    runtime->replaceGuestFunction(kBufferSwap, &onFrame);
    runtime->replaceGuestFunction(kCameraMove, &cameraMoveOverride);
    runtime->replaceGuestFunction(kCameraView, &viewOverride);
    std::printf("[vek] free camera ready: F8 in the game (points: %s)\n", state.points.string().c_str());
    std::fflush(stdout);
}

void enter(uint8_t* rdram) {
    uint8_t* block = game_memory::range(rdram, kMainCameraBlock, kCameraBlockBytes);
    if (!block) return;
    std::memcpy(state.block, block, kCameraBlockBytes);
    float eye[3], target[3];
    for (int i = 0; i < 3; ++i) {
        eye[i] = game_memory::at<float>(block, kCameraEye + 4 * i);
        target[i] = game_memory::at<float>(block, kCameraTarget + 4 * i);
    }
    state.x = eye[0];
    state.y = eye[1];
    state.z = eye[2];
    const float toTarget[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float distance =
        std::sqrt(toTarget[0] * toTarget[0] + toTarget[1] * toTarget[1] + toTarget[2] * toTarget[2]);
    // With eye and target together, or a distance that is not finite, there is no direction to
    // take, so the view falls back to +Z with distance and speed 1.
    const bool usable = std::isfinite(distance) && distance > 0.001f;
    state.lookDistance = state.baseSpeed = usable ? distance : 1.0f;
    float unit[3] = {0, 0, 1};
    if (usable) {
        for (int i = 0; i < 3; ++i) unit[i] = toTarget[i] / distance;
    }
    state.upSign = game_memory::at<float>(block, kCameraUpGuess) > 0 ? -1.0f : 1.0f;

    const float spread = 0.1f * state.lookDistance;
    const float ahead[3] = {eye[0] + unit[0] * state.lookDistance, eye[1] + unit[1] * state.lookDistance,
                            eye[2] + unit[2] * state.lookDistance};
    const char* upNote = " (not measured)";
    float ax, ay, bx, by;
    const float raised[3] = {ahead[0], ahead[1] + spread, ahead[2]};
    // Raises the point ahead by a tenth of the distance in Y and compares screen Y, which grows
    // downward: going from 240 to 220 means +Y is up, so upSign is 1. This must precede lookAlong,
    // which uses the sign.
    if (project(rdram, ahead, ax, ay) && project(rdram, raised, bx, by) && std::fabs(by - ay) > 0.001f) {
        state.upSign = by < ay ? 1.0f : -1.0f;
        upNote = "";
    }
    state.yaw = 0;
    state.pitch = 0;
    lookAlong(unit[0], unit[1], unit[2]);
    const char* rightNote = " (not measured)";
    state.rightSign = state.yawSign = 1.0f;
    // The same test sideways, and it needs the yaw just found: a step along the assumed right
    // vector that lands further left flips both the strafing and the turning sign.
    const float moved[3] = {ahead[0] + spread * std::cos(state.yaw), ahead[1], ahead[2] - spread * std::sin(state.yaw)};
    if (project(rdram, ahead, ax, ay) && project(rdram, moved, bx, by) && std::fabs(bx - ax) > 0.001f) {
        state.rightSign = state.yawSign = bx < ax ? -1.0f : 1.0f;
        rightNote = "";
    }

    // In the pad's button word a set bit is a released button, and 128 is a centred stick, so the
    // game sees an idle pad while the keys fly the camera.
    ps2_stubs::setPadOverride(0xFFFF, 128, 128, 128, 128);
    state.active = true;
    MouseLook::setFreeCameraMode(true);
    state.lastFlightNs = state.lastPrintNs = port_clock::nowNanoseconds();
    std::printf("[vek] free camera on (%s): F8 back to the game; WASD move, Q/E down/up, arrows or the mouse turn, "
                "Shift faster; 1-9 jump, Ctrl+1-9 save (%s)\n",
                placeText(rdram).c_str(), state.points.string().c_str());
    std::printf("[vek] free camera: up is %sY%s, right sign %+d%s, distance %.2f\n", state.upSign > 0 ? "+" : "-",
                upNote, static_cast<int>(state.rightSign), rightNote, state.lookDistance);
    printCamera(rdram, "camera at");
}

void cameraMoveOverride(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // Another pc means the function is being continued part-way, so it goes straight to the
    // original.
    if (ctx->pc != kCameraMove) {
        saved.move(rdram, ctx, runtime);
        return;
    }
    if (state.active) {
        writeView(rdram);
        // Skips the game's move and enters the view function in its place, with the main block as
        // a0 and 0 as a1. ra is untouched, so the view returns to the move's caller.
        ctx->gpr[kRegA0].u64[0] = kMainCameraBlock;
        ctx->gpr[kRegA1].u64[0] = 0;
        ctx->pc = kCameraView;
        saved.view(rdram, ctx, runtime);
        return;
    }
    // Calls with bit 27 set do not count as play, so F8 is refused once the last counted one is
    // more than three frames old.
    if (!(readOr<uint32_t>(rdram, kGameStateWord) & (1u << 27))) {
        state.gameCameraRan = true;
        state.gameCameraFrame = state.frame;
    }
    saved.move(rdram, ctx, runtime);
}

void viewOverride(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // Catches view calls that did not come through the move override; other camera blocks pass
    // unchanged.
    if (state.active && ctx->pc == kCameraView && ctx->u32(kRegA0) == kMainCameraBlock) {
        writeView(rdram);
        ctx->gpr[kRegA1].u64[0] = 0;
    }
    saved.view(rdram, ctx, runtime);
}

void onFrame(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ++state.frame;
    if (ctx->pc == kBufferSwap && hotkeys::windowPresent()) {
        if (state.f8.pressedNow(hotkeys::keyHeld(media::key::F8))) {
            if (state.active) {
                leave(rdram);
            } else if (!gameCameraRecent()) {
                std::printf("[vek] free camera: not now (only while playing: not in films, events, menus or loading)\n");
                std::fflush(stdout);
            } else {
                enter(rdram);
            }
        }
        const bool ctrl = ctrlHeld();
        // Each digit's edge is fed every frame, so a held key acts once. F8 is handled before, so
        // a digit in the same frame already sees the new mode.
        for (int n = 1; n <= 9; ++n) {
            if (!state.digits[n - 1].pressedNow(hotkeys::keyHeld(media::key::Digit0 + n))) continue;
            if (ctrl) {
                storePoint(rdram, n);
            } else {
                jumpToPoint(rdram, n);
            }
        }
        if (state.active) fly(rdram);
    }
    if (state.active && !letTheGameRun()) {
        uint32_t word = 0;
        // Adds bits to the word just read, so its other flags stay; this is repeated at each swap
        // while the camera is active.
        if (game_memory::read(rdram, kGameStateWord, word)) game_memory::write(rdram, kGameStateWord, word | kGameHoldBits);
    }
    saved.swap(rdram, ctx, runtime);
}

}  // namespace FreeCamera
