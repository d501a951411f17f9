// MouseLook's settings and the free camera's share of the movement.

#include "input/mouse_look.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "input/mouse_look_state.h"
#include "platform/env_switch.h"
#include "runtime/ps2_runtime.h"

namespace MouseLook {

namespace {
// The entry that setup wraps. cameraMoveOverride compares the program counter with its own copy of
// this number; if the two differed, it would pass each call on untouched.
constexpr uint32_t kCameraMovePc = 0x268FE0;
}  // namespace

// Built on the first call, which C++ makes safe between threads. The fields are not all protected:
// the deltas and smoothing need s.lock.
State& state() {
    static State s;
    return s;
}

// Missing, empty or unreadable text gives 5. Other values are clamped before rounding, so 12 gives
// 10, 0 gives 1 and 7.5 gives 8.
int speedFromText(const char* text) {
    if (text == nullptr || *text == '\0') return 5;
    const std::optional<double> value = platform::parseWholeDecimal(text);
    if (!value) return 5;
    const double clamped = std::fmin(std::fmax(*value, 1.0), 10.0);
    return int(clamped + 0.5);
}

// The reason to report beside speedFromText's result, null when there is none. A value of 12 is
// still used, as 10, but reported as outside the range.
const char* speedRefusal(const char* text) {
    if (text == nullptr || *text == '\0') return nullptr;
    const std::optional<double> value = platform::parseWholeDecimal(text);
    if (!value) return "not a number from 1 to 10";
    if (*value < 1.0 || *value > 10.0) return "outside 1 to 10";
    return nullptr;
}

// The settings are read and printed even when mouse look is off; only the hook depends on it and
// on a runtime.
void setup(PS2Runtime* runtime) {
    State& s = state();
    s.rdram = runtime != nullptr ? runtime->memory.getRDRAM() : nullptr;
    Settings& set = s.settings;
    set.mouseLook = platform::envStartsWithOne("VEK_MOUSE_LOOK");
    set.invertY = platform::envStartsWithOne("VEK_MOUSE_INVERT_Y");
    const char* speedText = platform::envValue("VEK_MOUSE_SPEED");
    set.speed = speedFromText(speedText);
    if (const char* refusal = speedRefusal(speedText)) {
        platform::reportSwitchValue("VEK_MOUSE_SPEED", speedText, refusal, "speed " + std::to_string(set.speed));
    }
    // Full stick per pixel a second: at speed 5 a full push takes 1000 pixels a second, at speed 6
    // about 741.
    set.stickSensitivity = std::pow(1.35, set.speed - 5) / 1000.0;
    // 0.15 degrees at speed 5 and about 0.56 at speed 10. The radians and angle units below derive
    // from it, so the free and direct cameras turn equally far for the same movement.
    set.degreesPerPixel = 0.15 * std::pow(1.3, set.speed - 5);
    set.radiansPerPixel = set.degreesPerPixel * std::numbers::pi / 180.0;
    set.unitsPerPixel = set.degreesPerPixel * 4096.0 / 360.0;
    std::printf("[vek] mouse look: %s, speed %d, invert %s%s\n", set.mouseLook ? "on" : "off", set.speed,
                set.invertY ? "on" : "off",
                set.mouseLook ? " (click in the game window to turn the camera with the mouse; Alt gives the pointer back)"
                              : "");
    std::fflush(stdout);
    if (!set.mouseLook || runtime == nullptr) return;
    // The chain on the camera controller: mouse look, then whatever was there.
    // A second set-up finds the override already there and keeps the chain.
    const GuestFunction current = runtime->entryToWrap(kCameraMovePc);
    // Without this return previousMove would become the override itself, and its call to the
    // previous function would never end.
    if (current == &cameraMoveOverride) return;
    // Stored before the replacement, so the override has the game's controller to call from its
    // first run.
    s.previousMove = current;
    runtime->replaceGuestFunction(kCameraMovePc, &cameraMoveOverride);
}

Settings settings() { return state().settings; }
bool mouseLookOn() { return state().settings.mouseLook; }

// Runs on entering and leaving alike, so movement gathered for one camera does not turn the other.
void setFreeCameraMode(bool on) {
    State& s = state();
    s.freeCameraMode.store(on);
    std::lock_guard<std::mutex> hold(s.lock);
    clearDeltasLocked(s);
    s.smoothX = s.smoothY = 0;
}

bool freeCameraMode() { return state().freeCameraMode.load(); }

// Takes the free camera's movement and leaves none behind. The outputs are zeroed first, so they
// are 0 whenever the result is false.
bool takeFreeCameraDeltas(float& yawRadians, float& pitchRadians) {
    yawRadians = pitchRadians = 0.0f;
    State& s = state();
    if (!s.settings.mouseLook) return false;
    float dx, dy;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        dx = s.freeDx;
        dy = s.freeDy;
        s.freeDx = s.freeDy = 0;
    }
    if (dx == 0 && dy == 0) return false;
    // 100 pixels at speed 5 give 15 degrees, about 0.26 radians. The measured signs are not
    // applied here: positive stays mouse right and, unless inverted, mouse down.
    yawRadians = float(dx * s.settings.radiansPerPixel);
    pitchRadians = float(dy * s.settings.radiansPerPixel);
    if (s.settings.invertY) pitchRadians = -pitchRadians;
    return true;
}

int yawSign() { return state().yawSign; }
int pitchSign() { return state().pitchSign; }

// previousMove is left alone on purpose of the chain: an installed override still needs it to
// reach the game's controller.
void resetForTesting() {
    State& s = state();
    s.settings = Settings{};
    s.rdram = nullptr;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        clearDeltasLocked(s);
        s.smoothX = s.smoothY = 0;
    }
    s.freeCameraMode.store(false);
    s.window = nullptr;
    s.captured = false;
    s.skipFrames = 0;
    s.pendingCapture = false;
    s.lastFocused = true;
    s.lastMinimized = false;
    s.firstFrameSeen = false;
    s.heldMask.store(0);
    for (auto& until : s.pulseUntil) until.store(0);
    for (auto& unseen : s.unseenPresses) unseen.store(0);
    s.tracking = false;
    s.suppressed = s.previousDown = 0;
    s.initialHoldEnd = 0;
    s.pendingNotches = {};
    s.nextPulseAt = {};
    s.reportedInputs = 0;
    s.directUntil.store(0);
    s.directActive = false;
    s.yawState = s.pitchState = 0;
    s.overrideCalled = false;
    s.lastOverrideMs = 0;
    s.lastSceneKey = 0;
    s.directPrinted = false;
    s.reportedTypes.reset();
    s.measured = false;
    // The signs used for as long as no measurement succeeds.
    s.yawSign = -1;
    s.pitchSign = 1;
    s.mixedBefore = false;
    s.lastMixNs = 0;
    // No real dead zone is -1, so the next mix that pushes the stick prints the zone even when it
    // is 0.
    s.lastDeadZone = -1;
}

}  // namespace MouseLook
