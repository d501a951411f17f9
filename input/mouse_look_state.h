#pragma once
// The one MouseLook record, shared by the pointer work (main thread) and the
// camera (game thread). Deltas and smoothed values are under `lock`; what
// both threads touch otherwise is atomic; the rest has one owner thread.

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <mutex>

#include "input/mouse_look.h"
#include "runtime/guest_function.h"

namespace MouseLook {

inline constexpr float kDeltaLimit = 4000.0f;
inline constexpr int kPadPorts = 2;

struct State {
    Settings settings;
    uint8_t* rdram = nullptr;

    std::mutex lock;  // the mouse-look lock
    float cameraDx = 0, cameraDy = 0, freeDx = 0, freeDy = 0;
    float smoothX = 0, smoothY = 0;
    std::atomic<bool> freeCameraMode{false};

    // Main thread.
    PointerWindow* window = nullptr;
    bool captured = false;
    int skipFrames = 0;
    bool pendingCapture = false;
    bool lastFocused = true;
    bool lastMinimized = false;
    bool firstFrameSeen = false;

    std::atomic<uint32_t> heldMask{0};
    std::array<std::atomic<int64_t>, kMouseInputCount> pulseUntil{};
    // The inputs passed to the game that each pad port has not read yet
    // (bit i: input i), so that a press is read at least once however late
    // the read comes.
    std::array<std::atomic<uint32_t>, kPadPorts> unseenPresses{};
    bool tracking = false;
    uint32_t suppressed = 0;
    uint32_t previousDown = 0;
    int64_t initialHoldEnd = 0;
    std::array<int, 2> pendingNotches{};   // up, down
    std::array<int64_t, 2> nextPulseAt{};  // up, down
    uint32_t reportedInputs = 0;

    // Game thread: the direct camera, the measurement and the stick mixing.
    std::atomic<int64_t> directUntil{0};
    bool directActive = false;
    float yawState = 0, pitchState = 0;
    bool overrideCalled = false;
    int64_t lastOverrideMs = 0;
    uint32_t lastSceneKey = 0;
    bool directPrinted = false;
    std::bitset<256> reportedTypes;
    bool measured = false;
    int yawSign = -1;
    int pitchSign = 1;
    bool mixedBefore = false;
    int64_t lastMixNs = 0;
    int lastDeadZone = -1;
    GuestFunction previousMove = nullptr;
};

State& state();
// Zeroes the four deltas (the caller holds the lock).
inline void clearDeltasLocked(State& s) { s.cameraDx = s.cameraDy = s.freeDx = s.freeDy = 0; }

}  // namespace MouseLook
