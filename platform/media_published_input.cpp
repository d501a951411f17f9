/*
 * Passes input between threads by copying whole snapshots under one mutex. publish() adds the new
 * presses to every reader's unseen set, and the take calls merge that set into the held state and
 * spend it.
 */
#include "platform/media_published_input.h"

namespace media {

void PublishedInput::publish(const InputSnapshot& snapshot) {
    std::lock_guard lock(mutex_);
    snapshot_ = snapshot;
    // Presses are or-ed in, so they pile up until read, but two presses of one key between reads
    // count as one.
    for (Presses& unseen : unseen_) {
        unseen.keys |= snapshot.keysPressed;
        unseen.mouse |= snapshot.mousePressed;
        unseen.gamepad |= snapshot.gamepad.pressed;
    }
    ++publishCount_;
}

InputSnapshot PublishedInput::latest() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

InputSnapshot PublishedInput::takeLatest(InputReader reader) {
    std::lock_guard lock(mutex_);
    InputSnapshot snapshot = snapshot_;
    Presses& unseen = unseen_[static_cast<std::size_t>(reader)];
    // A key tapped within one poll has its down bit clear and its unseen bit set: this call
    // reports it down, the next one up.
    snapshot.keysDown |= unseen.keys;
    snapshot.mouseDown |= unseen.mouse;
    // A gamepad pulled out holds nothing, whatever it pressed before.
    if (snapshot.gamepad.available) snapshot.gamepad.down |= unseen.gamepad;
    unseen = Presses{};
    return snapshot;
}

bool PublishedInput::takeKeyHeld(InputReader reader, int key) {
    if (key < 0 || key >= kKeyCount) return false;
    const auto index = static_cast<std::size_t>(key);
    std::lock_guard lock(mutex_);
    Presses& unseen = unseen_[static_cast<std::size_t>(reader)];
    const bool pressed = unseen.keys.test(index);
    // Later calls still answer true while the key is held. takeLatest() with the same reader
    // spends this press too.
    unseen.keys.reset(index);
    return pressed || snapshot_.keysDown.test(index);
}

uint64_t PublishedInput::publishCount() const {
    std::lock_guard lock(mutex_);
    return publishCount_;
}

PublishedInput& publishedInput() {
    // Never destroyed: detached threads may still read it while the process ends.
    static PublishedInput* const board = new PublishedInput;
    return *board;
}

}  // namespace media
