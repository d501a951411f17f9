#pragma once
// The input snapshot that the main thread publishes once per frame, for the
// threads that read pads and keys (the game thread) without touching the
// window library.

#include <cstdint>
#include <mutex>

#include "platform/media_input_snapshot.h"

namespace media {

class PublishedInput {
public:
    void publish(const InputSnapshot& snapshot);
    // A copy of the last published snapshot; all up and empty before the first.
    InputSnapshot latest() const;
    // How many snapshots have been published.
    uint64_t publishCount() const;

private:
    mutable std::mutex mutex_;
    InputSnapshot snapshot_;
    uint64_t publishCount_ = 0;
};

// The process's one board, published by media::Window at each frame's end.
PublishedInput& publishedInput();

}  // namespace media
