#pragma once
// The input snapshot that the main thread publishes once per frame, for the
// threads that read pads and keys (the game thread) without touching the
// window library.
//
// The window reads a frame's events in one poll, so a key that goes down and
// up within it is never seen held, and a reader that comes late can miss a
// press that was held over a few polls. Every press is therefore also kept
// for each reader until that reader has seen it once: a press seen by the
// window counts as held for at least the reader's next look, then as
// released. Each reader spends only its own presses.

#include <array>
#include <bitset>
#include <cstdint>
#include <mutex>

#include "platform/media_input_snapshot.h"

namespace media {

// The readers of the board that must each see every press.
enum class InputReader : int {
    padPort0,  // the pad reads of port 0 (game thread)
    padPort1,  // the pad reads of port 1 (game thread)
    hotkeys,   // the port's hotkeys, looked at once per game frame (game thread)
    blackBox,  // the black box's save key (window thread)
};
inline constexpr int kInputReaderCount = 4;

class PublishedInput {
public:
    void publish(const InputSnapshot& snapshot);
    // A copy of the last published snapshot; all up and empty before the first.
    InputSnapshot latest() const;
    // The last snapshot for one reader: every key, mouse button and gamepad
    // button pressed since this reader's previous call counts as down in it.
    // The presses are spent.
    InputSnapshot takeLatest(InputReader reader);
    // One key for one reader: held now, or pressed since this reader last
    // asked about this key. Only that key's press is spent, so a reader may
    // look at several keys one after the other.
    bool takeKeyHeld(InputReader reader, int key);
    // How many snapshots have been published.
    uint64_t publishCount() const;

private:
    struct Presses {
        std::bitset<kKeyCount> keys;
        std::bitset<mouse::kButtonCount> mouse;
        std::bitset<pad::kButtonCount> gamepad;
    };
    mutable std::mutex mutex_;
    InputSnapshot snapshot_;
    std::array<Presses, kInputReaderCount> unseen_;
    uint64_t publishCount_ = 0;
};

// The process's one board, published by media::Window at each frame's end.
PublishedInput& publishedInput();

}  // namespace media
