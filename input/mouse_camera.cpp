// The game thread's share of the mouse look: the override of the game's
// camera controller that turns the camera directly in camera types 6 and 10,
// the one-time measurement of which way yaw and pitch move the picture, and
// the movement mixed into port 0's right stick in every other camera.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "input/input_clock.h"
#include "input/input_hooks.h"
#include "input/mouse_look.h"
#include "input/mouse_look_state.h"
#include "runtime/r5900_context.h"

namespace MouseLook {

namespace {

constexpr uint32_t kCameraMovePc = 0x268FE0;
// The addresses from here on are used by load and store as plain offsets from rdram.
constexpr uint32_t kMainCamera = 0x5227B0;
constexpr uint32_t kCameraRecordPointer = 0x5227B8;
constexpr uint32_t kCameraRecord = 0x4C80C0;
// The eye is the start of the camera record, with the look-at point, pitch and yaw 0x10, 0x20 and
// 0x22 bytes further on. These fixed addresses hold only while the game's record pointer equals
// kCameraRecord, which the override checks.
constexpr uint32_t kEye = 0x4C80C0;
constexpr uint32_t kLookAt = 0x4C80D0;
constexpr uint32_t kPitch = 0x4C80E0;
constexpr uint32_t kYaw = 0x4C80E2;
constexpr uint32_t kCameraType = 0x522930;
constexpr uint32_t kSecondPitchRange = 0x522933;
constexpr uint32_t kDirectBlocker = 0x522898;
constexpr uint32_t kHeldAnglesEnd1 = 0x52289C;
constexpr uint32_t kHeldAnglesEnd2 = 0x52289E;
constexpr uint32_t kType10Pitch = 0x5228AC;
constexpr uint32_t kType10Yaw = 0x5228AE;
constexpr uint32_t kArea = 0x4BD868;
constexpr uint32_t kScene = 0x4BD860;
constexpr uint32_t kCameraFlags = 0x4E96F3;
constexpr uint32_t kProjection = 0x4D2EB0;
constexpr uint32_t kStickRecordIndex = 0x4BC8A4;
constexpr uint32_t kDeadZoneBase = 0x4BBE85;
constexpr uint32_t kStickRecordSize = 0x1FC;

// Used twice: a longer gap between override calls drops the kept angles, and each direct call
// reserves the mouse movement for this long against mixIntoRightStick.
constexpr int64_t kDirectHoldMs = 250;
// A full turn is 4096 angle units, so 1024 units are a quarter turn.
constexpr double kRadiansPerUnit = 2.0 * std::numbers::pi / 4096.0;

// Copying bytes avoids alignment and aliasing trouble in the byte array. The value is taken in the
// host's byte order.
template <typename T>
T load(const uint8_t* rdram, uint32_t address) {
    T value;
    std::memcpy(&value, rdram + address, sizeof(T));
    return value;
}
template <typename T>
void store(uint8_t* rdram, uint32_t address, T value) {
    std::memcpy(rdram + address, &value, sizeof(T));
}

// Reads the low 12 bits as a signed angle from -2048 to 2047: 0xF00 is 3840, which becomes -256.
int signedPitch(uint16_t raw) {
    const int value = raw & 0xFFF;
    return value >= 0x800 ? value - 4096 : value;
}

struct PitchRange {
    int lower;
    int upper;
};
// Limits in angle units. Type 10 is tested first, so secondRange has no effect there. Each range
// spans 980 units, about 86 degrees.
PitchRange pitchRange(uint8_t cameraType, uint8_t secondRange) {
    if (cameraType == 10) return {-640, 340};
    if (secondRange == 1) return {-690, 290};
    return {-780, 200};
}

struct Vec3 {
    double x, y, z;
};

// Unit vector of the view: zero angles look along -z, a quarter turn of yaw along -x, and positive
// pitch raises y.
Vec3 forward(double yaw, double pitch) {
    return {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
}

// Multiplies the point as a row vector by the game's matrix, with the translation in row 3, then
// divides by w. A w near zero has no usable screen position, so it fails before the division.
bool project(const uint8_t* rdram, const Vec3& p, double& sx, double& sy) {
    float m[4][4];
    std::memcpy(m, rdram + kProjection, sizeof(m));
    const double w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
    if (!std::isfinite(w) || std::fabs(w) < 1e-6) return false;
    sx = (p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0]) / w;
    sy = (p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1]) / w;
    return std::isfinite(sx) && std::isfinite(sy);
}

// Rounds to nearest, halves away from zero.
long roundHalfAway(double v) { return std::lround(v); }

}  // namespace

// Projects the point straight ahead and two more with yaw and pitch slightly raised, and takes the
// signs from how they shift on the screen. A failure changes no sign and is tried again the next
// time direct control starts; a success is kept.
std::string measureCameraProjection(uint8_t* rdram, float pitchUnits, float yawUnits) {
    State& s = state();
    if (s.measured) return "measured";
    const Vec3 eye{load<float>(rdram, kEye), load<float>(rdram, kEye + 4), load<float>(rdram, kEye + 8)};
    const Vec3 look{load<float>(rdram, kLookAt), load<float>(rdram, kLookAt + 4), load<float>(rdram, kLookAt + 8)};
    const Vec3 d{look.x - eye.x, look.y - eye.y, look.z - eye.z};
    const double e = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!std::isfinite(e) || e < 0.001) return "not measured (no camera distance), defaults";
    const double yaw = yawUnits * kRadiansPerUnit;
    const double pitch = pitchUnits * kRadiansPerUnit;
    const Vec3 f = forward(yaw, pitch);
    // The dot product over the distance is the cosine of the angle between the real view and the
    // one computed from the angles. Below 0.98, about 11.5 degrees apart, the signs would come
    // from a wrong model.
    if ((d.x * f.x + d.y * f.y + d.z * f.z) / e < 0.98) {
        return "not measured (the camera's direction does not match its angles), defaults";
    }
    // 20 units are about 1.8 degrees.
    const double step = 20.0 * kRadiansPerUnit;
    const Vec3 directions[3] = {f, forward(yaw + step, pitch), forward(yaw, pitch + step)};
    double sx[3], sy[3];
    for (int i = 0; i < 3; ++i) {
        const Vec3 p{eye.x + directions[i].x * e, eye.y + directions[i].y * e, eye.z + directions[i].z * e};
        if (!project(rdram, p, sx[i], sy[i])) return "not measured (projection failed), defaults";
    }
    if (std::fabs(sx[1] - sx[0]) < 0.0001 || std::fabs(sy[2] - sy[0]) < 0.0001) {
        return "not measured (no movement on the screen), defaults";
    }
    // A larger x after raising yaw means that yaw grows to the right, so mouse right must add. A
    // smaller y after raising pitch counts as up, so mouse up must add.
    s.yawSign = sx[0] < sx[1] ? 1 : -1;
    s.pitchSign = sy[2] < sy[0] ? 1 : -1;
    s.measured = true;
    return "measured";
}

// Runs in place of the game's camera controller and calls the previous function exactly once on
// every path. New angles are stored before that call, so the controller works from them.
void cameraMoveOverride(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    State& s = state();
    GuestFunction previous = s.previousMove;
    auto next = [&] {
        if (previous != nullptr) previous(rdram, ctx, runtime);
    };
    // Calls for another camera object pass straight through, without refreshing the time of the
    // last override.
    if (ctx->pc != kCameraMovePc || ctx->u32(kRegA0) != kMainCamera || input_hooks::remoteControlActive()) {
        next();
        return;
    }
    const int64_t now = input_clock::nowMilliseconds();
    const uint32_t sceneKey = uint32_t(load<uint16_t>(rdram, kArea)) << 16 | load<uint16_t>(rdram, kScene);
    // After a pause or a change of area or scene the kept angles are stale. Dropping them makes
    // the next movement start from the game's own.
    if (!s.overrideCalled || now - s.lastOverrideMs > kDirectHoldMs || sceneKey != s.lastSceneKey) {
        s.directActive = false;
    }
    s.overrideCalled = true;
    s.lastOverrideMs = now;
    s.lastSceneKey = sceneKey;

    if (s.freeCameraMode.load() || (load<uint8_t>(rdram, kCameraFlags) & 0x08) != 0) {
        // Ends the reservation, so mixIntoRightStick may take the movement again at once.
        s.directUntil.store(0);
        next();
        return;
    }
    const uint8_t type = load<uint8_t>(rdram, kCameraType);
    const bool suitable = (type == 6 || type == 10) && load<int16_t>(rdram, kDirectBlocker) <= 0 &&
                          load<uint32_t>(rdram, kCameraRecordPointer) == kCameraRecord;
    if (!suitable) {
        s.directActive = false;
        s.directUntil.store(0);
        // Each type is reported once. Types 6 and 10 arrive here only because of the blocker or
        // the record pointer, so the message would be wrong for them.
        if (type != 6 && type != 10 && !s.reportedTypes.test(type)) {
            s.reportedTypes.set(type);
            std::printf("[vek] mouse camera: camera type 0x%02X is the game's own, the mouse works there as the "
                        "right stick\n",
                        unsigned(type));
            std::fflush(stdout);
        }
        next();
        return;
    }

    // Renewed even without movement, so the stick path does not take the mouse between two moves.
    s.directUntil.store(now + kDirectHoldMs);
    // While either value is nonzero the kept angles are dropped, so without movement the game's
    // own angles stand.
    if (load<uint16_t>(rdram, kHeldAnglesEnd1) != 0 || load<uint16_t>(rdram, kHeldAnglesEnd2) != 0) {
        s.directActive = false;
    }
    float dx, dy;
    {
        // Reading and clearing under one lock keeps movement added in between from being lost. The
        // smoothing is cleared so that no old stick push resumes later.
        std::lock_guard<std::mutex> hold(s.lock);
        dx = s.cameraDx;
        dy = s.cameraDy;
        s.cameraDx = s.cameraDy = 0;
        s.smoothX = s.smoothY = 0;
    }
    const PitchRange range = pitchRange(type, load<uint8_t>(rdram, kSecondPitchRange));

    if (dx != 0 || dy != 0) {
        // The first movement starts from the game's present angles, so the view does not jump.
        if (!s.directActive) {
            const uint16_t rawYaw = load<uint16_t>(rdram, kYaw);
            const uint16_t rawPitch = load<uint16_t>(rdram, kPitch);
            s.yawState = float(rawYaw & 0xFFF);
            s.pitchState = float(signedPitch(rawPitch));
            const std::string measurement = measureCameraProjection(rdram, s.pitchState, s.yawState);
            s.directActive = true;
            if (!s.directPrinted) {
                s.directPrinted = true;
                std::printf("[vek] mouse camera: direct (yaw 0x%06X, pitch 0x%06X), auto-level off; %.3f degrees per "
                            "pixel, mouse right = yaw %+d, mouse up = pitch %+d (%s), pitch kept in %d..%d\n",
                            unsigned(rawYaw), unsigned(rawPitch), s.settings.degreesPerPixel, s.yawSign, s.pitchSign,
                            measurement.c_str(), range.lower, range.upper);
                std::fflush(stdout);
            }
        }
        const double units = s.settings.unitsPerPixel;
        // fmod keeps the sign, so a negative result is wrapped: 10 - 30 gives -20, then 4076. The
        // state keeps fractions, so slow movement adds up.
        double yaw = std::fmod(double(s.yawState) + dx * s.yawSign * units, 4096.0);
        if (yaw < 0) yaw += 4096.0;
        s.yawState = float(yaw);
        // Mouse up is a negative dy, hence the minus: -10 pixels at speed 5 give about +17 units
        // when pitchSign is 1.
        double change = -double(dy) * s.pitchSign * units;
        if (s.settings.invertY) change = -change;
        const double old = s.pitchState;
        const double wanted = old + change;
        // The limits widen to include the old pitch, so a start outside the range does not snap.
        // With an upper limit of 200 and an old pitch of 260, a wish for 300 stays at 260 and one
        // for 150 is granted.
        s.pitchState = float(std::fmax(std::fmin(old, double(range.lower)),
                                       std::fmin(std::fmax(old, double(range.upper)), wanted)));
    } else if (!s.directActive) {
        next();
        return;
    }

    // The mask comes after rounding, because 4095.7 rounds to 4096 and must become 0.
    const uint16_t yawOut = uint16_t(roundHalfAway(s.yawState) & 0xFFF);
    // Going through int16_t keeps a negative pitch in two's complement: -100 is stored as 0xFF9C,
    // which signedPitch reads back as -100.
    const uint16_t pitchOut = uint16_t(int16_t(roundHalfAway(s.pitchState)));
    store<uint16_t>(rdram, kYaw, yawOut);
    store<uint16_t>(rdram, kPitch, pitchOut);
    if (type == 10) {
        store<uint16_t>(rdram, kType10Pitch, pitchOut);
        store<uint16_t>(rdram, kType10Yaw, yawOut);
    }
    next();
}

// Adds to what bytes 4 and 5 already hold, so it must run after the pad read has filled the frame.
void mixIntoRightStick(int port, uint8_t* frame) {
    State& s = state();
    if (port != 0 || !s.settings.mouseLook || frame == nullptr) return;
    const int64_t nowNs = input_clock::nowNanoseconds();
    const double dt = s.mixedBefore ? double(nowNs - s.lastMixNs) / 1e9 : 0.0;
    s.mixedBefore = true;
    s.lastMixNs = nowNs;

    float smoothX, smoothY;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        // The movement itself is left in place for cameraMoveOverride.
        if (nowNs / 1'000'000 < s.directUntil.load()) {
            // The direct camera spends the movement.
            s.smoothX = s.smoothY = 0;
            return;
        }
        const float dx = s.cameraDx;
        const float dy = s.cameraDy;
        s.cameraDx = s.cameraDy = 0;
        double tx = 0, ty = 0;
        // On the first call or after a gap of over 0.25 s the collected movement is dropped, as it
        // gives no meaningful speed.
        if (dt > 0 && dt <= 0.25) {
            // The 8 ms floor tames reads close together: 2 pixels in 1 ms would be a full push at
            // speed 5, but count as 0.25.
            const double step = std::fmax(dt, 0.008);
            tx = std::fmax(-1.0, std::fmin(1.0, dx / step * s.settings.stickSensitivity));
            ty = std::fmax(-1.0, std::fmin(1.0, dy / step * s.settings.stickSensitivity));
            if (s.settings.invertY) ty = -ty;
        }
        // Goes half of the way on each call: 0.5, 0.75, 0.875 towards 1. Once the mouse stops, the
        // remainder is cut to zero below 0.02; otherwise even a tiny rest would still push past
        // the dead zone.
        s.smoothX += float((tx - s.smoothX) * 0.5);
        s.smoothY += float((ty - s.smoothY) * 0.5);
        if (tx == 0 && std::fabs(s.smoothX) < 0.02f) s.smoothX = 0;
        if (ty == 0 && std::fabs(s.smoothY) < 0.02f) s.smoothY = 0;
        smoothX = s.smoothX;
        smoothY = s.smoothY;
    }
    if (smoothX == 0 && smoothY == 0) return;

    int zone = 0;
    if (s.rdram != nullptr) {
        const uint32_t index = load<uint32_t>(s.rdram, kStickRecordIndex);
        // An index above 7 leaves the zone at 0. The cap of 112 keeps at least 14 steps of travel
        // beyond the zone.
        if (index <= 7) zone = std::min<int>(load<uint8_t>(s.rdram, kDeadZoneBase + index * kStickRecordSize), 112);
    }
    if (zone != s.lastDeadZone) {
        s.lastDeadZone = zone;
        std::printf("[vek] mouse: the game's stick dead zone is %d of 127\n", zone);
        std::fflush(stdout);
    }
    auto push = [&](uint8_t& byte, float smooth) {
        if (smooth == 0) return;
        const double base = (double(byte) - 128.0) / 127.0;
        // Starts one step past the dead zone and spreads the rest: with zone 40, a smooth value of
        // 0.5 gives 41 + 43 = 84 steps, so a centred byte of 128 becomes 212.
        const double amount = ((zone + 1) + std::fabs(smooth) * (126 - zone)) / 127.0;
        const double v = std::fmax(-1.0, std::fmin(1.0, base + (smooth < 0 ? -amount : amount)));
        const long out = std::lround(v * 127.0 + 128.0);
        byte = uint8_t(std::clamp<long>(out, 0, 255));
    };
    push(frame[4], smoothX);
    push(frame[5], smoothY);
}

}  // namespace MouseLook
