/*
 * Keeps three function pointers set by the layers above and calls them on request; while one is
 * null, its question is answered with false or -1.
 */
#include "input/input_hooks.h"

#include <atomic>

namespace input_hooks {

namespace {
std::atomic<bool (*)()> gRemoteActive{nullptr};
std::atomic<bool (*)(int)> gRemoteKeyHeld{nullptr};
std::atomic<int64_t (*)()> gLastFilmSkipMs{nullptr};
}  // namespace

void installRemoteControl(const RemoteControlHooks& hooks) {
    // Stored before isActive, so at a first install a thread that sees the remote control active
    // also finds its key hook.
    gRemoteKeyHeld.store(hooks.isKeyHeld);
    gRemoteActive.store(hooks.isActive);
}

bool remoteControlActive() {
    bool (*active)() = gRemoteActive.load(std::memory_order_acquire);
    return active != nullptr && active();
}

bool remoteControlKeyHeld(int code) {
    bool (*held)(int) = gRemoteKeyHeld.load(std::memory_order_acquire);
    return held != nullptr && held(code);
}

void installLastFilmSkipMs(int64_t (*lastFilmSkipMs)()) { gLastFilmSkipMs.store(lastFilmSkipMs); }

int64_t lastFilmSkipMs() {
    int64_t (*skip)() = gLastFilmSkipMs.load(std::memory_order_acquire);
    return skip != nullptr ? skip() : -1;
}

}  // namespace input_hooks
