// The main thread's turn of the mouse look: the window's focus and
// minimising, the pointer capture and release, the movement, and the mouse
// buttons and wheel as timed presses.

#include <cmath>
#include <cstdio>

#include "gs/host_window.h"
#include "input/input_clock.h"
#include "input/input_hooks.h"
#include "input/input_map.h"
#include "input/mouse_look.h"
#include "input/mouse_look_state.h"
#include "input/pointer_window.h"
#include "platform/env_switch.h"
#include "platform/media_input_codes.h"

namespace MouseLook {

namespace {

// A button press counts as held for at least this long, even when the button is up again on the
// next window turn.
constexpr int64_t kClickMs = 50;
// Presses that begin this soon after tracking starts are held back, like those already down at its
// start.
constexpr int64_t kInitialHoldMs = 150;
constexpr int64_t kNotchMs = 80;
// Measured from start to start, so two notches the same way are 140 - 80 = 60 ms apart and the
// game can see a release between them.
constexpr int64_t kNotchSpacingMs = 140;
// Further notches the same way are dropped while two wait, so a fast spin does not go on pressing
// long after the wheel has stopped.
constexpr int kMaxPendingNotches = 2;
// Bits 0 to 4, the buttons. The wheel's bits 5 and 6 never enter heldMask; a notch exists as a
// timed pulse only.
constexpr uint32_t kButtonBits = 0x1F;

// Indexed by mouse input index, so the order has to follow kMouseLeft to kWheelDown.
constexpr const char* kInputNames[kMouseInputCount] = {"MOUSE_LEFT", "MOUSE_RIGHT", "MOUSE_MIDDLE", "MOUSE_X1",
                                                       "MOUSE_X2",   "WHEEL_UP",    "WHEEL_DOWN"};

// Keeps movement that nobody collects from growing without bound: 3990 + 25 is stored as 4000.
float clampDelta(float sum) { return std::fmax(-kDeltaLimit, std::fmin(kDeltaLimit, sum)); }

// Adds to one pair of deltas, the free camera's or the game camera's. The caller has already
// dropped values that are not finite; one NaN would spoil the sum.
void addMovement(State& s, float dx, float dy) {
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.freeCameraMode.load()) {
        s.freeDx = clampDelta(s.freeDx + dx);
        s.freeDy = clampDelta(s.freeDy + dy);
    } else {
        s.cameraDx = clampDelta(s.cameraDx + dx);
        s.cameraDy = clampDelta(s.cameraDy + dy);
    }
}

void reportFirstPress(State& s, int index) {
    if ((s.reportedInputs & (1u << index)) != 0) return;
    s.reportedInputs |= 1u << index;
    std::printf("[vek] mouse: first %s press passed to the game\n", kInputNames[index]);
    std::fflush(stdout);
}

// Ends held buttons and running pulses at once and forgets waiting notches. Presses already in
// unseenPresses stay for the ports' next reads. The suppressed mask needs no clearing, since the
// next start of tracking overwrites it.
void stopTracking(State& s) {
    s.tracking = false;
    s.heldMask.store(0);
    for (auto& until : s.pulseUntil) until.store(0);
    s.pendingNotches = {};
}

// Turns the raw button state into presses for the game: what is down, less what is suppressed or
// not bound, becomes heldMask, and each bit new there also starts a pulse. Wheel notches go
// through a small queue instead.
void trackButtons(State& s, const media::InputSnapshot& input, uint32_t bound) {
    const int64_t now = input_clock::nowMilliseconds();
    // A button that went down and up within this frame's poll counts as
    // held for this frame.
    uint32_t down = 0;
    for (int b = 0; b < media::mouse::kButtonCount; ++b) {
        if (input.isMouseButtonDown(b) || input.wasMouseButtonPressed(b)) down |= 1u << b;
    }
    if (!s.tracking) {
        // What is held when tracking starts (the click that took the pointer
        // or brought the window to the front) is not passed on.
        s.tracking = true;
        s.suppressed = down;
        s.initialHoldEnd = now + kInitialHoldMs;
        // The first notch after a restart need not wait out the spacing of an earlier one.
        s.nextPulseAt = {};
    } else if (now < s.initialHoldEnd) {
        // With tracking begun at 1000 ms, a button pressed at 1100 is suppressed, one pressed at
        // 1150 is not.
        s.suppressed |= down & ~s.previousDown;
    }
    // Suppression lasts until the button is released, however long that takes; the next press then
    // counts.
    s.suppressed &= down;
    s.previousDown = down;

    const uint32_t effective = down & ~s.suppressed & bound & kButtonBits;
    const uint32_t before = s.heldMask.load();
    uint32_t passed = 0;
    for (int b = 0; b < media::mouse::kButtonCount; ++b) {
        // Only the change from not held to held is a press; a button kept down does not renew its
        // pulse.
        if ((effective & ~before & (1u << b)) != 0) {
            s.pulseUntil[b].store(now + kClickMs);
            passed |= 1u << b;
        }
    }
    s.heldMask.store(effective);

    // One turn adds at most one notch, whatever the size of wheelY: 3.0 counts the same as 1.0.
    if (std::isfinite(input.wheelY) && input.wheelY != 0.0f) {
        const int direction = input.wheelY > 0 ? 0 : 1;
        if ((bound & (1u << (kWheelUp + direction))) != 0 && s.pendingNotches[direction] < kMaxPendingNotches) {
            ++s.pendingNotches[direction];
        }
    }
    bool spent[2] = {false, false};
    for (int direction = 0; direction < 2; ++direction) {
        // Notches at 1000 and 1016 ms give pulses from 1000 to 1080 and, after waiting for 1140,
        // from 1140 to 1220.
        if (s.pendingNotches[direction] == 0 || now < s.nextPulseAt[direction]) continue;
        --s.pendingNotches[direction];
        s.pulseUntil[kWheelUp + direction].store(now + kNotchMs);
        s.nextPulseAt[direction] = now + kNotchSpacingMs;
        spent[direction] = true;
        passed |= 1u << (kWheelUp + direction);
    }
    if (passed != 0) {
        // Each port has its own copy, so a read of one port does not use up the press for the
        // other.
        for (auto& unseen : s.unseenPresses) unseen.fetch_or(passed);
    }
    for (int b = 0; b < media::mouse::kButtonCount; ++b) {
        if ((effective & ~before & (1u << b)) != 0) reportFirstPress(s, b);
    }
    for (int direction = 0; direction < 2; ++direction) {
        if (spent[direction]) reportFirstPress(s, kWheelUp + direction);
    }
}

}  // namespace

void capturePointer() {
    State& s = state();
    if (s.window != nullptr) s.window->disableCursor();
    s.captured = true;
    // The countdown begins in the same window turn when frameWindowUpdate makes the capture, so
    // that turn's movement and the next one's are dropped. A jump of the cursor on capture then
    // does not swing the camera.
    s.skipFrames = 2;
    const InputMap& map = InputMap::get();
    std::printf("[vek] mouse: captured (Alt%s frees it)%s\n", map.isKeyBound(media::key::Escape) ? "" : " or Esc",
                map.boundMouseInputs() != 0 ? "; the click that took it is not passed to the game" : "");
    std::fflush(stdout);
}

// The reason is compared and printed, so it must not be null. Movement not yet collected is
// dropped, or the camera would still turn after the release.
void releasePointer(const char* reason) {
    State& s = state();
    if (s.window != nullptr) s.window->enableCursor();
    s.captured = false;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        clearDeltasLocked(s);
    }
    const bool focusLost = std::string_view(reason) == "focus lost";
    std::printf("[vek] mouse: released (%s)%s\n", reason, focusLost ? "" : ", click in the game to take it again");
    std::fflush(stdout);
}

bool isCaptured() { return state().captured; }

void frameWindowUpdate(PointerWindow& window) {
    State& s = state();
    s.window = &window;
    if (!window.isReady()) return;
    const bool focused = window.isFocused();
    const bool minimized = window.isMinimized();
    if (!s.firstFrameSeen) {
        // The first ready turn only records the window's state, so starting unfocused or minimised
        // is not taken for a change.
        s.firstFrameSeen = true;
        s.lastFocused = focused;
        s.lastMinimized = minimized;
        // In fullscreen the pointer is taken without a click, as soon as the window is active and
        // no panel is open.
        s.pendingCapture = s.settings.mouseLook && platform::envStartsWithOne("VEK_FULLSCREEN");
    }
    HostWindow::onRestoreFromMinimize();
    const bool active = focused && !minimized;
    if (active && (!s.lastFocused || s.lastMinimized)) HostWindow::onFocusBack();
    if (!focused && s.lastFocused) HostWindow::reportFocusLost();
    s.lastFocused = focused;
    s.lastMinimized = minimized;

    const media::InputSnapshot& input = window.input();
    const bool remote = input_hooks::remoteControlActive();
    const bool panelOpen = HostWindow::isEnginePanelOpen();
    if (s.settings.mouseLook && !remote) {
        // Capture sits in the other branch, so a pointer released in this turn cannot be taken
        // again before the next.
        if (s.captured) {
            if (!active) {
                releasePointer("focus lost");
            } else if (panelOpen) {
                releasePointer("engine panel open");
            } else if (input.wasKeyPressed(media::key::LeftAlt) || input.wasKeyPressed(media::key::RightAlt)) {
                // A game that has Esc bound keeps the key for itself; then Alt is the key that
                // frees the pointer.
                releasePointer("Alt");
            } else if (input.wasKeyPressed(media::key::Escape) && !InputMap::get().isKeyBound(media::key::Escape)) {
                releasePointer("Esc");
            }
        } else if (active && !panelOpen) {
            if (s.pendingCapture || input.wasMouseButtonPressed(media::mouse::Left) ||
                input.wasMouseButtonPressed(media::mouse::Right)) {
                s.pendingCapture = false;
                capturePointer();
            }
        }
        // Asked again because the branches above may just have taken or released the pointer.
        if (s.captured) {
            const float dx = input.mouseDeltaX;
            const float dy = input.mouseDeltaY;
            if (s.skipFrames > 0) {
                --s.skipFrames;
            } else if (std::isfinite(dx) && std::isfinite(dy) && (dx != 0 || dy != 0)) {
                addMovement(s, dx, dy);
            }
        }
    }

    const uint32_t bound = InputMap::get().boundMouseInputs();
    if (bound == 0) return;
    // With mouse look off there is no capture to go by, so the buttons count while the cursor is
    // over the window.
    const bool pointerOurs = s.settings.mouseLook ? s.captured : input.cursorOnWindow;
    if (active && !remote && !panelOpen && pointerOurs) {
        trackButtons(s, input, bound);
    } else if (s.tracking) {
        stopTracking(s);
    }
}

uint32_t takeMouseInputs(int port) {
    State& s = state();
    uint32_t inputs = 0;
    for (int i = 0; i < kMouseInputCount; ++i) {
        if (mouseInputActive(i)) inputs |= 1u << i;
    }
    // A click whose 50 ms ran out before this read still shows up here once; the exchange clears
    // it in the same step, so a press added meanwhile is not lost. Any other port number gets just
    // what is held now.
    if (port >= 0 && port < kPadPorts) inputs |= s.unseenPresses[size_t(port)].exchange(0);
    return inputs;
}

bool mouseInputActive(int index) {
    if (index < 0 || index >= kMouseInputCount) return false;
    State& s = state();
    if (index < media::mouse::kButtonCount && (s.heldMask.load() & (1u << index)) != 0) return true;
    // Covers short clicks and the wheel. A time of 0, as stopTracking stores, means no pulse.
    return input_clock::nowMilliseconds() < s.pulseUntil[index].load();
}

}  // namespace MouseLook
